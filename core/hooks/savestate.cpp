// No save states: no state is ever queued or restored and the self-check
// never runs.
#include "core/hooks/savestate.h"

SavestateHooks savestate_hooks = {
    .savestate_service = [](GuestContext*, uint32_t) {},
    .savestate_selfcheck_poll = [](GuestContext*, uint32_t) {},
    .savestate_selfcheck_enabled = [] { return false; },
    .savestate_selfcheck_window_active = []() -> int32_t { return 0; },
    .savestate_rollback_resume_pc = [](GuestContext*, uint32_t*) -> int32_t { return 0; },
    .savestate_write_entry_dump = [](GuestContext*) {},
    .savestate_set_disc_suffix = [](int32_t) {},
};
