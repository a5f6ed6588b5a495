#include "diag/osd_messages.h"

namespace {

int no_image(const uint32_t** pixels, int* width, int* height) {
  if (pixels) *pixels = nullptr;
  if (width) *width = 0;
  if (height) *height = 0;
  return 0;
}

}  // namespace

void diag_osd_message(const char*, int) {}
void diag_osd_set_fps_text(const char*) {}
void diag_osd_tick(double) {}
void diag_osd_menu_input(int, int, int, int) {}
int diag_osd_toast_image(const uint32_t** pixels, int* width, int* height) { return no_image(pixels, width, height); }
int diag_osd_text_image(const uint32_t** pixels, int* width, int* height) { return no_image(pixels, width, height); }
int diag_osd_side_image(const uint32_t** pixels, int* width, int* height) { return no_image(pixels, width, height); }
float diag_osd_toast_slide() { return 0.0f; }
void diag_osd_after_present() {}
