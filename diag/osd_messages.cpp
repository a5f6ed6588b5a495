#include "diag/osd_messages.h"

namespace {

int no_image(const uint32_t** pixels, int* width, int* height) {
  if (pixels) *pixels = nullptr;
  if (width) *width = 0;
  if (height) *height = 0;
  return 0;
}

// Only the pointer is kept, so the table must stay alive until another one or null is set.
const OsdStandIn* osd_stand_in = nullptr;

}  // namespace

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
