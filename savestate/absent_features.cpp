#include "savestate/absent_features.h"

namespace {

int no_image(const uint32_t** pixels, int* width, int* height) {
  if (pixels) *pixels = nullptr;
  if (width) *width = 0;
  if (height) *height = 0;
  return 0;
}

const OsdStandIn* osd_stand_in = nullptr;

}  // namespace

void savestate_rollback_poll() {}
int savestate_rollback_busy() { return 0; }
int savestate_rollback_input_wait() { return 0; }
uint64_t savestate_sync_boot_mismatch_ms() { return 0; }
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

void diag_osd_message(const char* text, int duration_ms) {
  if (osd_stand_in != nullptr && osd_stand_in->message != nullptr) osd_stand_in->message(text, duration_ms);
}
void diag_osd_set_fps_text(const char*) {}
void diag_osd_tick(double) {}
void diag_osd_menu_input(int, int, int, int) {}
int diag_osd_toast_image(const uint32_t** pixels, int* width, int* height) {
  if (osd_stand_in != nullptr && osd_stand_in->toast_image != nullptr)
    return osd_stand_in->toast_image(pixels, width, height);
  return no_image(pixels, width, height);
}
int diag_osd_text_image(const uint32_t** pixels, int* width, int* height) { return no_image(pixels, width, height); }
int diag_osd_side_image(const uint32_t** pixels, int* width, int* height) { return no_image(pixels, width, height); }
float diag_osd_toast_slide() {
  return osd_stand_in != nullptr && osd_stand_in->toast_slide != nullptr ? osd_stand_in->toast_slide() : 0.0f;
}
void diag_osd_after_present() {}

void diag_osd_set_stand_in(const OsdStandIn* stand_in) { osd_stand_in = stand_in; }
