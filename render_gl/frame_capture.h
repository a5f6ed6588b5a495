// Command-list capture for frame generation, on the render worker: the
// records of each real frame, with one geometry item per primitive, kept so
// in-between frames can be replayed from the last two.
#pragma once

#include <cstdint>
#include <vector>

// One captured triangle or projected polygon.
struct FrameGenGeometryItem {
  int32_t record_index;
  uint32_t hash;  // of the primitive's words other than its positions
  uint8_t camera_match[12];
  float positions[6];  // x0, x1, x2, y0, y1, y2
  float camera[12];
  int32_t draw_area[4];  // left, top, right, bottom
};

// The draw state a list starts from, so a replay begins where the frame did.
struct FrameGenRenderState {
  int32_t draw_area[4];
  int32_t draw_offset[2];
};

struct FrameGenCommandList {
  // Records as {u16 op, u16 flags, u32 payload size, payload padded to 4}.
  std::vector<uint8_t> records;
  std::vector<uint32_t> offsets;
  std::vector<FrameGenGeometryItem> geometry;
  FrameGenRenderState start_state;
  bool valid;
  bool wide;
  int32_t display_x, display_y, display_w, display_h;
  int32_t wide_width, wide_extension, scale;
  int32_t extra_args[2];
};

constexpr int kFrameGenLists = 3;
constexpr int kCameraRecordBytes = 84;

// FNV-1a over the bytes of n words, continuing from start (0x811c9dc5 to begin).
uint32_t framegen_hash_words(uint32_t start, const uint32_t* words, int n);

// Executor entry point for every record while frame generation is on.
void gl_rt_capture_record(int op, const void* payload, uint32_t payload_size);
// At the start of threaded rendering: no list valid, nothing captured.
void gl_rt_capture_reset();
// Frame generation's close moves capture to the next list with this.
void gl_rt_capture_advance();
// age 0: the list being captured, 1: the last closed, 2: the one before.
FrameGenCommandList& gl_rt_capture_list(int age);
// The display history of the presents (up to 4, oldest first): a primitive
// landing in another display than the last starts or closes a list. An
// identical display is kept, one at the same place takes the new size.
void gl_rt_capture_note_display(int32_t x, int32_t y, int32_t w, int32_t h);
// Which history entry the current list follows; -1 for none.
int32_t gl_rt_capture_display_index();
// The camera records seen, and the last one while valid.
uint64_t gl_rt_capture_camera_count();
