// Debug counters, command histories and precision switches.
#pragma once

#include <cstdint>

// Lets debugging tools poll counters, read transfer histories by index and flip the precision
// switches. Quad capture is a start and take pair, with drawing in between filling up to 32 of
// these records. History readers return 0 for a bad index, so callers should test the result
// before using the outputs.
struct GpuQuadCapture {
  int32_t x[4];
  int32_t y[4];
  uint32_t c[4];
};

uint64_t gpu_gp0_write_count();
int32_t gpu_opcode_count(uint8_t opcode);
// All five pointers are required here, whereas the geometry correction counters accept null for
// values not wanted.
void gpu_command_class_counts(uint64_t* misc, uint64_t* fill, uint64_t* draw, uint64_t* environment,
                              uint64_t* transfer);
void gpu_get_draw_area(int32_t out[6]);
uint16_t gpu_vram_peek(int x, int y);
uint64_t gpu_poll_hack_count();
void gpu_set_projection_correction(int on);
int gpu_projection_correction(uint64_t* count);
void gpu_set_perspective_texturing(int on);
int gpu_perspective_texturing();
int32_t gpu_perspective_prim_count();
void gpu_geom_correction_counters(uint64_t* seen, uint64_t* applied, uint64_t* off,
                                  uint64_t* no_source, uint64_t* missing);
// Returns whatever the shadow tracking switch reports back.
int gpu_update_precision_tracking();
void gpu_capture_quads_start();
int gpu_capture_quads_take(GpuQuadCapture out[32]);
int gpu_a0_history_count();
int gpu_a0_history_rect(int i, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h, uint32_t* word0,
                        uint32_t* word1, uint32_t* count);
int gpu_a0_history_words(int i, uint32_t* function, uint32_t* sp, uint32_t* ra, uint32_t* r17,
                         uint32_t stack[10]);
int gpu_a0_history_tail(int i, uint32_t* r18, uint32_t* r4, uint32_t* r5, uint32_t* frame);
uint64_t gpu_c0_history_total();
int gpu_c0_history_count();
int gpu_c0_history_entry(int i, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h,
                         uint32_t* function, uint32_t* sp, uint32_t* r17, uint32_t* read0,
                         uint32_t* read1, uint32_t* count);
// Index 0 is the oldest entry still held, so an index refers to a different transfer once the ring
// moves on.
uint32_t gpu_c0_history_frame(int i);
uint64_t gpu_ring_stats_total();
uint64_t gpu_ring_stats_depth();
uint32_t gpu_ring_stats_version();
void gpu_ring_stats_pair(uint64_t* a, uint64_t* b);
void gpu_prim_x_range(uint8_t opcode, int32_t* min_x, int32_t* max_x);
