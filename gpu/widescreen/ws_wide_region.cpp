// The wide-coordinate region and the slot tests of the current command.
#include "gpu/widescreen/ws_wide_region.h"

#include "core/core.h"
#include "gpu/gpu_state.h"

namespace {

struct WideRegion {
  uint32_t base = 0;
  uint32_t size = 0;
};

WideRegion region;

// A failed read gives 0, which matches neither slot tag.
uint32_t peek_word(uint32_t address) {
  uint32_t word = 0;
  return psx_mem_peek32(address, &word) ? word : 0;
}

// The current command's packet address when it is a slot of the region.
bool slot_packet(uint32_t* packet) {
  const uint32_t source = gpu_regs.gp0_cmd_source_addr;
  // Tested before masking, which would turn it into an ordinary-looking address.
  if (source == 0xFFFFFFFFu) return false;
  const uint32_t p = source & 0x1FFFFFFF;
  // A packet at 4 would have slot address 0, the value gpu_ws_tagged_packet_base returns for no
  // slot.
  if (p == 4 || p < region.base + 4) return false;
  const uint32_t offset = p - region.base - 4;
  // gpu_ws_wide_slot has ruled out an empty region, so the subtraction cannot wrap. With base
  // 0x1000 and size 64, packets at 0x1004 and 0x1024 pass, while 0x1044 gives offset 64, above 32.
  if (offset % kWsWideSlotBytes != 0 || offset > region.size - kWsWideSlotBytes) return false;
  *packet = p;
  return true;
}

}  // namespace

void gpu_ws_set_wide_coord_region(uint32_t base, uint32_t size) {
  region.base = base & 0x1FFFFFFF;
  region.size = region.base % kWsWideSlotBytes == 0 && size >= kWsWideSlotBytes ? size : 0;
}

bool gpu_ws_wide_coord_region_set() { return region.size != 0; }

bool gpu_ws_wide_slot(uint32_t* tag_word) {
  uint32_t p;
  if (region.size == 0 || !slot_packet(&p)) return false;
  const uint32_t tag = peek_word(p + 24);
  const uint32_t kind = tag & ~kWsWideSlotMirrored;
  if (kind != kWsWideSlotTag && kind != kWsWideSlotTagBanked) return false;
  if (tag_word) *tag_word = tag;
  return true;
}

// Reads the current command's packet without a region test, so the tag word must come from
// gpu_ws_wide_slot for the same command.
uint32_t gpu_ws_wide_slot_bank(uint32_t tag_word) {
  if ((tag_word & ~kWsWideSlotMirrored) != kWsWideSlotTagBanked) return 0;
  return peek_word((gpu_regs.gp0_cmd_source_addr & 0x1FFFFFFF) + 12) >> 16;
}

uint32_t gpu_ws_tagged_packet_base() {
  return gpu_ws_wide_slot(nullptr) ? (gpu_regs.gp0_cmd_source_addr & 0x1FFFFFFF) - 4 : 0;
}

int gpu_ws_wide_x() { return gpu_ws_wide_slot(nullptr) ? 1 : gpu_ws_wide_coords_tagged(); }

bool gpu_ws_wide_slot_camera(int32_t* shift, int32_t* remainder0, int32_t* remainder1) {
  uint32_t tag;
  if (!gpu_ws_wide_slot(&tag)) return false;
  const uint32_t p = gpu_regs.gp0_cmd_source_addr & 0x1FFFFFFF;
  const uint32_t first = peek_word(p + 12);
  // The banked form shares this word with the bank, so its low half is sign-extended: 0x0003FFF0
  // is bank 3 and shift -16.
  const bool banked = (tag & ~kWsWideSlotMirrored) == kWsWideSlotTagBanked;
  *shift = banked ? int32_t(int16_t(first & 0xFFFF)) : int32_t(first);
  *remainder0 = int32_t(peek_word(p + 16));
  *remainder1 = int32_t(peek_word(p + 20));
  return true;
}
