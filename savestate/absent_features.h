// The entry points of features this system does not have: rollback,
// netplay state sync, rewind and the on-screen message layer. Each answers
// so that its callers take the path of an absent feature.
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

// ---- on-screen messages ----
void diag_osd_message(const char* text, int duration_ms);
void diag_osd_set_fps_text(const char* text);
void diag_osd_tick(double now_ms);
void diag_osd_menu_input(int up, int down, int confirm, int back);
// Each: null pixels, 0 x 0 and 0 (every pointer optional).
int diag_osd_toast_image(const uint32_t** pixels, int* width, int* height);
int diag_osd_text_image(const uint32_t** pixels, int* width, int* height);
int diag_osd_side_image(const uint32_t** pixels, int* width, int* height);
float diag_osd_toast_slide();
void diag_osd_after_present();

// A stand-in for the absent layer (null puts the absence back) hears the
// messages and gives the toast; a null member answers as the absent layer.
// Tests see through it what the menus post and show.
struct OsdStandIn {
  void (*message)(const char* text, int duration_ms);
  int (*toast_image)(const uint32_t** pixels, int* width, int* height);
  float (*toast_slide)();
};
void diag_osd_set_stand_in(const OsdStandIn* stand_in);
