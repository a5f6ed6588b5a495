// Text image guard: the game executable's text as loaded, and which of its
// pages stores have changed, so that translated game code only runs while the
// bytes it was made from are still in RAM.
#include <cstring>
#include <vector>

#include "core/mem/code_pages.h"

// Answers whether RAM still holds the bytes that translated code was made from. Arming copies the
// text and clears both bitmaps; the store note then marks pages whose new bytes depart from the
// copy, and the intact queries compare bytes only on marked pages or those psx_mem_must_interpret
// names. The page query remembers a failed compare in the diverged bitmap, while the range query
// judges afresh on each call. These per-page counters move when a store changes guarded text or
// the kept copy is updated.
uint32_t psx_text_page_writes[kPageCount];

namespace {

constexpr uint32_t kCompareWindow = 256;

// The image covers RAM offsets low up to but not including high, so offset p lies at image[p -
// low]. An empty image means disarmed.
struct TextGuard {
  std::vector<uint8_t> image;  // the kept copy (updated by the text translator)
  uint32_t low;
  uint32_t high;
  // A set bit means bytes may differ, not that they do: a later store that restores the text
  // leaves it set until a rescan or reset.
  uint32_t modified[kPageBitmapWords];
  // A set bit makes psx_mem_code_intact refuse the whole page without comparing again.
  uint32_t diverged[kPageBitmapWords];
  uint64_t native_blocked;
  uint32_t diverged_pages;
  uint64_t exact_mismatches;
  TextGuardMismatch last_mismatch;
};
TextGuard guard;

const uint8_t* ram() { return psx_memory_map.ram; }
bool armed() { return !guard.image.empty(); }

// First differing offset of [from, to) between RAM and the image, or to.
uint32_t first_difference(uint32_t from, uint32_t to) {
  // One memcmp settles the equal case; the byte loop runs only to locate a difference.
  if (std::memcmp(ram() + from, guard.image.data() + (from - guard.low), to - from) == 0) return to;
  for (uint32_t p = from; p < to; ++p) {
    if (ram()[p] != guard.image[p - guard.low]) return p;
  }
  return to;
}

bool page_needs_compare(uint32_t page) {
  return page_bit(guard.modified, page) || psx_mem_must_interpret(page << kPageShift);
}

// *settled stays true while no page needed its bytes compared.
int32_t ranges_intact(const uint32_t* ranges, uint32_t count, bool* settled) {
  *settled = true;
  // With nothing to compare against, the ranges count as not intact.
  if (count == 0 || !ranges || !armed() || code_force_interp()) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t s = ranges[2 * i] & 0x1FFFFFFF;
    uint32_t length = ranges[2 * i + 1];
    // Comparing length with the room left avoids overflow in s + length. With high at 0x20000 and
    // s at 0x1FF00 the room is 0x100, so a length of 0x101 is refused.
    if (length == 0 || s < guard.low || s >= guard.high || length > guard.high - s) {
      ++guard.native_blocked;
      return 0;
    }
    bool check = false;
    for (uint32_t page = s >> kPageShift; page <= (s + length - 1) >> kPageShift && !check; ++page) {
      check = page_needs_compare(page);
    }
    if (!check) continue;
    *settled = false;
    uint32_t diff = first_difference(s, s + length);
    if (diff == s + length) continue;
    guard.last_mismatch = {s, length, diff, ram()[diff], guard.image[diff - guard.low]};
    ++guard.exact_mismatches;
    ++guard.native_blocked;
    return 0;
  }
  return 1;
}

}  // namespace

void psx_mem_text_guard_arm(uint32_t offset, const uint8_t* image, uint32_t size) {
  uint32_t ram_size = psx_memory_map.ram_size;
  if (!image || size == 0 || offset >= ram_size) return;
  uint32_t room = ram_size - offset;
  // An image running past the end of RAM is cut there, so later compares stay inside RAM.
  uint32_t kept = size < room ? size : room;
  guard.image.assign(image, image + kept);
  guard.low = offset;
  guard.high = offset + kept;
  text_guard_reset_bitmaps();
  guard.native_blocked = 0;
  guard.exact_mismatches = 0;
  guard.last_mismatch = {};
  store_note_pages_refresh();
}

void psx_mem_text_guard_disarm() {
  guard.image.clear();
  guard.low = guard.high = 0;
  text_guard_reset_bitmaps();
  store_note_pages_refresh();
}

// Only sets bits, so marks already in the caller's bitmap survive.
void text_guard_mark_pages(uint32_t* bitmap) {
  if (!armed() || guard.high <= guard.low) return;
  for (uint32_t page = guard.low >> kPageShift; page <= (guard.high - 1) >> kPageShift; ++page) set_page_bit(bitmap, page);
}

int32_t psx_mem_text_guard_armed() { return armed(); }

void psx_mem_text_guard_note_store(uint32_t p, uint32_t value, uint32_t width) {
  if (!armed() || p < guard.low || p + width > guard.high) return;
  const uint32_t page = p >> kPageShift;
  // Called before the bytes land: only a store that changes them can end a
  // compared verdict.
  if (std::memcmp(&value, ram() + p, width) != 0) {
    // A store within one page raises its counter by two, one across a boundary raises each page's
    // by one. Compare the counters for change; they do not count stores.
    ++psx_text_page_writes[page];
    ++psx_text_page_writes[(p + width - 1) >> kPageShift];
  }
  // Only the first departure from the image on a page changes verdicts, so later stores to a
  // marked page stop here.
  if (page_bit(guard.modified, page) || std::memcmp(&value, guard.image.data() + (p - guard.low), width) == 0) return;
  set_page_bit(guard.modified, page);
  psx_mem_code_verdicts_changed();
}

int32_t psx_mem_code_intact(uint32_t offset) {
  uint32_t p = offset;
  if (p >= kLowCodeEnd && code_force_interp()) return 0;
  // Outside the guarded span there is no image, and psx_mem_must_interpret alone decides.
  if (!armed() || p < guard.low || p >= guard.high) return 1 - psx_mem_must_interpret(p);
  uint32_t page = p >> kPageShift;
  if (page_bit(guard.diverged, page)) {
    ++guard.native_blocked;
    return 0;
  }
  if (!page_bit(guard.modified, page) && !psx_mem_must_interpret(p)) return 1;
  // The compare is cut at the span's end: with 0x40 bytes left it covers 64, not 256. A pass is
  // not recorded, so the next call compares again; a failure condemns the page.
  uint32_t span = guard.high - p < kCompareWindow ? guard.high - p : kCompareWindow;
  if (first_difference(p, p + span) == p + span) return 1;
  set_page_bit(guard.diverged, page);
  ++guard.diverged_pages;
  ++guard.native_blocked;
  return 0;
}

int32_t psx_mem_ranges_intact(const uint32_t* ranges, uint32_t count) {
  bool settled;
  return ranges_intact(ranges, count, &settled);
}
int32_t psx_mem_ranges_intact_settled(const uint32_t* ranges, uint32_t count, bool* settled) {
  return ranges_intact(ranges, count, settled);
}
int32_t psx_mem_ranges_intact_for_handoff(const uint32_t* ranges, uint32_t count) {
  return psx_mem_ranges_intact(ranges, count);
}

// Clips the bytes to the guarded span, with a 64-bit end so that address + length cannot wrap. The
// modified bits stay, so marked pages are still compared, now against the new copy.
void psx_mem_text_guard_update_image(uint32_t address, const uint8_t* bytes, uint32_t length) {
  if (!armed() || !bytes || length == 0) return;
  uint32_t from = address > guard.low ? address : guard.low;
  uint64_t end = uint64_t(address) + length;
  uint32_t to = end < guard.high ? uint32_t(end) : guard.high;
  if (from >= to) return;
  const uint8_t* source = bytes + (from - address);
  if (std::memcmp(guard.image.data() + (from - guard.low), source, to - from) == 0) return;
  std::memcpy(guard.image.data() + (from - guard.low), source, to - from);
  for (uint32_t page = from >> kPageShift; page <= (to - 1) >> kPageShift; ++page) {
    clear_page_bit(guard.diverged, page);
    ++psx_text_page_writes[page];
  }
}

uint64_t psx_mem_text_guard_fail_count() { return guard.native_blocked; }
uint32_t psx_mem_text_guard_changed_pages() { return guard.diverged_pages; }
uint32_t psx_mem_text_guard_written_word(uint32_t i) { return i < kPageBitmapWords ? guard.modified[i] : 0; }
uint32_t psx_mem_text_guard_changed_word(uint32_t i) { return i < kPageBitmapWords ? guard.diverged[i] : 0; }

void psx_mem_text_guard_last_mismatch(uint64_t* count, TextGuardMismatch* out) {
  if (count) *count = guard.exact_mismatches;
  if (out) *out = guard.last_mismatch;
}

// Rebuilds the modified bits from what RAM holds now, which drops pages whose text was restored.
// Diverged bits are left alone.
void psx_mem_text_guard_rescan() {
  std::memset(guard.modified, 0, sizeof guard.modified);
  psx_mem_code_verdicts_changed();
  if (!armed() || guard.low >= guard.high) return;
  uint32_t ram_size = psx_memory_map.ram_size;
  for (uint32_t page = guard.low >> kPageShift; page <= (guard.high - 1) >> kPageShift; ++page) {
    uint32_t from = page << kPageShift;
    uint32_t to = from + kPageBytes;
    if (from < guard.low) from = guard.low;
    if (to > guard.high) to = guard.high;
    if (to > ram_size) to = ram_size;
    if (from < to && first_difference(from, to) != to) set_page_bit(guard.modified, page);
  }
}

// The loaded RAM may match the image again, so old failures are forgotten before the rescan.
void text_guard_after_state_load() {
  std::memset(guard.diverged, 0, sizeof guard.diverged);
  guard.diverged_pages = 0;
  psx_mem_text_guard_rescan();
}

void text_guard_reset_bitmaps() {
  std::memset(guard.modified, 0, sizeof guard.modified);
  psx_mem_code_verdicts_changed();
  std::memset(guard.diverged, 0, sizeof guard.diverged);
  guard.diverged_pages = 0;
}
