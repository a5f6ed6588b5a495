// Neutral save states until the real ones land: the switches are only
// stored.
#include "savestate/savestate.h"

namespace {

int32_t title_blocked = 0;
int32_t disabled = 0;

}  // namespace

int32_t savestate_set_title_blocked(int32_t flag) { return title_blocked = flag != 0 ? 1 : 0; }
int32_t savestate_title_blocked() { return title_blocked; }
int32_t savestate_set_disabled(int32_t flag) { return disabled = flag != 0 ? 1 : 0; }
int32_t savestate_disabled() { return disabled; }

