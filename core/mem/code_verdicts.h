// The generation of the code-range verdicts that follow from page bits alone.
// It moves whenever a page may start or stop needing its bytes compared (the
// code-dirty and written-page bitmaps, the image guard, the RAM size) and
// whenever the overlay floor or the image's low end moves, so a verdict kept
// beside it holds without being re-derived at every function entry.
#pragma once

#include <cstdint>

struct CodeVerdictGeneration {
  uint32_t word;
  uint32_t floor;    // psx_overlay_region_floor when `word` was last read
  uint32_t text_lo;  // psx_text_image_lo likewise
};
extern CodeVerdictGeneration psx_code_verdicts;
extern uint32_t psx_overlay_region_floor;
extern uint32_t psx_text_image_lo;

// By 4 KiB page, how often a store changed bytes of
// the armed image's span there or the image itself changed there. A verdict
// found by comparing bytes holds while these words for its pages and the
// verdict generation do; a store that leaves the bytes as they were moves
// nothing.
extern uint32_t psx_text_page_writes[];

// Never 0, so that 0 can mean "no verdict kept".
inline void psx_mem_code_verdicts_changed() {
  uint32_t& w = psx_code_verdicts.word;
  w = w == UINT32_MAX ? 1 : w + 1;
}

// The floor and the low end are plain words the configuration writes.
inline uint32_t psx_mem_code_verdict_generation() {
  CodeVerdictGeneration& g = psx_code_verdicts;
  if (g.floor != psx_overlay_region_floor || g.text_lo != psx_text_image_lo) [[unlikely]] {
    g.floor = psx_overlay_region_floor;
    g.text_lo = psx_text_image_lo;
    psx_mem_code_verdicts_changed();
  }
  return g.word;
}
