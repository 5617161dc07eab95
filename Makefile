# The front door: `make run` starts the City, `make test` builds and passes every test.
# Both install what is missing of the Debian packages the project needs.

BUILD ?= build
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Debian 12 packages: build tools, Qt 6 with SerialBus, the independent CAN listener, the fonts the City
# window is laid out for, a display for screenshots, and the tools that read and write candump logs
# beside the King (can-utils, python-can).
PACKAGES := cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev \
            qt6-base-dev qt6-serialbus-dev libqt6serialbus6 libqt6serialbus6-bin libsocketcan2 \
            xvfb xauth x11-utils clang-14 libclang-rt-14-dev fonts-dejavu-core fonts-dejavu-extra \
            fonts-liberation can-utils python3-can clang-format

.PHONY: all deps configure build test run demo clean fuzz fuzz-build fuzz-smoke test-asan bench test-socketcan \
        format format-check

# Robustness: the fuzz target (clang, libFuzzer) and the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, each in a build folder of its own.
FUZZ_BUILD ?= build-fuzz
ASAN_BUILD ?= build-asan
FUZZ_SECONDS ?= 300
FUZZ_SMOKE_SECONDS ?= 60
SANITIZE := -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:check_initialization_order=1 \
                 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
                 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/robustness/lsan.supp:print_suppressions=0

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing: $$missing"; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: format-check build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory test-asan fuzz-smoke

# The C++ sources as .clang-format lays them out: `make format` rewrites them, `make test` checks them
# first, so that a change that is not formatted fails at once.
CLANG_FORMAT ?= clang-format
FORMATTED = $$(git ls-files '*.cpp' '*.h')
format: deps
	$(CLANG_FORMAT) -i $(FORMATTED)

format-check: deps
	@$(CLANG_FORMAT) --dry-run -Werror $(FORMATTED) || { echo "Not formatted: run make format"; exit 1; }

# Every test again, built with the sanitizers; any report fails the run. Unoptimised, with line
# tables only: it builds in a third of the time, and reports still name file and line.
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
	  -DCMAKE_CXX_FLAGS="$(SANITIZE)" -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE)" -DCMAKE_SHARED_LINKER_FLAGS="$(SANITIZE)"
	$(SANITIZER_ENV) cmake --build $(ASAN_BUILD) -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The City's channel on a real SocketCAN interface, vcan0, against can-utils' cansend and candump, and
# the demo recorded by `candump -L vcan0` and read by `marvale-king decode`: in a small VM with Debian's
# kernel (tools/vm/run-in-vm.sh), as these machines' kernels have no SocketCAN. The runner's own check
# comes first; VEX_REQUIRE_VCAN turns the tests' skip without vcan0 into a failure.
RUN_IN_VM := tools/vm/run-in-vm.sh
VM_PACKAGES := qemu-system-x86 linux-image-amd64 busybox-static cpio xz-utils can-utils
test-socketcan: build
	@$(MAKE) --no-print-directory deps PACKAGES="$(VM_PACKAGES)"
	tools/vm/tests/run-in-vm-test.sh
	$(RUN_IN_VM) -t 170 -e VEX_REQUIRE_VCAN=1 -- $(BUILD)/tests/bus/bus_socketcan_tests
	$(RUN_IN_VM) -t 170 -e VEX_REQUIRE_VCAN=1 -- $(BUILD)/tests/e2e/tst_recordreplay candumpOnVcanIsDecodedLikeTheMonitorsReading

fuzz-build: deps
	cmake -S fuzz -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DFUZZ_SMOKE_SECONDS=$(FUZZ_SMOKE_SECONDS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# The seeds once, then about a minute of fuzzing (FUZZ_SMOKE_SECONDS).
fuzz-smoke: fuzz-build
	ctest --test-dir $(FUZZ_BUILD) --output-on-failure

# A longer run (FUZZ_SECONDS, 5 minutes unless told); what it finds stays in $(FUZZ_BUILD).
fuzz: fuzz-build
	mkdir -p $(FUZZ_BUILD)/corpus
	$(FUZZ_BUILD)/city-fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=10 -print_final_stats=1 \
	  -artifact_prefix=$(FUZZ_BUILD)/ $(FUZZ_BUILD)/corpus fuzz/corpus

run: build
	cd $(BUILD) && ./marvale-city

# The live demo on the virtual bus: the King's demo waits for City $(DEMO_CITY) and configures it as soon
# as Setup is pressed in the window; closing the window ends the King too.
DEMO_CITY ?= 5
demo: build
	cd $(BUILD) && { ./marvale-king demo $(DEMO_CITY) & king=$$!; \
	  trap 'kill $$king 2>/dev/null' EXIT INT TERM; ./marvale-city; }

# Speed, beside the bare transport, in a release build of its own: prints the table, writes
# build-bench/bench-results.json and from it docs/performance.md. It measures and asserts nothing, so it
# is not part of `make test`.
bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMARVALE_BENCH=ON
	cmake --build build-bench -j $(JOBS) --target bench-programs
	./build-bench/bench-run --json build-bench/bench-results.json
	python3 tools/performance-page.py build-bench/bench-results.json docs/performance.md

clean:
	rm -rf $(BUILD)
