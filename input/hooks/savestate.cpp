#include "input/hooks/savestate.h"

InputSavestateHooks input_savestate_hooks = {
    .savestate_slot_exists = [](int) { return 0; },
    .savestate_slot_mtime = [](int, int64_t*) { return 0; },
    .savestate_read_thumbnail = [](int, uint32_t*, int, int) { return 0; },
    .savestate_request_save = [](int) { return 0; },
    .savestate_request_load = [](int) { return 0; },
    .savestate_disabled = []() -> int32_t { return 0; },
    .savestate_menu_set_open = [](int, int slot) { return slot; },
    .savestate_menu_is_open = [] { return 0; },
    .savestate_menu_slot = [] { return 0; },
    .savestate_menu_picture_valid = [] { return 0; },
    .savestate_menu_set_picture_valid = [] {},
    .savestate_menu_invalidate = [] {},
    .diag_osd_message = [](const char*, int) {},
    .diag_osd_tick = [](double) {},
    .diag_osd_toast_image =
        [](const uint32_t** pixels, int* width, int* height) {
          *pixels = nullptr;
          *width = *height = 0;
          return 0;
        },
    .diag_osd_toast_slide = [] { return 0.0f; },
    .diag_watchdog_suspend = [](int) {},
};
