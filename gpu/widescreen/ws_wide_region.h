// The wide-coordinate region: a guest table of 32-byte slots, each holding
// one GP0 packet (4 bytes in) whose vertex X are 16 bits, so that sprites
// and HUD parts can be placed past the 11-bit range in the widened picture.
// The slot's last word tags it (bit 31: mirrored); the words after a short
// packet carry its camera shift and clip remainders.
#pragma once

#include <cstdint>

#include "gpu/gpu_state.h"

constexpr uint32_t kWsWideSlotBytes = 32;
// The slot tag word at packet + 24, bit 31 cleared: plain, or banked (a
// texture bank in the upper half of the word at packet + 12).
constexpr uint32_t kWsWideSlotTag = 0x57534C30;
constexpr uint32_t kWsWideSlotTagBanked = kWsWideSlotTag + 1;
constexpr uint32_t kWsWideSlotMirrored = 0x80000000u;

// Base masked to 29 bits; the size is kept only for a 32-byte aligned base
// and a size of at least one slot, otherwise the region is empty.
void gpu_ws_set_wide_coord_region(uint32_t base, uint32_t size);
bool gpu_ws_wide_coord_region_set();
// The current command's slot tag word when its packet sits in a tagged slot.
bool gpu_ws_wide_slot(uint32_t* tag_word);
// The texture bank a banked slot asks for (0: none).
uint32_t gpu_ws_wide_slot_bank(uint32_t tag_word);
// The current command's slot address (its source address minus 4) when it
// sits in a tagged slot, else 0.
uint32_t gpu_ws_tagged_packet_base();
// Whether the current command's vertex X are 16 bits: a tagged slot of the
// region, or the wide-coordinates tag.
int gpu_ws_wide_x();
// A vertex word of the current command: Y signed 11-bit, X signed 11-bit or,
// by the rule above, signed 16-bit.
inline void gpu_decode_vertex_xy(uint32_t word, int32_t* x, int32_t* y) {
  *x = gpu_vertex_x_of(word, gpu_ws_wide_x());
  *y = gpu_vertex_y(word);
}
// The camera shift and clip remainders a tagged slot carries (words at
// packet + 12, + 16 and + 20; the banked form keeps the shift in the low
// half of its first word).
bool gpu_ws_wide_slot_camera(int32_t* shift, int32_t* remainder0, int32_t* remainder1);
