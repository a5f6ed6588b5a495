// What the display shows: its geometry in video memory, VBlank and the
// frame callback, and the readout through the screen colour model.
#pragma once

#include <cstdint>

// ---- Display geometry ----

struct DisplayGeometry {
  int32_t vram_x;
  int32_t vram_y;
  int32_t width;
  int32_t height;
  int32_t frame_height;
  int32_t top_offset;
  int32_t top_cut;
  int32_t y_center_offset;
  uint32_t is_24bit;
  uint32_t disabled;
};

void gpu_display_geometry(DisplayGeometry* out);
void gpu_display_ranges(uint32_t* x1, uint32_t* x2, uint32_t* y1, uint32_t* y2, uint32_t* hres1,
                        uint32_t* hres2);
int gpu_display_is_24bit();
uint32_t gpu_display_fmv_width(uint32_t vram_x, uint32_t width);
void gpu_display_reset_fmv_width();
int gpu_display_take_hold();
void gpu_display_clear_hold();

// ---- VBlank and the frame callback ----

using GpuFrameCallback = void (*)();

void gpu_vblank();
void gpu_set_frame_callback(GpuFrameCallback fn);
void gpu_vblank_clear_deferred();
void gpu_vblank_clear_guard();
void gpu_vblank_request_deferred();
uint8_t gpu_vblank_deferred_pending();
void gpu_vblank_run_deferred();

// ---- Display readout and screen colour model ----

struct ScreenColourParams {
  int32_t model;
  double strength;
  int32_t gamut;
};

// 32768 entries of R, G, B bytes indexed by the 15-bit colour, then a flag
// byte set when the table is the plain bit expansion.
struct ScreenColourTable {
  uint8_t rgb[32768 * 3];
  uint8_t identity;
};

void gpu_set_screen_model(uint32_t model);
void gpu_display_pixel_rgb(const uint16_t* vram, const DisplayGeometry* g, int x, int y, uint8_t* r,
                           uint8_t* gr, uint8_t* b);
void gpu_display_pixel_rgb_vram(const DisplayGeometry* g, int x, int y, uint8_t* r, uint8_t* gr,
                                uint8_t* b);
uint32_t gpu_display_pixel_argb(const DisplayGeometry* g, int x, int y);
void gpu_display_row_24bit(const DisplayGeometry* g, int line, uint32_t* out, int count);
int gpu_screen_model_parse(const char* name, int* model);
ScreenColourTable* gpu_screen_table_build(const ScreenColourParams* params);
void gpu_screen_table_free(ScreenColourTable* table);
uint8_t gpu_screen_table_is_identity(const ScreenColourTable* table);
void gpu_screen_table_lookup(const ScreenColourTable* table, uint16_t colour, uint8_t* r,
                             uint8_t* g, uint8_t* b);
