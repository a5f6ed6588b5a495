// Page bookkeeping shared by the code-integrity files of the bus.
#pragma once

#include <cstdint>

#include "core/mem/mem.h"

constexpr uint32_t kPageShift = 12;
constexpr uint32_t kPageBytes = 1u << kPageShift;
constexpr uint32_t kPageCount = kRamStoreBytes / kPageBytes;
constexpr uint32_t kPageBitmapWords = kPageCount / 32;
constexpr uint32_t kLowCodeEnd = 0x10000;  // first 64 KB: every store marks code dirty
constexpr uint32_t kLowCodePages = (1u << (kLowCodeEnd >> kPageShift)) - 1;

inline bool page_bit(const uint32_t* bitmap, uint32_t page) { return (bitmap[page >> 5] >> (page & 31)) & 1; }
inline void set_page_bit(uint32_t* bitmap, uint32_t page) { bitmap[page >> 5] |= 1u << (page & 31); }
inline void clear_page_bit(uint32_t* bitmap, uint32_t page) { bitmap[page >> 5] &= ~(1u << (page & 31)); }

// The pages of [offset, offset + length) inside RAM; false when there are none.
inline bool page_span(uint32_t offset, uint32_t length, uint32_t* first, uint32_t* last) {
  uint32_t size = psx_memory_map.ram_size;
  if (length == 0 || offset >= size) return false;
  uint32_t end = offset + length - 1;
  if (end >= size || end < offset) end = size - 1;
  *first = offset >> kPageShift;
  *last = end >> kPageShift;
  return true;
}

// PSX_FORCE_INTERP.
bool code_force_interp();
// Drops the verdicts of the kernel functions that contain RAM address p.
void kernel_verdicts_drop_containing(uint32_t p);
void text_guard_after_state_load();
void text_guard_reset_bitmaps();
// Sets the bits of the armed image's pages.
void text_guard_mark_pages(uint32_t* bitmap);
// Recomputes psx_mem_store_note_pages after the image or the watch changed.
void store_note_pages_refresh();
