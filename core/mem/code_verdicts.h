// The generation of the code-range verdicts that follow from page bits alone.
// It moves whenever a page may start or stop needing its bytes compared (the
// code-dirty and written-page bitmaps, the image guard, the RAM size) and
// whenever the overlay floor or the image's low end moves, so a verdict kept
// beside it holds without being re-derived at every function entry.
#pragma once

#include <cstdint>

struct CodeVerdictGeneration {
  uint32_t word;
};
extern CodeVerdictGeneration psx_code_verdicts;
// Set by the start-up sequence from the game executable: the end and the
// start of its text. Read anywhere; written only through the setters below,
// which move the generation.
extern uint32_t psx_overlay_region_floor;
extern uint32_t psx_text_image_lo;

// By 4 KiB page, how often a store changed bytes of
// the armed image's span there or the image itself changed there. A verdict
// found by comparing bytes holds while these words for its pages and the
// verdict generation do; a store that leaves the bytes as they were moves
// nothing.
extern uint32_t psx_text_page_writes[];

// A verdict that code ranges were intact, kept at the generation it was
// found under (0: none kept). One found from page bits alone holds for that
// generation; one found by comparing bytes also needs the write words of the
// pages it was compared over unchanged.
struct KeptCodeVerdict {
  uint32_t generation;
  uint16_t first, last;  // the pages it was compared over; first is kVerdictFromPageBits for none
  uint32_t writes[2];    // their psx_text_page_writes then
};
constexpr uint16_t kVerdictFromPageBits = UINT16_MAX;

[[gnu::always_inline]] inline bool psx_mem_kept_verdict_holds(const KeptCodeVerdict& kept, uint32_t generation) {
  if (kept.generation != generation) return false;
  if (kept.first == kVerdictFromPageBits) [[likely]] return true;
  return psx_text_page_writes[kept.first] == kept.writes[0] && psx_text_page_writes[kept.last] == kept.writes[1];
}

// Never 0, so that 0 can mean "no verdict kept".
inline void psx_mem_code_verdicts_changed() {
  uint32_t& w = psx_code_verdicts.word;
  w = w == UINT32_MAX ? 1 : w + 1;
}

inline uint32_t psx_mem_code_verdict_generation() { return psx_code_verdicts.word; }

// Which addresses are interpreted as loaded code follows from these two.
inline void psx_mem_set_overlay_region_floor(uint32_t floor) {
  psx_overlay_region_floor = floor;
  psx_mem_code_verdicts_changed();
}
inline void psx_mem_set_text_image_lo(uint32_t lo) {
  psx_text_image_lo = lo;
  psx_mem_code_verdicts_changed();
}
