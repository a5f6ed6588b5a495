// The GPU's registers and transfer state, and the module state beside them.
// Emulation thread only.
#pragma once

#include <cstdint>

struct GpuState {
  uint32_t texpage_x;
  uint32_t texpage_y;
  uint32_t semi_transparency;
  uint32_t texpage_colors;
  uint32_t dither_enabled;
  uint32_t draw_to_display;
  uint32_t texture_disable;
  uint32_t texture_window_value;
  uint32_t set_mask_bit;
  uint32_t check_mask_bit;
  uint32_t interlace_field;
  uint32_t reverse_flag;
  int32_t draw_area_left;
  int32_t draw_area_top;
  int32_t draw_area_right;
  int32_t draw_area_bottom;
  int32_t draw_offset_x;
  int32_t draw_offset_y;
  uint32_t hres1;
  uint32_t hres2;
  uint32_t vres;
  uint32_t video_mode;
  uint32_t display_depth;
  uint32_t vertical_interlace;
  uint32_t display_disabled;
  uint32_t irq1_flag;
  uint32_t dma_direction;
  uint32_t lcf;
  uint32_t display_area_x;
  uint32_t display_area_y;
  uint32_t h_display_x1;
  uint32_t h_display_x2;
  uint32_t v_display_y1;
  uint32_t v_display_y2;
  uint32_t gpuread_latch;
  uint32_t gp0_state;
  uint32_t gp0_cmd_buf[16];
  int32_t gp0_words_collected;
  int32_t gp0_words_needed;
  uint32_t gp0_next_source_addr;
  uint32_t gp0_cmd_source_addr;
  uint16_t polyline_color;
  int32_t polyline_prev_x;
  int32_t polyline_prev_y;
  uint16_t polyline_prev_c;
  uint32_t polyline_semi_trans;
  uint32_t polyline_has_prev;
  uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h, vram_write_col, vram_write_row;
  uint32_t vram_write_remaining;
  uint32_t vram_read_active;
  uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row;
  uint32_t fmv_upload_edge;
  int32_t fmv_hold_frames;
  uint32_t fmv_last_height;
};

enum Gp0PortState : uint32_t {
  kGp0Idle = 0,
  kGp0Collecting = 1,
  kGp0CpuToVram = 2,
  kGp0FlatPolyline = 3,
  kGp0ShadedPolyline = 4,
};

extern GpuState gpu_regs;

// Module state that the save record does not hold.
struct GpuModuleState {
  uint32_t video_standard_default;
  uint32_t status_read_count;
  uint32_t display_buffer_x[4];
  int display_buffer_count;
  // Draw-offset statistics of the current frame and of the last closed one.
  int32_t offset_min, offset_max;
  uint32_t offset_count;
  int32_t last_offset_min, last_offset_max;
  uint32_t last_offset_count;
  // Split-half tracking of the local viewport.
  uint16_t seen_width, seen_height;
  uint16_t remembered_width, remembered_height;
  uint8_t left_half_drawn, right_half_drawn;
  uint8_t left_half_age, right_half_age;
};

extern GpuModuleState gpu_module;

// Internal steps shared between the GPU's files.
void gpu_gp0_dispatch();
uint32_t gpu_color15(uint32_t word);
void gpu_history_open_a0(uint16_t x, uint16_t y, uint16_t w, uint16_t h);
void gpu_history_note_a0_word(uint32_t word);
void gpu_history_open_c0(uint16_t x, uint16_t y, uint16_t w, uint16_t h);
// Forgets GPUREAD's kept row: every writer of the read transfer's rectangle,
// cursor or active flag but the reader itself calls it.
void gpu_read_row_forget();
// The reads of a C0 history entry: how many GPUREAD words the transfer
// gave and the first four of them.
struct GpuC0Reads {
  uint32_t words[4];
  uint32_t count;
};
// The entry of the read in progress, null when none.
extern GpuC0Reads* gpu_c0_current_reads;
// Inline: VRAM read-back loops note every word.
inline void gpu_history_note_c0_read(uint32_t word, bool ended) {
  GpuC0Reads* reads = gpu_c0_current_reads;
  if (!reads) return;
  if (reads->count < 4) reads->words[reads->count] = word;
  ++reads->count;
  if (ended) gpu_c0_current_reads = nullptr;
}
void gpu_count_opcode(uint8_t opcode);
void gpu_count_word();
void gpu_count_class(uint8_t opcode);
void gpu_count_poll_hack();
void gpu_quad_capture_note(const int32_t* xs, const int32_t* ys, const uint32_t* words);
// One triangle of a polygon command: the indices of its vertex words in the
// command, their decoded positions and the final ones the backend draws.
struct GpuTriangleWords {
  int word[3];
  int32_t decoded_x[3], decoded_y[3];
  int32_t x[3], y[3];
};
// The precise positions (and the triangle's record) handed to the backend
// before the draw.
void gpu_tri_setup_precise(const GpuTriangleWords& t);
// Textured triangles: 1/depth weights of the three vertex words, largest 1.
void gpu_tri_setup_perspective_w(const GpuTriangleWords& t);
// Guest address of word `index` of the current command, 0xFFFFFFFF when the
// command did not come from guest memory.
uint32_t gpu_cmd_word_address(int index);
void gpu_track_split_halves();
void gpu_draw_offset_note(int32_t y);

// Vertex words: X in bits 0-10 and Y in bits 16-26, both signed 11-bit.
inline int32_t gpu_vertex_x(uint32_t word) { return int32_t(word << 21) >> 21; }
inline int32_t gpu_vertex_y(uint32_t word) { return int32_t(word << 5) >> 21; }
// X of a vertex word of a packet with wide coordinates (16 bits) or not.
inline int32_t gpu_vertex_x_of(uint32_t word, bool wide) {
  return wide ? int32_t(int16_t(word & 0xFFFF)) : gpu_vertex_x(word);
}
// Whether the current command's packet carries wide coordinates.
int gpu_ws_wide_coords_tagged();
int32_t gpu_soft_perspective_count();
