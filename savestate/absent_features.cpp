/*
 * Does nothing and keeps no state: the actions have empty bodies and the queries return 0, so a
 * setter never changes what a later query reports.
 */
#include "savestate/absent_features.h"

void savestate_rollback_poll() {}
int savestate_rollback_busy() { return 0; }
int savestate_rollback_input_wait() { return 0; }
uint64_t savestate_sync_boot_mismatch_ms() { return 0; }
// Returns 0 without writing through either pointer, so the caller's pc keeps whatever value it
// had.
int savestate_rollback_take_restart(void*, uint32_t*) { return 0; }
void savestate_rollback_safe_point(GuestContext*, uint32_t) {}
void savestate_rollback_frame_tick() {}
uint32_t savestate_rollback_catchup_target() { return 0; }
uint32_t savestate_rollback_frontier_remaining() { return 0; }
uint64_t savestate_rollback_replay_time() { return 0; }
uint32_t savestate_rollback_sticky_resume_pc() { return 0; }

void savestate_rewind_set_depth(int) {}
void savestate_rewind_set_interval(int) {}
void savestate_rewind_set_enabled(int) {}
void savestate_rewind_configure(uint32_t, uint32_t) {}
void savestate_rewind_shutdown() {}
int savestate_rewind_enabled() { return 0; }
int savestate_rewind_snap_count() { return 0; }
int savestate_rewind_open() { return 0; }
int savestate_rewind_open_menu() { return 0; }
int savestate_rewind_overlay_active() { return 0; }
