// Counts every heap allocation the program makes, through its own global operator new. Link
// AllocationCounter.cpp into a program to replace the allocator's entry points for the whole program.
#pragma once

#include <cstdint>

// Allocations made since the program started, on any thread.
uint64_t AllocationCount();
