// Lookups from a guest address to the game module's translated code: one
// index load and one row compare, no search.
#include <algorithm>

#include "core/core.h"
#include "core/exec/game_call.h"
#include "recompiled/recompiled.h"

namespace {

constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;
constexpr uint32_t kInTextMask = 0x1FFFFFF8;

// The 1-based row of the entry whose guest pc is exactly pc, or 0. Only the
// KSEG0 form finds its row: the other segments index the same slot and fail
// the compare.
[[gnu::always_inline]] inline uint32_t find_row(uint32_t pc) {
  const GameModuleTables& m = rec_game_module;
  if (pc & 3) return 0;
  uint32_t slot = ((pc & kPhysicalMask) - m.text_base) / 4;  // below the window wraps high
  if (slot >= m.text_index_slots) return 0;
  uint32_t row = m.text_index[slot];
  return row != 0 && m.entries[row - 1].guest_pc == pc ? row : 0;
}

const GameEntry* find_entry(uint32_t pc) {
  const uint32_t row = find_row(pc);
  return row ? &rec_game_module.entries[row - 1] : nullptr;
}

using RangesIntactFn = int32_t (*)(const uint32_t* ranges, uint32_t count);

const uint32_t* range_words(const GameEntry& entry) {
  return reinterpret_cast<const uint32_t*>(&rec_game_module.ranges[entry.first_range]);
}

// The entry when its code ranges still equal the executable image.
const GameEntry* find_intact(uint32_t pc, RangesIntactFn intact) {
  const GameEntry* entry = find_entry(pc);
  if (!entry || entry->range_count == 0) return nullptr;
  return intact(range_words(*entry), entry->range_count) ? entry : nullptr;
}

// By row, the verdict that its ranges were intact.
KeptCodeVerdict kept_verdicts[1u << 16];  // rows are 16-bit

// Keeps a compared verdict when the entry's ranges lie within two pages;
// longer functions compare at every entry.
void keep_compared(KeptCodeVerdict& kept, const GameEntry& entry, uint32_t generation) {
  const GameCodeRange* r = &rec_game_module.ranges[entry.first_range];
  uint32_t first = UINT32_MAX, last = 0;
  for (uint32_t i = 0; i < entry.range_count; ++i) {
    const uint32_t start = r[i].guest_start & kPhysicalMask;
    first = std::min(first, start >> 12);
    last = std::max(last, (start + r[i].length - 1) >> 12);
  }
  if (last - first > 1) return;
  kept = {generation, uint16_t(first), uint16_t(last), {psx_text_page_writes[first], psx_text_page_writes[last]}};
}

// The verdict of a row that has none kept for this generation: found, and
// kept where it may be.
[[gnu::noinline]] const GameEntry* settle_verdict(uint32_t row, uint32_t generation) {
  const GameEntry* entry = &rec_game_module.entries[row - 1];
  KeptCodeVerdict& kept = kept_verdicts[row];
  if (entry->range_count == 0) return nullptr;
  bool settled = false;
  if (!psx_mem_ranges_intact_settled(range_words(*entry), entry->range_count, &settled)) return nullptr;
  if (settled) {
    kept = {generation, kVerdictFromPageBits, 0, {}};
  } else {
    keep_compared(kept, *entry, generation);
  }
  return entry;
}

// The call of a valid entry at pc, or false: a kept verdict costs a compare
// or three. The call carries the verdict when one was kept.
[[gnu::always_inline]] inline bool find_call_settled(uint32_t pc, GameCall* out) {
  const uint32_t row = find_row(pc);
  if (row == 0) return false;
  const uint32_t generation = psx_mem_code_verdict_generation();
  const KeptCodeVerdict& kept = kept_verdicts[row];
  if (!psx_mem_kept_verdict_holds(kept, generation) && !settle_verdict(row, generation)) [[unlikely]] return false;
  const GameEntry& entry = rec_game_module.entries[row - 1];
  out->pc = entry.guest_pc;
  out->resume_pc = entry.resume_pc;
  out->verdict = kept.generation == generation ? kept : KeptCodeVerdict{};
  out->host_function = entry.host_function;
  return true;
}

}  // namespace

int32_t rec_game_in_text(uint32_t pc) {
  return (pc & kInTextMask) - rec_game_module.text_base < rec_game_module.text_bytes;
}

int32_t rec_game_has_entry(uint32_t pc) { return find_entry(pc) != nullptr; }

int32_t rec_game_find_call(uint32_t pc, GameCall* out) { return find_call_settled(pc, out); }

int32_t rec_game_entry_valid(uint32_t pc) {
  GameCall call;
  return find_call_settled(pc, &call);
}

int32_t rec_game_entry_valid_for_handoff(uint32_t pc) {
  return find_intact(pc, psx_mem_ranges_intact_for_handoff) != nullptr;
}

int32_t rec_game_call(GuestContext* ctx, uint32_t pc) {
  GameCall call;
  if (!find_call_settled(pc, &call)) return 0;
  psx_game_call_run(ctx, call);
  return 1;
}
