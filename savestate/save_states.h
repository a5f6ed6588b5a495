// Save states: the switches the shell sets. The machine reaches the safe
// points through core/hooks/savestate.h; a state is made of the sections of
// core/state/section_ids.h.
#pragma once

#include <cstdint>

#include "core/hooks/savestate.h"
#include "core/state/section_ids.h"

// Save states refused for the title (a mod's choice) or switched off for
// this game mode; each setter answers the flag it stored.
int32_t savestate_set_title_blocked(int32_t flag);
int32_t savestate_title_blocked();
int32_t savestate_set_disabled(int32_t flag);
int32_t savestate_disabled();
