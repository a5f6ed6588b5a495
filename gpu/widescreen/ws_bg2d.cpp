// The bg2d layout and its column check.
#include "gpu/widescreen/ws_bg2d.h"

#include <algorithm>
#include <cstring>

#include "core/core.h"
#include "gpu/widescreen/ws_camera.h"
#include "gpu/widescreen/ws_engine.h"
#include "gpu/widescreen/ws_state.h"
#include "gpu/widescreen/ws_status.h"

namespace {

// Rebuilds the rings of tile columns from which a game draws its scrolling 2D layers, so that
// columns revealed by a widened picture show the right tiles. gpu_ws_bg2d_refill runs at most once
// a frame, takes the column range from the camera margins and has each column rewritten by
// gpu_ws_bg2d_column, or blanked left of the map. gpu_ws_bg2d_validate uses the same column walk
// to compare only. Separately, gpu_ws_bg2d_select_layer followed by gpu_ws_bg2d_layer_window gives
// one layer its own camera split. Everything reads the guest layout held in the shared bg2d
// configuration.
struct WsBg2dConfig {
  uint32_t layer_base = 0x800971F8;
  uint32_t ring_base = 0x800A21B8;
  uint32_t map_size_addr = 0x800CD338;
  uint32_t layer_stride_addr = 0x8008EC10;
  uint32_t ring_cols = 64;
  uint32_t layer_count = 3;
  uint32_t layer_struct_stride = 84;
  uint32_t packet_cap = 1000;
  bool linked = true;
  uint32_t columns = 21;
  bool freshfix = true;
  int last_refill_cols = 0;
  bool refilled = false;
  uint32_t refill_frame = 0;
};

WsBg2dConfig bg2d;
int selected_layer = -1;

// Pictures wider than this get no refill.
constexpr int32_t kRefillMaxWidth = 384;
// A layer's flags byte: bit 7 marks it for the refill, the low bits name
// the layer it moves with.
constexpr uint32_t kLayerFlags = 82;
constexpr uint32_t kRefillLayer = 0x80;
// The map's base words live in the scratchpad.
constexpr uint32_t kMapBaseWord = 0x1F800004;
constexpr uint32_t kTilesBaseWord = 0x1F800008;
constexpr uint32_t kBlockPixels = 256;
constexpr uint32_t kTilePixels = 16;

uint32_t peek_word(uint32_t address) {
  uint32_t word = 0;
  // Reads the aligned word around the address; an address that cannot be read yields 0, which the
  // callers take as a missing value.
  return psx_mem_peek32(address & ~3u, &word) ? word : 0;
}
uint32_t peek_byte(uint32_t address) { return (peek_word(address) >> (8 * (address & 3))) & 0xFF; }
// address & 2 picks the half: a shift of 0 for the lower one, 16 for the upper.
uint32_t peek_half(uint32_t address) { return (peek_word(address) >> (8 * (address & 2))) & 0xFFFF; }

void poke_half(uint32_t address, uint16_t value) {
  const uint32_t phys = address & 0x1FFFFFFF & ~1u;
  // Writes reach main RAM only; an address beyond it is dropped silently.
  if (phys + 2 <= psx_mem_ram_size()) std::memcpy(psx_mem_ram() + phys, &value, 2);
}

uint32_t layer_record(int layer) { return bg2d.layer_base + uint32_t(layer) * bg2d.layer_struct_stride; }

// A layer's scroll position, plus its parent's when layers are linked.
void layer_position(uint32_t layer, int32_t* x, int32_t* y) {
  const uint32_t record = layer_record(int(layer));
  *x = int16_t(peek_half(record + 10));
  *y = int16_t(peek_half(record + 14));
  // Read as signed, so a byte with bit 7 set is negative and names no parent. The link goes one
  // level deep: a parent's own parent is not added.
  const int32_t parent = int8_t(peek_byte(record + kLayerFlags));
  if (bg2d.linked && parent >= 0 && uint32_t(parent) < bg2d.layer_count && uint32_t(parent) != layer) {
    const uint32_t parent_record = layer_record(parent);
    *x += int16_t(peek_half(parent_record + 10));
    *y += int16_t(peek_half(parent_record + 14));
  }
}

// The rows of one ring column a column operation covers from y.
struct ColumnRows {
  uint32_t first_ring_row;
  int count;
};
ColumnRows column_rows(int32_t y) {
  const int32_t y0 = y > 0 ? y : 0;
  // The ring has 32 rows, hence the mask. Above the map the walk starts at row 0, so one row fewer
  // is needed: y -16 covers 17 rows from row 0, y 40 covers 18 from row 2.
  return {(uint32_t(y0) / kTilePixels) & 31, y < 0 ? 17 : 18};
}

// A ring column left of the map holds tile 0.
void blank_column(uint32_t layer, int32_t x, int32_t y) {
  const int32_t ring_width = int32_t(bg2d.ring_cols * kTilePixels);
  // % keeps the sign of x, so the ring width is added to bring it back into range: with 64
  // columns, x -16 becomes 1008, which is column 63.
  const uint32_t ring_col = uint32_t((x % ring_width + ring_width) % ring_width) / kTilePixels;
  // A layer's ring holds 32 rows of ring_cols two-byte tiles, that is ring_cols * 64 bytes.
  const uint32_t ring = bg2d.ring_base + layer * bg2d.ring_cols * 64;
  const ColumnRows rows = column_rows(y);
  for (int i = 0; i < rows.count; ++i)
    poke_half(ring + (ring_col + bg2d.ring_cols * ((rows.first_ring_row + uint32_t(i)) & 31)) * 2, 0);
}

// The whole columns a side of the widened picture reveals.
int revealed_columns(int32_t WsCameraMargins::*side) {
  WsCameraMargins m;
  gpu_ws_nw_camera_margins(&m);
  // Rounded up, so a partly revealed column counts: a margin of 53 needs (53 + 15) / 16 = 4
  // columns.
  return (std::max(m.*side, 0) + int32_t(kTilePixels) - 1) / int32_t(kTilePixels);
}

}  // namespace

// Replaces the layout only; the 21 checked columns, the layer linking and the fix switch keep
// their values.
void gpu_ws_set_bg2d(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr, uint32_t layer_stride_addr,
                     uint32_t ring_cols, uint32_t layer_count, uint32_t layer_struct_stride, uint32_t packet_cap) {
  bg2d.layer_base = layer_base;
  bg2d.ring_base = ring_base;
  bg2d.map_size_addr = map_size_addr;
  bg2d.layer_stride_addr = layer_stride_addr;
  bg2d.ring_cols = ring_cols;
  bg2d.layer_count = layer_count;
  bg2d.layer_struct_stride = layer_struct_stride;
  bg2d.packet_cap = packet_cap;
}

int gpu_ws_set_bg2d_freshfix(int flag) {
  bg2d.freshfix = flag != 0;
  return bg2d.freshfix;
}

int gpu_ws_bg2d_freshfix_enabled() { return bg2d.freshfix; }
int gpu_ws_bg2d_refill_count() { return bg2d.last_refill_cols; }

int gpu_ws_bg2d_column(int layer, int32_t x, int32_t y, int32_t layer_x, int write, int* compared, int* different) {
  if (x < 0 || bg2d.ring_cols == 0) return 0;
  const uint32_t record = layer_record(layer);
  // The first and last map block of the layer, both inclusive.
  const int32_t lo = int32_t(peek_byte(record + 77)), hi = int32_t(peek_byte(record + 78));
  if (x < lo * int32_t(kBlockPixels)) return 2;
  int32_t block = x / int32_t(kBlockPixels);
  if (block > hi) {
    // Columns past the last block wrap to the first one as long as the layer's own position is
    // still inside the map. With blocks 0 to 3, x 1030 is in block 4 and reads block 0.
    if (layer_x >= hi * int32_t(kBlockPixels) + int32_t(kBlockPixels)) return 2;
    block -= hi - lo + 1;
  }
  const uint32_t map_width = peek_byte(bg2d.map_size_addr);
  const uint32_t map_base = peek_word(kMapBaseWord), tiles_base = peek_word(kTilesBaseWord);
  if (map_width == 0 || map_base == 0 || tiles_base == 0) return 0;
  // The map holds one byte per block: a plane per layer, then rows of map_width bytes.
  const uint32_t row_ptr = map_base + uint32_t(layer) * peek_half(bg2d.layer_stride_addr) + uint32_t(block);
  const int32_t y0 = y > 0 ? y : 0;
  uint32_t block_row = uint32_t(y0) / kBlockPixels;
  uint32_t tile_row = (uint32_t(y0) / kTilePixels) & 15;
  const ColumnRows column = column_rows(y);
  uint32_t ring_row = column.first_ring_row;
  const int rows = column.count;
  const uint32_t ring_width = bg2d.ring_cols * kTilePixels;
  const uint32_t tile_col = (uint32_t(x) % ring_width) / kTilePixels;
  // The mask needs ring_cols to be a power of two, and the column within a block is right only if
  // it is also a multiple of 16. For x 600 and 64 columns, tile column 37 is column 5 of block 2.
  const uint32_t column_in_block = tile_col & 15, ring_col = tile_col & (bg2d.ring_cols - 1);
  uint32_t block_id = peek_byte(row_ptr + block_row * map_width);
  const uint32_t ring = bg2d.ring_base + uint32_t(layer) * bg2d.ring_cols * 64;
  for (int i = 0; i < rows; ++i) {
    // A block is 16 rows of 16 two-byte tiles: 32 bytes a row, 512 a block.
    const uint16_t tile = uint16_t(peek_half(tiles_base + column_in_block * 2 + tile_row * 32 + block_id * 512));
    const uint32_t slot = ring + (ring_col + bg2d.ring_cols * ring_row) * 2;
    if (write) {
      poke_half(slot, tile);
    } else {
      if (compared) ++*compared;
      if (different && peek_half(slot) != tile) ++*different;
    }
    // Crossing a block's bottom moves one map row down and loads the next block. A walk starting
    // at tile row 2 does so after 14 tiles.
    if (++tile_row == 16) {
      tile_row = 0;
      block_id = peek_byte(row_ptr + ++block_row * map_width);
    }
    ring_row = (ring_row + 1) & 31;
  }
  return 1;
}

int gpu_ws_bg2d_validate(int* bad_out) {
  int compared = 0, different = 0;
  for (uint32_t i = 0; i < bg2d.layer_count; ++i) {
    int32_t x, y;
    layer_position(i, &x, &y);
    // Starts at the layer's position and one tile above it. Columns outside the map add nothing to
    // either count.
    for (uint32_t j = 0; j < bg2d.columns; ++j)
      gpu_ws_bg2d_column(int(i), x + int32_t(kTilePixels * j), y - int32_t(kTilePixels), x, 0, &compared, &different);
  }
  if (bad_out) *bad_out = different;
  return compared;
}

int gpu_ws_bg2d_refill() {
  const uint32_t frame = ws_frame();
  // The refilled flag keeps the initial refill_frame of 0 from being taken for a refill already
  // done in frame 0.
  if (!bg2d.freshfix || !gpu_ws_nw_active() || gpu_ws_nw_extension() <= 0 ||
      gpu_display_base_width() > kRefillMaxWidth || (bg2d.refilled && bg2d.refill_frame == frame))
    return 0;
  bg2d.refilled = true;
  bg2d.refill_frame = frame;
  // Cleared only when a refill really runs, so gpu_ws_bg2d_refill_count keeps the last run's
  // figure through skipped calls.
  bg2d.last_refill_cols = 0;
  const int32_t tile = int32_t(kTilePixels);
  const int32_t first = -gpu_ws_bg2d_left_columns();
  // With margins of 53 on both sides that is 4 + 21 + 4 = 29 columns, j from -4 to 24. The packet
  // cap shortens the range at its right end.
  const int32_t end = first + gpu_ws_bg2d_column_limit(gpu_ws_bg2d_columns());
  for (uint32_t i = 0; i < bg2d.layer_count; ++i) {
    if ((peek_byte(layer_record(int(i)) + kLayerFlags) & kRefillLayer) == 0) continue;
    int32_t x, y;
    layer_position(i, &x, &y);
    for (int32_t j = first; j < end; ++j) {
      const int32_t column_x = x + tile * j;
      // gpu_ws_bg2d_column refuses a negative x, so these columns are blanked rather than left
      // with stale tiles.
      if (column_x < 0) {
        blank_column(i, column_x, y - tile);
        ++bg2d.last_refill_cols;
      } else if (gpu_ws_bg2d_column(int(i), column_x, y - tile, x, 1, nullptr, nullptr) == 1) {
        ++bg2d.last_refill_cols;
      }
    }
  }
  return bg2d.last_refill_cols;
}

int gpu_ws_bg2d_set_linked(int flag) {
  bg2d.linked = flag != 0;
  return bg2d.linked;
}

int gpu_ws_bg2d_left_columns() { return revealed_columns(&WsCameraMargins::left); }
int gpu_ws_bg2d_right_pad() { return revealed_columns(&WsCameraMargins::right); }
int gpu_ws_bg2d_columns() { return gpu_ws_bg2d_left_columns() + int(bg2d.columns) + gpu_ws_bg2d_right_pad(); }
int gpu_ws_bg2d_column_limit(int columns) { return std::clamp(columns, 0, int(bg2d.packet_cap)); }

bool gpu_ws_bg2d_layer_span(int layer, int32_t* left, int32_t* right) {
  if (layer < 0 || uint32_t(layer) >= bg2d.layer_count) return false;
  const uint32_t record = layer_record(layer);
  const int32_t lo = int32_t(peek_byte(record + 77)), hi = int32_t(peek_byte(record + 78));
  // Returns before touching the outputs, so they are valid only on true.
  if (hi < lo) return false;
  *left = lo * int32_t(kBlockPixels);
  *right = (hi + 1) * int32_t(kBlockPixels);
  return true;
}

int gpu_ws_bg2d_select_layer(int layer) {
  // The index also has to fit the camera table, which gpu_ws_bg2d_layer_window writes with it.
  const bool exists = layer >= 0 && uint32_t(layer) < bg2d.layer_count && layer < kWsLayerCameras;
  selected_layer = exists ? layer : -1;
  return exists;
}

int gpu_ws_bg2d_layer_window(uint32_t packet_lo, uint32_t packet_hi, WsCameraMargins* out) {
  int32_t left, right;
  if (selected_layer < 0 || !gpu_ws_nw_active() || !gpu_ws_bg2d_layer_span(selected_layer, &left, &right)) return 0;
  int32_t x, y;
  layer_position(uint32_t(selected_layer), &x, &y);
  // The rightmost position is the span's end less one picture width: a span ending at 1024 with a
  // 320-pixel picture allows 704.
  const WsCameraMargins split = ws_camera_split(gpu_ws_nw_extension(), x, left, right - gpu_display_base_width());
  gpu_ws_bg2d_set_layer_camera(selected_layer, packet_lo, packet_hi, &split);
  if (out) *out = split;
  return 1;
}

uint32_t gpu_ws_identity(uint32_t value) { return value; }
