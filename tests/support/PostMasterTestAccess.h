// Test support: puts a PostMaster into states that no sequence of its operations reaches, such as comm
// mode Error (only ever shown) or a mode without an open channel, so that tests can see what the City
// does there. The PostMaster's state is otherwise its own.
#pragma once

#include <cstdint>

#include "channel/PostMaster.h"

struct PostMasterTestAccess {
    static void SetCommMode(PostMaster& postMaster, uint8_t commMode) { postMaster.commMode = commMode; }
    static void SetHandle(PostMaster& postMaster, int32_t handle) { postMaster.handle = handle; }
};
