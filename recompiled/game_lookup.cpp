// Lookups from a guest address to the game module's translated code: one
// index load and one row compare, no search.
#include "core/core.h"
#include "recompiled/recompiled.h"

namespace {

constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;
constexpr uint32_t kInTextMask = 0x1FFFFFF8;

// The row whose guest pc is exactly pc, or null. Only the KSEG0 form finds
// its row: the other segments index the same slot and fail the compare.
const GameEntry* find_entry(uint32_t pc) {
  const GameModuleTables& m = rec_game_module;
  if (pc & 3) return nullptr;
  uint32_t slot = ((pc & kPhysicalMask) - m.text_base) / 4;  // below the window wraps high
  if (slot >= m.text_index_slots) return nullptr;
  uint32_t row = m.text_index[slot];
  if (row == 0) return nullptr;
  const GameEntry* entry = &m.entries[row - 1];
  return entry->guest_pc == pc ? entry : nullptr;
}

using RangesIntactFn = int32_t (*)(const uint32_t* ranges, uint32_t count);

// The entry when its code ranges still equal the executable image.
const GameEntry* find_intact(uint32_t pc, RangesIntactFn intact = psx_mem_ranges_intact) {
  const GameEntry* entry = find_entry(pc);
  if (!entry || entry->range_count == 0) return nullptr;
  auto words = reinterpret_cast<const uint32_t*>(&rec_game_module.ranges[entry->first_range]);
  return intact(words, entry->range_count) ? entry : nullptr;
}

}  // namespace

int32_t rec_game_in_text(uint32_t pc) {
  return (pc & kInTextMask) - rec_game_module.text_base < rec_game_module.text_bytes;
}

int32_t rec_game_has_entry(uint32_t pc) { return find_entry(pc) != nullptr; }

const GameEntry* rec_game_valid_entry(uint32_t pc) { return find_intact(pc); }

int32_t rec_game_entry_valid(uint32_t pc) { return find_intact(pc) != nullptr; }

int32_t rec_game_entry_valid_for_handoff(uint32_t pc) {
  return find_intact(pc, psx_mem_ranges_intact_for_handoff) != nullptr;
}

int32_t rec_game_call(GuestContext* ctx, uint32_t pc) {
  const GameEntry* entry = find_intact(pc);
  if (!entry) return 0;
  rec_game_run(ctx, *entry);
  return 1;
}

void rec_game_run(GuestContext* ctx, const GameEntry& entry) {
  const uint32_t pc = entry.guest_pc;
  psx_irq_service_if_moved(ctx, pc);
  // The host function picks its label from the pc and clears it.
  ctx->pc = entry.resume_pc;
  if (!psx_vsync_query_try(ctx, pc)) entry.host_function(ctx);
}
