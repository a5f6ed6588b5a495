// The on-screen message layer, which this system does not have: each entry
// point answers so that its callers take the path of an absent feature.
#pragma once

#include <cstdint>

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
