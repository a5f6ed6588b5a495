// Code-dirty pages, the must-interpret decision, native-page watch and page
// generations: what makes translated code untrusted for an address.
#include <cstring>

#include "core/exec/interp.h"
#include "core/hooks/overlay.h"
#include "core/mem/code_pages.h"
#include "core/mem/ram_store.h"
#include "core/zero_fill.h"
#include "platform/platform.h"

// Addresses from here up are interpreted whatever their dirty bit says; psx_mem_must_interpret and
// the text-window clearing both use this border.
uint32_t psx_overlay_region_floor = 0x98000;
uint32_t psx_text_image_lo = 0x10000;
CodeVerdictGeneration psx_code_verdicts = {1};
CaptureBitmaps psx_capture;
// Starts with the low pages alone; store_note_pages_refresh adds the watched and guarded pages.
uint32_t psx_mem_store_note_pages[64] = {kLowCodePages};
// Stray word stores land in the first 16 bytes or come from one PC; the
// quiet-store test (ram_store.h) leaves the first to the low pages' notes.
static_assert((kLowCodePages & 1) != 0);

namespace {

// One bit per page for the two bitmaps and one counter per page. A generation rises when a watched
// page is written, so code checked at one value is known to be unchanged while the value stays.
struct PageState {
  uint32_t code_dirty[kPageBitmapWords];
  uint32_t native_watch[kPageBitmapWords];
  uint32_t generations[kPageCount];
};
PageState pages;
// Counts the times a page newly became code-dirty or the bitmap was replaced:
// analyses of guest code are valid for one generation.
uint32_t code_dirty_generation = 0;

void mark_code_dirty_page(uint32_t page) {
  // A page already dirty returns at once, so repeated stores to it do not keep ending the verdicts
  // and analyses of the current generation.
  if (page_bit(pages.code_dirty, page)) return;
  set_page_bit(pages.code_dirty, page);
  ++code_dirty_generation;
  psx_mem_code_verdicts_changed();
}

bool shell_window_interp() {
  static constinit VarnlodeV4::EnvSwitch shellwin{"PSX_SHELLWIN_INTERP", EnvSwitchStyle::default_off};
  return shellwin.enabled();
}

void set_span(uint32_t* bitmap, uint32_t offset, uint32_t length, bool on) {
  uint32_t first, last;
  if (!page_span(offset, length, &first, &last)) return;
  for (uint32_t page = first; page <= last; ++page) on ? set_page_bit(bitmap, page) : clear_page_bit(bitmap, page);
}

void clear_capture_page(uint32_t page) {
  // Page 3 covers bitmap words 96 to 127, which is the 128 bytes cleared in each bitmap.
  uint32_t word = page * 32;  // 1,024 word bits = 32 bitmap words per page
  std::memset(&psx_capture.executed[word], 0, 128);
  for (auto& entry : psx_capture.entry) std::memset(&entry[word], 0, 128);
  clear_page_bit(overlay_capture_summary, page);
  psx_interp_forget_ready_words();
}

}  // namespace

// Rebuilds the table as the union of watched, low and guarded pages. The copy comes first because
// it overwrites the table. Every change to native_watch needs this call, or the quiet-store test
// would miss stores to newly watched pages.
void store_note_pages_refresh() {
  std::memcpy(psx_mem_store_note_pages, pages.native_watch, sizeof pages.native_watch);
  psx_mem_store_note_pages[0] |= kLowCodePages;
  text_guard_mark_pages(psx_mem_store_note_pages);
}

bool code_force_interp() {
  static constinit VarnlodeV4::EnvSwitch force{"PSX_FORCE_INTERP", EnvSwitchStyle::default_off};
  return force.enabled();
}

void psx_mem_mark_code_dirty(uint32_t offset, uint32_t length) {
  if (length == 0 || offset >= psx_memory_map.ram_size) return;
  // Done before the page walk, over the exact byte range and not whole pages.
  psx_mem_kernel_verdicts_invalidate(offset, length);
  uint32_t first, last;
  if (!page_span(offset, length, &first, &last)) return;
  bool watched = false;
  for (uint32_t page = first; page <= last; ++page) {
    mark_code_dirty_page(page);
    // A device load over native code changes the page as a guest store does:
    // the code's proof must be taken again before it runs.
    if (page_bit(pages.native_watch, page)) {
      ++pages.generations[page];
      watched = true;
    }
  }
  // Once for the whole load, however many watched pages it touched. Unlike
  // psx_mem_note_page_store, this path does not blacklist the code as self-modifying.
  if (watched) overlay_hooks.overlay_decision_cache_invalidate();
}

uint32_t psx_mem_code_dirty_generation() { return code_dirty_generation; }

uint32_t psx_mem_code_dirty_first_word() { return pages.code_dirty[0]; }
uint32_t psx_mem_code_dirty_word(uint32_t i) { return i < kPageBitmapWords ? pages.code_dirty[i] : 0; }
// Rounds up to whole words: 2 MB is 512 pages and gives 16 words, 8 MB gives 64.
uint32_t psx_mem_code_dirty_word_count() { return (psx_memory_map.ram_size / kPageBytes + 31) / 32; }

void psx_mem_code_dirty_load(const uint32_t* words, uint32_t count) {
  // Clearing first means that null, or a count shorter than the bitmap, leaves the remaining pages
  // clean. A larger count is cut to the bitmap's size.
  std::memset(pages.code_dirty, 0, sizeof pages.code_dirty);
  ++code_dirty_generation;
  psx_mem_code_verdicts_changed();
  if (!words) return;
  std::memcpy(pages.code_dirty, words, 4 * (count < kPageBitmapWords ? count : kPageBitmapWords));
}

void psx_mem_clear_text_window_dirty() {
  uint32_t floor = psx_overlay_region_floor;
  if (floor <= kLowCodeEnd) return;
  // The window runs from the higher of the two lower limits to the lower of the two upper ones.
  // With a window of 0x10000 to 0x98000, pages 16 to 151 are cleared; hi - 1 keeps the page that
  // starts at hi out.
  uint32_t lo = psx_text_image_lo > kLowCodeEnd ? psx_text_image_lo : kLowCodeEnd;
  uint32_t hi = floor < psx_memory_map.ram_size ? floor : psx_memory_map.ram_size;
  if (hi <= lo) return;
  for (uint32_t page = lo >> kPageShift; page <= (hi - 1) >> kPageShift; ++page) clear_page_bit(pages.code_dirty, page);
  psx_mem_code_verdicts_changed();
}

// Goes from the broad rules to the single page. Addresses outside RAM give 0, and mirrors are
// folded first. With the default floor, 0x80098000 becomes 0x98000 and is interpreted even if its
// page is clean. Text between the image start and the floor is left to its dirty bit, and so is
// low code, which the force switch does not touch.
int32_t psx_mem_must_interpret(uint32_t address) {
  uint32_t p = address & 0x1FFFFFFF;
  if (p < kRamStoreBytes) p &= psx_memory_map.ram_mask;
  if (p >= psx_memory_map.ram_size) return 0;
  if (p >= kLowCodeEnd && code_force_interp()) return 1;
  if (p >= 0x30000 && p < 0x5B000 && shell_window_interp()) return 1;
  if (p >= psx_overlay_region_floor) return 1;
  if (p >= kLowCodeEnd && p < psx_text_image_lo) return 1;
  return page_bit(pages.code_dirty, p >> kPageShift);
}

void psx_mem_note_low_store(uint32_t p) {
  mark_code_dirty_page(p >> kPageShift);
  kernel_verdicts_drop_containing(p);
}

void psx_mem_note_page_store(uint32_t p, uint32_t width) {
  uint32_t page = p >> kPageShift;
  if (page >= psx_memory_map.ram_size / kPageBytes) return;
  // The page's capture bits describe code that this store may have replaced, so they go for the
  // whole page, not just the stored word.
  if (page_bit(overlay_capture_summary, page)) clear_capture_page(page);
  if (page_bit(pages.native_watch, page)) {
    ++pages.generations[page];
    overlay_hooks.overlay_decision_cache_invalidate();
    overlay_hooks.overlay_blacklist_self_mod(p, width);
  }
}

void psx_mem_watch_native_pages(uint32_t offset, uint32_t length) {
  set_span(pages.native_watch, offset, length, true);
  store_note_pages_refresh();
}

void psx_mem_unwatch_native_pages(uint32_t offset, uint32_t length) {
  set_span(pages.native_watch, offset, length, false);
  store_note_pages_refresh();
}

// Callers can compare two sums taken at different times: the counters only step upwards, so a
// change in one page is not cancelled by another. An empty span gives 0.
uint32_t psx_mem_page_generation_sum(uint32_t offset, uint32_t length) {
  uint32_t first, last, sum = 0;
  if (!page_span(offset, length, &first, &last)) return 0;
  for (uint32_t page = first; page <= last; ++page) sum += pages.generations[page];
  return sum;
}

void psx_mem_after_state_load() {
  // A loaded state replaces RAM without passing through the store notes, so every page counts as
  // changed, watched or not.
  for (uint32_t& g : pages.generations) ++g;
  overlay_hooks.overlay_decision_cache_invalidate();
  text_guard_after_state_load();
  psx_mem_kernel_verdicts_clear();
  overlay_hooks.overlay_after_state_load();
}

void psx_mem_page_bitmaps_reset() {
  memory_zero(&pages, sizeof pages);
  memory_zero(&psx_capture, sizeof psx_capture);
  std::memset(overlay_capture_summary, 0, sizeof overlay_capture_summary);
  text_guard_reset_bitmaps();
  // Must follow the clearing of native_watch and the guard's bitmaps, because the table is built
  // from them.
  store_note_pages_refresh();
  psx_interp_forget_ready_words();
}
