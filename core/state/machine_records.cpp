/*
 * Describes the core's own save-state sections as a constant table of DeviceSection entries, each
 * joining an id to functions that size, write, check and load its record. Small records go through
 * field lists shared by saving and loading, while RAM and the scratchpad are copied whole. Loaders
 * refuse a wrong size or value by returning false, and those that decode into locals do so before
 * changing the machine. The CPU and CPU timing entries use the callbacks that take a guest
 * context; the others reach global machine state. machine_sections hands out the table.
 */
#include "core/state/machine_records.h"

#include <cstring>
#include <vector>

#include "core/exec/exec.h"
#include "core/gte/gte.h"
#include "core/gte/gte_internal.h"
#include "core/mem/mem.h"
#include "core/mem/memory_map.h"
#include "core/run/guest_context.h"
#include "core/state/state_record.h"
#include "core/timing/clock_multiplier.h"
#include "core/timing/cpu_timing.h"
#include "core/timing/event_scheduler.h"
#include "core/timing/timing_records.h"
#include "core/timing/vblank.h"

namespace {

// Section 1: the context up to the GTE's control registers, with GTE data
// register 31 (LZCR) as it reads, from register 30, rather than as stored.
constexpr auto kCpuFields = [](auto& c, auto& v) {
  // One list serves both directions, so a field added or moved here changes the saved layout and
  // must agree with kGuestContextCpuBytes.
  return v(c.gpr) && v(c.pc) && v(c.hi) && v(c.lo) && v(c.cop0) && v(c.gte_data) && v(c.gte_ctrl);
};

void save_cpu(const GuestContext* ctx, uint8_t* out) {
  // Register 31 is replaced in a copy, so saving leaves the running context as it was.
  GuestContext c = *ctx;
  c.gte_data[31] = VarnlodeV4::gte_leading_count(ctx->gte_data[30]);
  state_record::save(c, kCpuFields, out, kGuestContextCpuBytes);
}

bool load_cpu(GuestContext* ctx, const uint8_t* in, uint32_t size) {
  if (!state_record::load(*ctx, kCpuFields, in, size)) return false;
  // Runs only after a successful load, once the GTE registers in the context have been replaced.
  gte_after_state_load(ctx);
  return true;
}

// The memories travel as the bytes they are.
template <uint8_t* (*Base)(), uint32_t (*Size)(), void (*AfterLoad)(uint32_t size) = nullptr>
constexpr DeviceSection memory_section(SaveStateSectionId id) {
  // Base and Size are functions called at each use, not values fixed when the table is built. The
  // optional AfterLoad runs after the bytes are in place.
  return {.id = id,
          .size = Size,
          .save = [](uint8_t* out) { std::memcpy(out, Base(), Size()); },
          .load =
              [](const uint8_t* in, uint32_t size) {
                // The copy goes straight into the live memory, so a record longer than it would
                // overrun and a shorter one would leave old bytes behind.
                if (size != Size()) return false;
                std::memcpy(Base(), in, size);
                if constexpr (AfterLoad != nullptr) AfterLoad(size);
                return true;
              },
          .required_from = kStateOldestVersion,
          .in_place = [](bool) -> const void* { return Base(); }};
}

// Loaded RAM holds code no verdict was made for.
void forget_kernel_verdicts(uint32_t size) { psx_mem_kernel_verdicts_invalidate(0, size); }

uint32_t scratchpad_size() { return kScratchpadBytes; }

// Section 4: I_STAT, I_MASK and the VBlank accumulator, which states of
// 8 bytes lack.
struct InterruptRecord {
  uint32_t i_stat, i_mask, vblank_accum;
};
// The 8-byte form is the first two words of the 12-byte one, so the full list is built on this one
// and the two cannot drift apart.
constexpr auto kInterruptMasks = [](auto& r, auto& v) { return v(r.i_stat) && v(r.i_mask); };
constexpr auto kInterruptFields = [](auto& r, auto& v) { return kInterruptMasks(r, v) && v(r.vblank_accum); };
constexpr uint32_t kInterruptRecordBytes = 12;

void save_interrupts(uint8_t* out) {
  const InterruptRecord r{psx_memory_map.i_stat, psx_memory_map.i_mask, psx_vblank_accum_get()};
  state_record::save(r, kInterruptFields, out, kInterruptRecordBytes);
}

bool load_interrupts(const uint8_t* in, uint32_t size) {
  // Zeroed first, so an 8-byte record, which has no accumulator, sets it to 0 rather than to a
  // stray value.
  InterruptRecord r{};
  const bool ok = size == kInterruptRecordBytes ? state_record::read(r, kInterruptFields, in, size)
                                                : state_record::read(r, kInterruptMasks, in, size);
  // Nothing has been written to the machine yet, so a refused record leaves the interrupt
  // registers unchanged.
  if (!ok) return false;
  psx_memory_map.i_stat = r.i_stat;
  psx_memory_map.i_mask = r.i_mask;
  psx_vblank_accum_set(r.vblank_accum);
  return true;
}

// Section 6: the cycle counter, made current first.
constexpr auto kCycleFields = [](auto& cycle, auto& v) { return v(cycle); };

void save_cycle(uint8_t* out) {
  psx_sched_flush();
  const uint64_t cycle = psx_sched_now();
  state_record::save(cycle, kCycleFields, out, sizeof cycle);
}

bool load_cycle(const uint8_t* in, uint32_t size) {
  uint64_t cycle = 0;
  if (!state_record::read(cycle, kCycleFields, in, size)) return false;
  psx_scheduler.cycle = cycle;
  // A fraction left over from scaling belongs to the counter just replaced and would otherwise
  // carry into the loaded one.
  psx_scheduler.scale_fraction = 0;
  return true;
}

// Section 14: the code-dirty bitmap's words; a state may hold fewer than
// the machine has.
uint32_t code_dirty_size() { return psx_mem_code_dirty_word_count() * 4; }

void save_code_dirty(uint8_t* out) {
  state_record::Writer w(out, code_dirty_size());
  // The count is read once, and the writer was given exactly four bytes for each word.
  for (uint32_t i = 0, count = psx_mem_code_dirty_word_count(); i < count; ++i) w(psx_mem_code_dirty_word(i));
}

// Takes 64 bits so that an oversized length is refused before it can be narrowed. With 1024 words,
// 4096 and 2048 pass, while 4098 fails for being no whole number of words and 4100 for being too
// long.
bool code_dirty_size_allowed(uint64_t n) { return n % 4 == 0 && n <= code_dirty_size(); }

bool load_code_dirty(const uint8_t* in, uint32_t size) {
  if (!code_dirty_size_allowed(size)) return false;
  // The words are decoded into storage of their own, so the input need not be aligned. The actual
  // count is passed on, as it may be below the machine's; an empty record gives a count of 0.
  std::vector<uint32_t> words(size / 4);
  state_record::Reader r(in, size);
  for (uint32_t& w : words) r(w);
  psx_mem_code_dirty_load(words.data(), uint32_t(words.size()));
  return true;
}

// Section 18: 1 once the game's entry point was reached.
constexpr auto kFlagFields = [](auto& flag, auto& v) { return v(flag); };
// Other values are refused rather than taken as true, in the check and in the load alike.
constexpr auto kZeroOrOne = [](uint32_t flag) { return flag <= 1; };

void save_entry_reached(uint8_t* out) {
  const uint32_t flag = psx_exec_entry_reached() ? 1 : 0;
  state_record::save(flag, kFlagFields, out, sizeof flag);
}

// Decodes into a local and changes nothing, so the payload can be judged separately from loading
// it.
bool entry_reached_valid(const uint8_t* in, uint32_t size) {
  uint32_t flag = 0;
  return state_record::read(flag, kFlagFields, in, size, kZeroOrOne);
}

bool load_entry_reached(const uint8_t* in, uint32_t size) {
  uint32_t flag = 0;
  if (!state_record::read(flag, kFlagFields, in, size, kZeroOrOne)) return false;
  psx_exec_set_entry_reached(int32_t(flag));
  return true;
}

// Section 16: the tag array, copied for alignment before the cache takes it.
uint32_t icache_size() { return kICacheWords * 4; }

// The order here follows neither the ids nor kStateSectionOrder. A null save and load goes with
// save_context and load_context. The entry-reached flag is required only from version 9, so states
// of versions 7 and 8 may lack it. Expansion memory counts as present when its size is nonzero,
// and the clock record when the multiplier is not 1.
constexpr DeviceSection kMachineSections[] = {
    {.id = kSectionCpu,
     .size = [] { return uint32_t(kGuestContextCpuBytes); },
     .save = nullptr,
     .load = nullptr,
     .required_from = kStateOldestVersion,
     .save_context = save_cpu,
     .load_context = load_cpu},
    memory_section<psx_mem_ram, psx_mem_ram_size, forget_kernel_verdicts>(kSectionRam),
    memory_section<psx_mem_scratchpad, scratchpad_size>(kSectionScratchpad),
    {.id = kSectionExpansion,
     .size = psx_mem_expansion_state_size,
     .save = psx_mem_expansion_state_save,
     .load = [](const uint8_t* in, uint32_t size) { return psx_mem_expansion_state_load(in, size) != 0; },
     .size_allowed = section_length_fits_32_bits,
     .payload_allowed = [](const uint8_t* in, uint32_t size) { return psx_mem_expansion_state_check(in, size) != 0; },
     .present = [] { return psx_mem_expansion_state_size() != 0; },
     .required_from = kStateOldestVersion},
    {.id = kSectionInterrupts,
     .size = [] { return kInterruptRecordBytes; },
     .save = save_interrupts,
     .load = load_interrupts,
     .size_allowed = [](uint64_t n) { return n == 8 || n == kInterruptRecordBytes; },
     .required_from = kStateOldestVersion,
     .never_compressed = true},
    {.id = kSectionRootCounters,
     .size = psx_timers_state_size,
     .save = psx_timers_state_save,
     .load = [](const uint8_t* in, uint32_t size) { return psx_timers_state_load(in, size) != 0; },
     .required_from = kStateOldestVersion,
     .never_compressed = true},
    {.id = kSectionCycle,
     .size = [] { return uint32_t(sizeof(uint64_t)); },
     .save = save_cycle,
     .load = load_cycle,
     .required_from = kStateOldestVersion,
     .never_compressed = true},
    {.id = kSectionIcache,
     .size = icache_size,
     .save = [](uint8_t* out) { std::memcpy(out, psx_icache_tags(), icache_size()); },
     .load =
         [](const uint8_t* in, uint32_t size) {
           // Must come before the copy, which takes the full array size from the input whatever
           // length was given.
           if (size != icache_size()) return false;
           uint32_t tags[kICacheWords];
           std::memcpy(tags, in, sizeof tags);
           psx_icache_load_tags(tags);
           return true;
         },
     .in_place = [](bool) -> const void* { return psx_icache_tags(); }},
    {.id = kSectionCodeDirty,
     .size = code_dirty_size,
     .save = save_code_dirty,
     .load = load_code_dirty,
     .size_allowed = code_dirty_size_allowed,
     .required_from = kStateOldestVersion},
    {.id = kSectionEntryReached,
     .size = [] { return uint32_t(sizeof(uint32_t)); },
     .save = save_entry_reached,
     .load = load_entry_reached,
     .payload_allowed = entry_reached_valid,
     .required_from = kStateVersion,
     .at_most_once = true,
     .never_compressed = true},
    {.id = kSectionCpuTiming,
     .size = [] { return kCpuTimingRecordBytes; },
     .save = nullptr,
     .load = nullptr,
     .payload_allowed = psx_cpu_timing_record_valid,
     .never_compressed = true,
     .save_context = psx_cpu_timing_record_save,
     .load_context = psx_cpu_timing_record_load},
    {.id = kSectionClock,
     .size = psx_sched_clock_record_size,
     .save = psx_sched_clock_record_save,
     .load = [](const uint8_t* in, uint32_t size) { return psx_sched_clock_record_load(in, size) != 0; },
     .present = [] { return psx_sched_clock_multiplier() != 1; },
     .never_compressed = true},
};

}  // namespace

// The span refers to a constant array with static storage, so it stays valid for the whole program
// and callers do not free it.
std::span<const DeviceSection> machine_sections() { return kMachineSections; }
