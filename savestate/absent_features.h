// The entry points of save-state features this system does not have:
// rollback, netplay state sync and rewind. Each answers so that its callers
// take the path of an absent feature; the absent on-screen message layer is
// the diagnostics' (diag/osd_messages.h).
#pragma once

#include <cstdint>

struct GuestContext;

// ---- rollback and netplay state sync ----
void savestate_rollback_poll();
int savestate_rollback_busy();
int savestate_rollback_input_wait();
uint64_t savestate_sync_boot_mismatch_ms();
int savestate_rollback_take_restart(void* run_state, uint32_t* pc);
void savestate_rollback_safe_point(GuestContext* ctx, uint32_t hint_pc);
void savestate_rollback_frame_tick();
uint32_t savestate_rollback_catchup_target();
uint32_t savestate_rollback_frontier_remaining();
uint64_t savestate_rollback_replay_time();
uint32_t savestate_rollback_sticky_resume_pc();

// ---- rewind ----
void savestate_rewind_set_depth(int value);
void savestate_rewind_set_interval(int value);
void savestate_rewind_set_enabled(int value);
void savestate_rewind_configure(uint32_t bios, uint32_t game);
void savestate_rewind_shutdown();
int savestate_rewind_enabled();
int savestate_rewind_snap_count();
int savestate_rewind_open();
int savestate_rewind_open_menu();
int savestate_rewind_overlay_active();
