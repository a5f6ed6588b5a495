// The bg2d layout and its column check.
#include "gpu/ws_bg2d.h"

#include <cstring>

#include "core/core.h"

namespace {

// Defaults that hold until gpu_ws_set_bg2d replaces the first eight; linked and columns keep
// theirs. 21 columns of 16 pixels check 336 pixels of each layer.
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
  int refill_cols = 0;
};

WsBg2dConfig bg2d;

// The map's base words live in the scratchpad.
constexpr uint32_t kMapBaseWord = 0x1F800004;
constexpr uint32_t kTilesBaseWord = 0x1F800008;
constexpr uint32_t kBlockPixels = 256;
constexpr uint32_t kTilePixels = 16;

// Reads the aligned word around the address, so the byte and half readers below can shift their
// part out of it; a failed read gives 0.
uint32_t peek_word(uint32_t address) {
  uint32_t word = 0;
  return psx_mem_peek32(address & ~3u, &word) ? word : 0;
}
uint32_t peek_byte(uint32_t address) { return (peek_word(address) >> (8 * (address & 3))) & 0xFF; }
uint32_t peek_half(uint32_t address) { return (peek_word(address) >> (8 * (address & 2))) & 0xFFFF; }

// Writes straight into RAM, so an address past its end, the scratchpad included, is dropped
// without notice.
void poke_half(uint32_t address, uint16_t value) {
  const uint32_t phys = address & 0x1FFFFFFF & ~1u;
  if (phys + 2 <= psx_mem_ram_size()) std::memcpy(psx_mem_ram() + phys, &value, 2);
}

uint32_t layer_record(int layer) { return bg2d.layer_base + uint32_t(layer) * bg2d.layer_struct_stride; }

}  // namespace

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
int gpu_ws_bg2d_refill_count() { return bg2d.refill_cols; }

// Walks one tile column down from y, copying map tiles into the ring (write) or counting the ring
// entries that differ. Returns 1 when done, 2 when x lies outside the layer's blocks, and 0 when x
// is negative or the map or ring is not set up.
int gpu_ws_bg2d_column(int layer, int32_t x, int32_t y, int32_t layer_x, int write, int* compared, int* different) {
  if (x < 0 || bg2d.ring_cols == 0) return 0;
  const uint32_t record = layer_record(layer);
  const int32_t lo = int32_t(peek_byte(record + 77)), hi = int32_t(peek_byte(record + 78));
  if (x < lo * int32_t(kBlockPixels)) return 2;
  int32_t block = x / int32_t(kBlockPixels);
  // Past the last block the map repeats from the first, as long as the layer's own position is
  // still inside. With blocks 0 to 3, x = 1100 is block 4 and becomes block 0; a layer_x of 1024
  // or more returns 2.
  if (block > hi) {
    if (layer_x >= hi * int32_t(kBlockPixels) + int32_t(kBlockPixels)) return 2;
    block -= hi - lo + 1;
  }
  const uint32_t map_width = peek_byte(bg2d.map_size_addr);
  const uint32_t map_base = peek_word(kMapBaseWord), tiles_base = peek_word(kTilesBaseWord);
  if (map_width == 0 || map_base == 0 || tiles_base == 0) return 0;
  const uint32_t row_ptr = map_base + uint32_t(layer) * peek_half(bg2d.layer_stride_addr) + uint32_t(block);
  // A start above the map is clamped to row 0 and walks one row fewer.
  const int32_t y0 = y > 0 ? y : 0;
  uint32_t block_row = uint32_t(y0) / kBlockPixels;
  uint32_t tile_row = (uint32_t(y0) / kTilePixels) & 15;
  uint32_t ring_row = (uint32_t(y0) / kTilePixels) & 31;
  const int rows = y < 0 ? 17 : 18;
  const uint32_t ring_width = bg2d.ring_cols * kTilePixels;
  // With 64 ring columns the ring is 1024 pixels wide, so x = 1100 falls in column 76 / 16 = 4.
  // Using this for the block column as well needs ring_cols to be a power of two of at least 16.
  const uint32_t tile_col = (uint32_t(x) % ring_width) / kTilePixels;
  const uint32_t column_in_block = tile_col & 15, ring_col = tile_col & (bg2d.ring_cols - 1);
  uint32_t block_id = peek_byte(row_ptr + block_row * map_width);
  // Each layer's ring holds 32 rows of 2-byte entries, hence ring_cols * 64 bytes.
  const uint32_t ring = bg2d.ring_base + uint32_t(layer) * bg2d.ring_cols * 64;
  for (int i = 0; i < rows; ++i) {
    // A block is 16 by 16 tiles of 2 bytes: 32 bytes a row, 512 a block.
    const uint16_t tile = uint16_t(peek_half(tiles_base + column_in_block * 2 + tile_row * 32 + block_id * 512));
    const uint32_t slot = ring + (ring_col + bg2d.ring_cols * ring_row) * 2;
    if (write) {
      poke_half(slot, tile);
    } else {
      if (compared) ++*compared;
      if (different && peek_half(slot) != tile) ++*different;
    }
    // Leaving the block's last row fetches the block below from the map; the ring row wraps
    // separately, after 32 rows.
    if (++tile_row == 16) {
      tile_row = 0;
      block_id = peek_byte(row_ptr + ++block_row * map_width);
    }
    ring_row = (ring_row + 1) & 31;
  }
  return 1;
}

// Compares the visible columns without writing; returns the number of entries compared and puts
// the mismatches in bad_out. Columns that are skipped add to neither.
int gpu_ws_bg2d_validate(int* bad_out) {
  int compared = 0, different = 0;
  for (uint32_t i = 0; i < bg2d.layer_count; ++i) {
    const uint32_t record = layer_record(int(i));
    int32_t x = int16_t(peek_half(record + 10)), y = int16_t(peek_half(record + 14));
    // Signed, so a negative byte means no parent. A linked layer's position is relative to its
    // parent's, and just that one level is added.
    const int32_t parent = int8_t(peek_byte(record + 82));
    if (bg2d.linked && parent >= 0 && uint32_t(parent) < bg2d.layer_count && uint32_t(parent) != i) {
      const uint32_t parent_record = layer_record(parent);
      x += int16_t(peek_half(parent_record + 10));
      y += int16_t(peek_half(parent_record + 14));
    }
    for (uint32_t j = 0; j < bg2d.columns; ++j)
      gpu_ws_bg2d_column(int(i), x + int32_t(kTilePixels * j), y - int32_t(kTilePixels), x, 0, &compared, &different);
  }
  if (bad_out) *bad_out = different;
  return compared;
}
