// The unit helpers of translated code: cycle charge and flush, the
// scoreboard step, the RAM fast paths, the unaligned accesses and the tests
// of the blocks' fast paths. Internal to each unit: every unit carries its
// own copies. Included through recompiled/abi.h only.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#include "core/devices/device_table.h"
#include "core/exec/translated_words.h"
#include "core/mem/access_watch.h"
#include "core/mem/instruction_step.h"
#include "core/mem/io_wait.h"
#include "core/mem/memory_map.h"
#include "core/mem/ram_store.h"
#include "core/mem/timed_loads.h"
#include "core/mem/timed_read.h"
#include "core/pgxp/alu_hooks.h"
#include "core/pgxp/cpu_hooks.h"
#include "core/run/guest_context.h"
#include "core/timing/cpu_stalls.h"
#include "core/timing/event_scheduler.h"
#include "core/timing/irq_service.h"
#include "core/timing/irq_words.h"
#include "recompiled/tracked_run.h"

namespace {

#define REC_INLINE [[gnu::always_inline]] inline

// ---- Cycle accounting ----

// Folds the batch in front of n and adds it to the counter.
[[gnu::noinline]] inline void rec_cycles_commit(uint32_t n) { psx_sched_charge(n); }

// Through the clock scale; the fraction waits for the next scaled charge.
[[gnu::noinline]] inline void rec_unit_charge_cycles_scaled(uint32_t n) {
  EventScheduler& s = psx_scheduler;
  const uint64_t t = uint64_t(n) * s.clock_scale + s.scale_fraction;
  s.scale_fraction = uint32_t(t & 0xFFFF);
  n = uint32_t(t >> 16);
  if (n) rec_cycles_commit(n);
}

// The whole charge path: clock scale, conservative stepping and replays,
// the scheduler's own step, an attached count, the batch and its limit.
[[gnu::noinline]] inline void rec_unit_charge_cycles_general(uint32_t n) {
  EventScheduler& s = psx_scheduler;
  if (s.clock_scale != kClockScaleOne) return rec_unit_charge_cycles_scaled(n);
  if (s.conservative | psx_recorder_replaying) return rec_cycles_commit(n);
  if (s.in_step) {
    s.cycle += n;
    return;
  }
  if (s.attached_count) return psx_sched_charge_attached(n);
  const uint32_t sum = s.batch + n;
  if (sum >= n) {
    if (s.unit_depth > 0) {
      s.batch = sum;
      return;
    }
    if (s.batch == 0) {
      const uint64_t ahead = s.deadline - s.cycle;
      s.batch_limit = s.cycle >= s.deadline ? 1 : uint32_t(ahead < kBatchLimitMax ? ahead : kBatchLimitMax);
    }
    if (sum < s.batch_limit) {
      s.batch = sum;
      return;
    }
  }
  psx_sched_fold(n);
}

// Whether a charge of n cycles only grows the batch: inside translated
// code, charging plain and the batch far enough from a wrap.
REC_INLINE bool rec_unit_charge_batches(uint32_t n) {
  return psx_sched_charging_plain_inside() && psx_scheduler.batch + n >= n;
}

REC_INLINE void rec_unit_charge_cycles(uint32_t n) {
  if (rec_unit_charge_batches(n)) [[likely]] {
    psx_scheduler.batch += n;
    return;
  }
  rec_unit_charge_cycles_general(n);
}

// Folds the batch into the counter and runs the events that are due.
REC_INLINE void rec_unit_flush_cycles() {
  EventScheduler& s = psx_scheduler;
  if (s.attached_count) [[unlikely]] return psx_sched_flush();
  if (const uint32_t b = s.batch) {
    s.batch = 0;
    s.batch_limit = 0;
    if (s.conservative | s.shadow_active) [[unlikely]] return psx_sched_add_cycles(b);
    s.cycle += b;
    if (psx_sched_events_due()) psx_sched_run_events();
  }
}

// Whether a block end of the general code takes the common road: charging
// is plain, the idle skip's watch is off, no software interrupt is raised,
// SR keeps the quiet word's kind of check as it is (nothing pending, masked
// lines, or a handler with IEc clear) and a quiet refusal is left. The road
// is the flush and the check counted on the quiet word.
REC_INLINE bool rec_unit_end_common(const GuestContext* ctx) {
  const IrqServiceWords& w = psx_irq_words;
  return (w.end_special | (ctx->cop0[kCop0Cause] & 0x300) | psx_irq_quiet_let_through(ctx->cop0[kCop0Sr])) == 0 &&
         w.quiet_left > 0;
}

// The whole block end: the flush, then the interrupt service point for
// `target`. Out of line, as is the one after the events that the common
// road found due, so that the common road keeps no registers.
[[gnu::noinline]] inline void rec_unit_end_whole(GuestContext* ctx, uint32_t target) {
  rec_unit_flush_cycles();
  if (!psx_irq_refused_inline(ctx)) psx_irq_service_at(ctx, target);
}
[[gnu::cold, gnu::noinline]] inline void rec_unit_end_after_events(GuestContext* ctx, uint32_t target) {
  psx_sched_run_events();
  rec_unit_end_whole(ctx, target);
}

// A block end of the general code.
[[gnu::noinline]] inline void rec_unit_end(GuestContext* ctx, uint32_t target) {
  EventScheduler& s = psx_scheduler;
  if (!rec_unit_end_common(ctx)) [[unlikely]] return rec_unit_end_whole(ctx, target);
  if (const uint32_t b = s.batch) {
    s.batch = 0;
    s.batch_limit = 0;
    s.cycle += b;
    if (psx_sched_deadline_reached(s.cycle)) [[unlikely]] return rec_unit_end_after_events(ctx, target);
  }
  --psx_irq_words.quiet_left;
}

// The same for a block end that leaves the function for `target`.
REC_INLINE void rec_unit_end_exit(GuestContext* ctx, uint32_t target) {
  rec_unit_end(ctx, target);
  ctx->pc = target;
}

// Common exit of a translated function.
REC_INLINE void rec_unit_leave() {
  EventScheduler& s = psx_scheduler;
  if (s.unit_depth > 0 && --s.unit_depth == 0) rec_unit_flush_cycles();
}

// The exit after a quiet block end of a fast path: the guard found the depth
// above 0 and no attached count, and the block end left the batch empty, so
// a flush at depth 0 would find nothing to do.
REC_INLINE void rec_unit_leave_quiet() { --psx_scheduler.unit_depth; }

// ---- Scoreboard step: issue, the windows closed by the instruction, commit ----

// Spends the window under the cursor; true when none was left, so that the
// instruction's cycle is charged. The steps charge it last, where the charge
// path's rare call is a tail call and the common step keeps no registers.
REC_INLINE bool rec_unit_spend(GuestContext* ctx) {
  uint8_t& window = ctx->load_delay[ctx->load_delay_cursor];
  if (window) {
    --window;
    return false;
  }
  return true;
}
REC_INLINE void rec_unit_issue(GuestContext* ctx) {
  if (rec_unit_spend(ctx)) rec_unit_charge_cycles(1);
}

REC_INLINE void rec_unit_commit(GuestContext* ctx) {
  const uint32_t p = ctx->load_pending_target;
  ctx->load_delay[p] = uint8_t(ctx->load_latency);
  ctx->load_last_target = uint8_t(p);
  ctx->load_delay_cursor = uint8_t(ctx->load_delay_cursor | (p & 0x1F));
  ctx->load_pending_target = kLoadNoTarget;
}

// The commit when nothing is pending.
REC_INLINE void rec_unit_commit_idle(GuestContext* ctx) {
  ctx->load_delay[kLoadNoTarget] = uint8_t(ctx->load_latency);
  ctx->load_last_target = uint8_t(kLoadNoTarget);
}

REC_INLINE void rec_unit_close(GuestContext* ctx, uint32_t mask) {
  for (uint32_t m = mask & ~1u; m; m &= m - 1) ctx->load_delay[std::countr_zero(m)] = 0;
}
// The same for an instruction's register fields (rs and rt, and rd for
// SPECIAL): r0's window stays as it is, put back after plain stores.
REC_INLINE void rec_unit_close_fields(GuestContext* ctx, uint32_t word) {
  const uint8_t r0_window = ctx->load_delay[0];
  ctx->load_delay[(word >> 21) & 31] = 0;
  ctx->load_delay[(word >> 16) & 31] = 0;
  if (word >> 26 == 0) ctx->load_delay[(word >> 11) & 31] = 0;
  ctx->load_delay[0] = r0_window;
}

// The step of the general code, out of line: one call per instruction. The
// translator knows when nothing can be pending (idle: the commit only sinks
// the latency) or when a second commit would store what is there already
// (settled: no commit). kForm 0, 1 and 2 are the full, idle and settled
// forms; rec_unit_step_of makes all but the charge and says whether it is due.
template <int kForm>
REC_INLINE bool rec_unit_step_of(GuestContext* ctx, uint32_t mask) {
  if constexpr (kForm == 0) return psx_load_delay_instruction_windows(ctx, mask);
  const bool charge = rec_unit_spend(ctx);
  rec_unit_close(ctx, mask);
  if constexpr (kForm == 1) rec_unit_commit_idle(ctx);
  return charge;
}
template <int kForm>
REC_INLINE void rec_unit_step_form(GuestContext* ctx, uint32_t mask) {
  if (rec_unit_step_of<kForm>(ctx, mask)) rec_unit_charge_cycles(1);
}
REC_INLINE void rec_unit_step_windows(GuestContext* ctx, uint32_t mask) { rec_unit_step_form<0>(ctx, mask); }
[[gnu::noinline]] inline void rec_unit_step_mask(GuestContext* ctx, uint32_t mask) { rec_unit_step_form<0>(ctx, mask); }
[[gnu::noinline]] inline void rec_unit_step_idle(GuestContext* ctx, uint32_t mask) { rec_unit_step_form<1>(ctx, mask); }
[[gnu::noinline]] inline void rec_unit_step_settled(GuestContext* ctx, uint32_t mask) { rec_unit_step_form<2>(ctx, mask); }

// A transfer's step in form kForm and then the step of the NOP in its delay
// slot, in the form that follows, as one call. While both charges only grow
// the batch their cycles go in at once; otherwise the steps are made one
// after the other with their charges between.
constexpr int rec_unit_next_form(int form) { return form < 2 ? form + 1 : 2; }
template <int kForm>
[[gnu::cold, gnu::noinline]] void rec_unit_steps_apart(GuestContext* ctx, uint32_t mask) {
  rec_unit_step_form<kForm>(ctx, mask);
  rec_unit_step_form<rec_unit_next_form(kForm)>(ctx, 0);
}
template <int kForm>
[[gnu::noinline]] void rec_unit_step_and_nop(GuestContext* ctx, uint32_t mask) {
  if (!rec_unit_charge_batches(2)) [[unlikely]] return rec_unit_steps_apart<kForm>(ctx, mask);
  const uint32_t n = uint32_t(rec_unit_step_of<kForm>(ctx, mask));
  psx_scheduler.batch += n + uint32_t(rec_unit_step_of<rec_unit_next_form(kForm)>(ctx, 0));
}

// The index of an instruction's operation: its primary opcode, or 64 + its
// SPECIAL function.
REC_INLINE uint32_t rec_unit_operation(uint32_t word) { return word >> 26 ? word >> 26 : 64 + (word & 0x3F); }

// The operands the precision hook takes for an ALU instruction, by its form.
struct RecAluOperands {
  uint32_t a, b;
};
REC_INLINE RecAluOperands rec_unit_alu_operands(const GuestContext* ctx, uint32_t word) {
  const uint32_t op = word >> 26, funct = word & 0x3F;
  const uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31;
  const uint32_t rs_value = rs ? ctx->gpr[rs] : 0u, rt_value = rt ? ctx->gpr[rt] : 0u;
  if (op == 0 && funct < 0x04) return {rt_value, (word >> 6) & 31};  // shifts by the amount field
  if (op == 0 && funct < 0x08) return {rt_value, rs_value};          // shifts by a register
  if (op == 0) return {rs_value, rt_value};                          // the arithmetic and logic forms
  if (op == 0x0F) return {0, 0};                                     // LUI
  if (op >= 0x0C) return {rs_value, word & 0xFFFFu};                 // ANDI, ORI, XORI
  return {rs_value, uint32_t(int32_t(int16_t(word)))};
}

// The step of an ALU instruction or a store of the general code, inline:
// the windows of its register fields closed (rs and rt, and rd for SPECIAL),
// and the commit as in rec_unit_step_mask, rec_unit_step_idle or _settled by kCommit 0, 1 or 2.
// rec_unit_field_windows makes all but the charge and says whether it is due.
template <int kCommit>
REC_INLINE bool rec_unit_field_windows(GuestContext* ctx, uint32_t word) {
  const bool charge = rec_unit_spend(ctx);
  rec_unit_close_fields(ctx, word);
  if constexpr (kCommit == 0) rec_unit_commit(ctx);
  if constexpr (kCommit == 1) rec_unit_commit_idle(ctx);
  return charge;
}
template <int kCommit>
REC_INLINE void rec_unit_field_step(GuestContext* ctx, uint32_t word) {
  if (rec_unit_field_windows<kCommit>(ctx, word)) rec_unit_charge_cycles(1);
}

// An ALU instruction of the general code with result v: its step, the write
// to its destination (rd, or rt for the immediate forms; never r0) and,
// while tracking, the precision hook of its operation with the operands of
// its form, read before the write.
REC_INLINE uint32_t& rec_unit_alu_destination(GuestContext* ctx, uint32_t word) {
  return ctx->gpr[word >> 26 ? (word >> 16) & 31 : (word >> 11) & 31];
}
// The write while tracking, out of line so that the common write keeps no
// registers across a call.
[[gnu::cold, gnu::noinline]] inline void rec_unit_alu_tracked(GuestContext* ctx, uint32_t word, uint32_t v, bool charge) {
  if (charge) rec_unit_charge_cycles(1);
  const RecAluOperands o = rec_unit_alu_operands(ctx, word);
  rec_unit_alu_destination(ctx, word) = v;
  pgxp_cpu_alu_hooks[rec_unit_operation(word)](word, v, o.a, o.b);
}
template <int kCommit>
REC_INLINE void rec_unit_alu_inline(GuestContext* ctx, uint32_t word, uint32_t v) {
  const bool charge = rec_unit_field_windows<kCommit>(ctx, word);
  if (pgxp_cpu_tracking) [[unlikely]] return rec_unit_alu_tracked(ctx, word, v, charge);
  rec_unit_alu_destination(ctx, word) = v;
  if (charge) rec_unit_charge_cycles(1);
}
// The same out of line: one call per instruction in the code.
template <int kCommit>
[[gnu::noinline]] void rec_unit_alu(GuestContext* ctx, uint32_t word, uint32_t v) {
  rec_unit_alu_inline<kCommit>(ctx, word, v);
}

// Windows a fast path leaves closed, stored when it hands over or ends.
// A constant count of windows, unrolled, so that a constant set of windows
// becomes its stores.
REC_INLINE void rec_unit_close_windows(GuestContext* ctx, uint64_t windows) {
#pragma GCC unroll 33
  for (uint32_t r = 0; r <= kLoadNoTarget; ++r) {
    if ((windows >> r) & 1) ctx->load_delay[r] = 0;
  }
}
// Cycles a fast path owes, added to the batch: charging is plain there.
REC_INLINE void rec_unit_owe(uint32_t n) { psx_scheduler.batch += n; }
// The windows closed, nothing as the last target, and the owed cycles.
REC_INLINE void rec_unit_settle(GuestContext* ctx, uint64_t windows, uint32_t owed = 0) {
  rec_unit_close_windows(ctx, windows);
  ctx->load_last_target = uint8_t(kLoadNoTarget);
  rec_unit_owe(owed);
}
// The scoreboard as a fast path knows it, stored at once: the windows in
// `windows` closed, and the last target, the cursor, the pending target and
// the latency, each unless negative (unchanged).
REC_INLINE void rec_unit_board(GuestContext* ctx, uint64_t windows, int last_target, int cursor, int pending,
                               int latency) {
  rec_unit_close_windows(ctx, windows);
  if (last_target >= 0) ctx->load_last_target = uint8_t(last_target);
  if (cursor >= 0) ctx->load_delay_cursor = uint8_t(cursor);
  if (pending >= 0) ctx->load_pending_target = uint8_t(pending);
  if (latency >= 0) ctx->load_latency = uint32_t(latency);
}

// ---- Instruction fetch ----

// A fetch whose line is cached costs nothing: only misses reach the model.
const uint32_t* const rec_unit_icache_tags = psx_icache_tags();

REC_INLINE bool rec_unit_fetch_cached(uint32_t pc) { return rec_unit_icache_tags[(pc & 0xFFC) / 4] == pc; }

REC_INLINE void rec_unit_fetch(GuestContext* ctx, uint32_t pc) {
  if (!rec_unit_fetch_cached(pc)) psx_icache_fetch(ctx, pc);
}

// The start of a game block of the general code: its precise slice, true
// when that ran the block; else the fetch of its first instruction.
[[gnu::cold, gnu::noinline]] inline bool rec_unit_block_start_slow(GuestContext* ctx, uint32_t pc, uint32_t count) {
  if (psx_exec_precise_slice_enabled && psx_exec_precise_slice(ctx, pc, count, 0)) return true;
  rec_unit_fetch(ctx, pc);
  return false;
}
// Inline only the common case, slices off and the line cached: the rest
// of it in every block would make units slow to compile.
REC_INLINE bool rec_unit_block_start(GuestContext* ctx, uint32_t pc, uint32_t count) {
  if (psx_exec_precise_slice_enabled || !rec_unit_fetch_cached(pc)) [[unlikely]] {
    return rec_unit_block_start_slow(ctx, pc, count);
  }
  return false;
}
// The statement that starts a game block's general code: it leaves the
// function when the precise slice ran the block.
#define REC_BLOCK_START(pc, count) \
  if (rec_unit_block_start(ctx, pc, count)) goto rec_exit
// The same under the label S_<pc> of the block's general code, for a block
// whose label names its own address.
#define REC_BLOCK(pc, count) \
  S_##pc:                    \
  REC_BLOCK_START(0x##pc, count)

// ---- Loads ----

// The step of a RAM load: the bus time of RAM, 2 more with no load pending.
REC_INLINE void rec_unit_ram_load_step(GuestContext* ctx, uint32_t target, uint32_t mask) {
  rec_unit_issue(ctx);
  for (uint32_t m = mask & ~1u; m; m &= m - 1) ctx->load_delay[std::countr_zero(m)] = 0;
  const uint32_t pending = ctx->load_pending_target;
  const uint32_t p = pending == target ? 0 : pending;
  ctx->load_delay[p] = uint8_t(ctx->load_latency);
  ctx->load_last_target = uint8_t(p);
  ctx->load_pending_target = kLoadNoTarget;
  ctx->load_delay[(p & 0x1F) | ctx->load_delay_cursor] = 0;
  ctx->load_delay_cursor = 0;
  ctx->load_latency = 5;
  rec_unit_charge_cycles(p == kLoadNoTarget ? 7 : 5);
  ctx->load_pending_target = uint8_t(target);
}

// Loads see RAM directly unless the access recorder or a data-shard
// recording has to see every read.
REC_INLINE bool rec_unit_loads_direct() {
  return (psx_mem_access_watch & (kAccessWatchRecorder | kAccessWatchDataShard)) == 0;
}

REC_INLINE bool rec_unit_in_ram(uint32_t address) { return (address & 0x1FFFFFFF) < kRamStoreBytes; }

// Whether a load takes the RAM fast path rather than the bus.
REC_INLINE bool rec_unit_fast_ram(uint32_t address) { return rec_unit_loads_direct() && rec_unit_in_ram(address); }

REC_INLINE const uint8_t* rec_unit_ram_at(uint32_t address, uint32_t width) {
  uint32_t offset = address & psx_memory_map.ram_mask;  // the mask is narrower than the physical address
  // An unaligned access at the very end stays inside the store.
  if (offset > kRamStoreBytes - width) [[unlikely]] offset &= ~(width - 1);
  return psx_memory_map.ram + offset;
}
// The loads of a fast path, at addresses its tests below kept inside the
// store: no access runs past its end.
REC_INLINE uint32_t rec_unit_ram32(uint32_t address) {
  return psx_load32(psx_memory_map.ram + (address & psx_memory_map.ram_mask));
}
REC_INLINE uint32_t rec_unit_ram16(uint32_t address) {
  return psx_load16(psx_memory_map.ram + (address & psx_memory_map.ram_mask));
}
REC_INLINE uint32_t rec_unit_ram8(uint32_t address) {
  return psx_memory_map.ram[address & psx_memory_map.ram_mask];
}

// Loads and stores of a fast path that its general code makes instead,
// rarely: off main RAM, and for loads of `width` bytes also those that
// would run past its end; for stores also KSEG2; for byte loads whatever
// the runtime's byte load does not take as plain RAM.
REC_INLINE bool rec_unit_off_ram(uint32_t address, uint32_t width) {
  return __builtin_expect((address & 0x1FFFFFFF) > kRamStoreBytes - width, 0);
}
REC_INLINE bool rec_unit_store_off_ram(uint32_t address) {
  return __builtin_expect(!rec_unit_in_ram(address) || address >= 0xC0000000u, 0);
}
// The guard of a block with loads found them direct: a byte load off the
// runtime's plain RAM case is one off main RAM or in KSEG2.
REC_INLINE bool rec_unit_byte_off_ram(uint32_t address) { return rec_unit_store_off_ram(address); }

// Whether the general code has to make a word or halfword load of a fast
// path (`kOp`): off RAM, and unaligned when `kAligned` asks.
template <uint32_t kOp, bool kAligned = false>
REC_INLINE bool rec_unit_fast_load_off(uint32_t address) {
  constexpr uint32_t width = kOp == 0x23 ? 4 : 2;
  return rec_unit_off_ram(address, width) || (kAligned && __builtin_expect(address & (width - 1), 0));
}
// The value such a load reads when it is not off.
template <uint32_t kOp>
REC_INLINE uint32_t rec_unit_fast_loaded(uint32_t address) {
  if constexpr (kOp == 0x23) return rec_unit_ram32(address);
  const uint32_t v = rec_unit_ram16(address);
  return kOp == 0x21 ? uint32_t(int32_t(int16_t(v))) : v;
}
// The load into *dest (none for r0), or false when the general code has to make it.
template <uint32_t kOp, bool kAligned = false>
REC_INLINE bool rec_unit_fast_load(uint32_t* dest, uint32_t address) {
  if (rec_unit_fast_load_off<kOp, kAligned>(address)) return false;
  const uint32_t v = rec_unit_fast_loaded<kOp>(address);
  if (dest) *dest = v;
  return true;
}

// Guest RAM as translated code's stores see it: one cell type, which no host
// word of the runtime or the context has, so that the compiler keeps
// registers, the RAM base and mask and the counters across a store. Every
// width goes through the same union, so that stores of different widths at
// addresses the compiler cannot tell apart stay in their order (the three
// types alone would let it reorder them). Every read of RAM goes through
// bytes or memcpy, which see the cells. Packed: guest code may store
// unaligned.
enum class RecRamWord : uint32_t {};
enum class RecRamHalf : uint16_t {};
enum class RecRamByte : uint8_t {};
union __attribute__((packed)) RecRamCell {
  RecRamWord word;
  RecRamHalf half;
  RecRamByte byte;
};

REC_INLINE void rec_unit_ram_put(uint8_t* at, uint32_t v, uint32_t width) {
  RecRamCell* cell = reinterpret_cast<RecRamCell*>(at);
  if (width == 4) {
    cell->word = RecRamWord(v);
  } else if (width == 2) {
    cell->half = RecRamHalf(uint16_t(v));
  } else {
    cell->byte = RecRamByte(uint8_t(v));
  }
}

// A store of the fast path at `at` in the RAM store, made as the bus's RAM
// path makes it: the RAM store of `width` bytes of v. A page with notes (not
// `clean`) takes the bus's whole path, with the store-PC word that its notes
// and filter read; the first 64 KB always has notes, so only the store at pc
// 0x1CE4 is left of the bus's stray-store test on the others, decided here
// at compile time. The bus's count and, off the bus's path, the store-PC
// word wait for rec_unit_stores_made: nothing reads them before it.
REC_INLINE void rec_unit_store_ram(uint32_t pc, uint32_t address, uint32_t v, uint32_t width, uint8_t* at,
                                   bool clean) {
  if (!clean || (width == 4 && psx_mem_stray_store_pc(pc))) [[unlikely]] {
    last_store_pc = pc;
    psx_mem_bus_store_ram_uncounted(address, width == 4 ? v : v & ((1u << (width * 8)) - 1), width);
    return;
  }
  rec_unit_ram_put(at, v, width);
}

// The `count` stores a fast path made since it last noted them, the last at
// `pc`: the bus's count and the store-PC word as the bus's path leaves
// them, before anything that could read them runs. The fast path's next
// block end then knows that it follows a store (`calm`, below).
REC_INLINE void rec_unit_note_stores(uint32_t count, uint32_t pc) {
  psx_memory_map.bus_store_count += count;
  last_store_pc = pc;
}
#define rec_unit_stores_made(count, pc) (rec_unit_note_stores(count, pc), calm |= kRecCalmStored)

// Whether a RAM store at `address` has no notes to make.
REC_INLINE bool rec_unit_page_clean(uint32_t address) {
  return !psx_mem_store_needs_notes(address & psx_memory_map.ram_mask);
}

// What one turn of a block that loops on itself charges: its cycles and
// its stores. With `ahead`, counting its turns known quiet charges all of
// theirs at once, with their block ends' refusals, and those turns charge
// nothing: none of them can be seen from outside until one leaves them,
// which gives back what was charged ahead of it (rec_unit_turns_back).
struct RecTurnCost {
  uint32_t cycles = 0;
  uint32_t stores = 0;
  bool ahead = false;
};
REC_INLINE void rec_unit_turns_ahead(uint32_t turns, RecTurnCost cost) {
  psx_scheduler.cycle += uint64_t(turns) * cost.cycles;
  psx_irq_words.quiet_left -= int32_t(turns);
  psx_memory_map.bus_store_count += uint64_t(turns) * cost.stores;
}
// Leaves the turns known quiet inside one of them, which made `made` of its
// cycles and noted `noted` of its stores as a turn not known quiet would
// have by now: the rest given back, the turn goes on as such a turn.
[[gnu::cold, gnu::noinline]] inline void rec_unit_turns_give_back(uint32_t turns, RecTurnCost cost, uint32_t made,
                                                                  uint32_t noted) {
  psx_scheduler.cycle -= uint64_t(turns) * cost.cycles - made;
  psx_irq_words.quiet_left += int32_t(turns);
  psx_memory_map.bus_store_count -= uint64_t(turns) * cost.stores - noted;
}
REC_INLINE void rec_unit_turns_back(uint32_t turns, RecTurnCost cost, uint32_t made, uint32_t noted) {
  if (cost.ahead && turns) rec_unit_turns_give_back(turns, cost, made, noted);
}

// rec_unit_page_clean for the one store group of a block that loops on
// itself, or its one store, in a turn not known quiet: `page` keeps the page
// it found clean (kRecNoPage when it found notes) for the turns known quiet
// after it.
constexpr uint32_t kRecNoPage = 0xFFFFFFFFu;  // no page number is that high
REC_INLINE bool rec_unit_page_clean_turn(uint32_t& page, uint32_t address) {
  const bool clean = rec_unit_page_clean(address);
  page = clean ? address >> 12 : kRecNoPage;
  return clean;
}
// In a turn known quiet such a store on the page of the turn before finds
// it clean: only that turn's own stores, which give a page no notes, ran
// since its test. On another page the turn leaves those turns first, so that
// the notes see every word exact.
REC_INLINE bool rec_unit_page_left(uint32_t page, uint32_t address) { return address >> 12 != page; }

// A store of `kWidth` bytes of a fast path, or false when the general code
// has to make it: off RAM or in KSEG2, and unaligned when `kAligned` asks.
// The RAM mask is narrower than the physical address.
template <uint32_t kWidth, bool kAligned = false>
REC_INLINE bool rec_unit_fast_store(uint32_t pc, uint32_t address, uint32_t v) {
  if (rec_unit_store_off_ram(address) || (kAligned && __builtin_expect(address & (kWidth - 1), 0))) return false;
  rec_unit_store_ram(pc, address, v, kWidth, psx_memory_map.ram + (address & psx_memory_map.ram_mask),
                     rec_unit_page_clean(address));
  return true;
}
// The same in a turn known quiet, false for a store to a page with notes as
// well, which that turn makes through rec_unit_fast_store with the
// registers written back, as its notes run out of line.
template <uint32_t kWidth, bool kAligned = false>
REC_INLINE bool rec_unit_fast_store_clean(uint32_t pc, uint32_t address, uint32_t v) {
  if (rec_unit_store_off_ram(address) || (kAligned && __builtin_expect(address & (kWidth - 1), 0))) return false;
  if (!rec_unit_page_clean(address)) return false;
  rec_unit_store_ram(pc, address, v, kWidth, psx_memory_map.ram + (address & psx_memory_map.ram_mask), true);
  return true;
}
// The same for the one store of a block that loops on itself, outside any
// group, its page noted by rec_unit_page_clean_turn; in a turn known quiet
// (rec_unit_fast_store_kept) false on a page other than that one.
template <uint32_t kWidth>
REC_INLINE bool rec_unit_fast_store_turn(uint32_t pc, uint32_t address, uint32_t v, uint32_t& page) {
  if (rec_unit_store_off_ram(address)) return false;
  rec_unit_store_ram(pc, address, v, kWidth, psx_memory_map.ram + (address & psx_memory_map.ram_mask),
                     rec_unit_page_clean_turn(page, address));
  return true;
}
template <uint32_t kWidth>
REC_INLINE bool rec_unit_fast_store_kept(uint32_t pc, uint32_t address, uint32_t v, uint32_t page) {
  if (rec_unit_store_off_ram(address) || rec_unit_page_left(page, address)) return false;
  rec_unit_store_ram(pc, address, v, kWidth, psx_memory_map.ram + (address & psx_memory_map.ram_mask), true);
  return true;
}

// The same for the one store of a block that loops on itself, outside any
// group, whose turn works its address out within a range that the turns
// known quiet were counted in only when all of it lay in clean pages of main
// RAM below KSEG2, in one stretch of the RAM store (rec_unit_range_at): in
// such a turn it stores without a test, at `range_at` plus its address.
// Other turns make it as rec_unit_fast_store does.
template <uint32_t kWidth>
REC_INLINE void rec_unit_fast_store_ranged(uint32_t pc, uint32_t address, uint32_t v, uintptr_t range_at) {
  rec_unit_store_ram(pc, address, v, kWidth, reinterpret_cast<uint8_t*>(range_at + address), true);
}

// The range of bytes that store may reach in any turn: `size` bytes from
// `first`. `kept` is false for a block without one.
struct RecStoreRange {
  bool kept = false;
  uint32_t first = 0;
  uint32_t size = 0;
};

// When every byte of the range lies in main RAM below KSEG2, in pages
// without notes, and the RAM mask does not fold it: what added to an
// address of the range points at its byte in the RAM store; else 0. Nothing
// a quiet turn does gives a page notes.
[[gnu::noinline]] inline uintptr_t rec_unit_range_at(RecStoreRange range) {
  const uint32_t last = range.first + (range.size - 1);
  if (last < range.first || last >= 0xC0000000u) return 0;
  if ((range.first & 0x1FFFFFFF) > kRamStoreBytes - range.size) return 0;
  const uint32_t offset = range.first & psx_memory_map.ram_mask;
  if (offset > psx_memory_map.ram_mask - (range.size - 1)) return 0;
  for (uint32_t page = range.first & ~0xFFFu;; page += 0x1000) {
    if (!rec_unit_page_clean(page)) return 0;
    if (page >= (last & ~0xFFFu)) break;
  }
  return reinterpret_cast<uintptr_t>(psx_memory_map.ram) + offset - range.first;
}
inline uintptr_t rec_unit_no_range_at;  // what a block end without a range is given

// Whether the bytes from `base` + `lo` to `base` + `hi` (less than a page
// apart) lie in one page of main RAM below KSEG2, with `base` aligned as
// `align` asks; then `at` points at the first of them in the RAM store, and
// the loads and stores of a fast path between them need no test of their
// own. Physical bits 23 to 28 clear put the first in RAM; its offset in the
// page leaves room for the rest.
REC_INLINE bool rec_unit_span_ram(uint8_t*& at, uint32_t base, int32_t lo, int32_t hi, uint32_t align = 0) {
  const uint32_t first = base + uint32_t(lo);
  if (__builtin_expect((first & 0x1F800FFFu) > 0xFFFu - uint32_t(hi - lo), 0)) return false;
  if (__builtin_expect(first >= 0xC0000000u, 0)) return false;
  if (__builtin_expect((base & align) != 0, 0)) return false;
  at = psx_memory_map.ram + (first & psx_memory_map.ram_mask);
  return true;
}
// The same for the store group of a block that loops on itself whose base
// moves by the same step every turn, in a turn known quiet: the span lies in
// the page that rec_unit_page_turns tested. With `kStride`, the last span the
// turn before opened was this one, and the base moved by it since: in one
// page the bytes move as the base does.
template <int32_t kStride = 0>
REC_INLINE void rec_unit_span_turn(uint8_t*& at, uint32_t base, int32_t lo) {
  if constexpr (kStride != 0) {
    at += kStride;
  } else {
    at = psx_memory_map.ram + ((base + uint32_t(lo)) & psx_memory_map.ram_mask);
  }
}

// The store group of such a block as the turn after a block end finds it:
// its base's value then, the bytes it reaches from the base, the alignment
// the base needs and the base's step a turn. `kept` is false for a block
// without such a group.
struct RecPageTurns {
  bool kept = false;
  uint32_t base = 0;
  int32_t lo = 0, hi = 0;
  uint32_t align = 0;
  int32_t stride = 0;
};

// How many of `turns` turns known quiet, from the next on, find the group
// in one clean page of main RAM: the next turn's span lies in RAM in a page
// without notes, and the steps of the base keep the spans of those turns in
// it. Nothing a quiet turn does gives a page notes.
[[gnu::noinline]] inline uint32_t rec_unit_page_turns(uint32_t turns, RecPageTurns p) {
  uint8_t* at;
  if (!rec_unit_span_ram(at, p.base, p.lo, p.hi, p.align)) return 0;
  const uint32_t first = p.base + uint32_t(p.lo);
  if (!rec_unit_page_clean(first)) return 0;
  const uint32_t offset = first & 0xFFFu, room = 0xFFFu - uint32_t(p.hi - p.lo);  // offset <= room
  uint32_t in_page;
  if (p.stride > 0) {
    in_page = (room - offset) / uint32_t(p.stride) + 1;
  } else if (p.stride < 0) {
    in_page = offset / (0u - uint32_t(p.stride)) + 1;
  } else {
    return turns;
  }
  return turns < in_page ? turns : in_page;
}

// The loads inside such a span.
REC_INLINE uint32_t rec_unit_at32(const uint8_t* at) { return psx_load32(at); }
REC_INLINE uint32_t rec_unit_at16(const uint8_t* at) { return psx_load16(at); }
REC_INLINE uint32_t rec_unit_at8(const uint8_t* at) { return *at; }

// A store of `kWidth` bytes inside such a span; `clean` says that its page
// has no notes, and nothing since the test can have given it some.
template <uint32_t kWidth>
REC_INLINE void rec_unit_span_store(uint32_t pc, uint32_t address, uint32_t v, uint8_t* at, bool clean) {
  rec_unit_store_ram(pc, address, v, kWidth, at, clean);
}

REC_INLINE void rec_unit_fast_step(GuestContext* ctx, uint32_t target, uint32_t mask) {
  int32_t on = psx_load_delay_cached;
  if (on < 0) [[unlikely]] on = psx_load_delay_enabled();
  if (on) rec_unit_ram_load_step(ctx, target, mask);
}

[[gnu::noinline]] inline uint32_t rec_unit_read32(GuestContext* ctx, uint32_t address, uint32_t target,
                                                  uint32_t mask) {
  if (!rec_unit_fast_ram(address)) [[unlikely]] return psx_mem_read32_timed(ctx, address, target, mask);
  rec_unit_fast_step(ctx, target, mask);
  return psx_load32(rec_unit_ram_at(address, 4));
}

[[gnu::noinline]] inline uint32_t rec_unit_read16(GuestContext* ctx, uint32_t address, uint32_t target,
                                                  uint32_t mask) {
  if (!rec_unit_fast_ram(address)) [[unlikely]] return psx_mem_read16_timed(ctx, address, target, mask);
  rec_unit_fast_step(ctx, target, mask);
  return psx_load16(rec_unit_ram_at(address, 2));
}

[[gnu::noinline]] inline uint32_t rec_unit_read8(GuestContext* ctx, uint32_t address, uint32_t target,
                                                 uint32_t mask) {
  return psx_mem_read8_timed_inline(ctx, address, target, mask);
}


inline uint32_t rec_unit_lwl(GuestContext* ctx, uint32_t address, uint32_t v, uint32_t target, uint32_t mask) {
  const uint32_t w = rec_unit_read32(ctx, address & ~3u, target, mask);
  switch (address & 3) {
    case 0: return (w << 24) | (v & 0x00FFFFFF);
    case 1: return (w << 16) | (v & 0x0000FFFF);
    case 2: return (w << 8) | (v & 0x000000FF);
    default: return w;
  }
}

inline uint32_t rec_unit_lwr(GuestContext* ctx, uint32_t address, uint32_t v, uint32_t target, uint32_t mask) {
  const uint32_t w = rec_unit_read32(ctx, address & ~3u, target, mask);
  switch (address & 3) {
    case 0: return w;
    case 1: return (w >> 8) | (v & 0xFF000000);
    case 2: return (w >> 16) | (v & 0xFFFF0000);
    default: return (w >> 24) | (v & 0xFFFFFF00);
  }
}

inline void rec_unit_swl(GuestContext* ctx, uint32_t address, uint32_t v) {
  const uint32_t aligned = address & ~3u;
  const uint32_t m = ctx->read32(aligned);
  uint32_t w;
  switch (address & 3) {
    case 0: w = (m & 0xFFFFFF00) | (v >> 24); break;
    case 1: w = (m & 0xFFFF0000) | (v >> 16); break;
    case 2: w = (m & 0xFF000000) | (v >> 8); break;
    default: w = v;
  }
  psx_mem_store32_inline(ctx, aligned, w);
}

inline void rec_unit_swr(GuestContext* ctx, uint32_t address, uint32_t v) {
  const uint32_t aligned = address & ~3u;
  const uint32_t m = ctx->read32(aligned);
  uint32_t w;
  switch (address & 3) {
    case 0: w = v; break;
    case 1: w = (m & 0x000000FF) | (v << 8); break;
    case 2: w = (m & 0x0000FFFF) | (v << 16); break;
    default: w = (m & 0x00FFFFFF) | (v << 24);
  }
  psx_mem_store32_inline(ctx, aligned, w);
}

// The effective address of a load or store: base register plus offset.
REC_INLINE uint32_t rec_unit_address(const GuestContext* ctx, uint32_t word) {
  return ctx->gpr[(word >> 21) & 31] + uint32_t(int32_t(int16_t(word)));
}

// The value a load of the general code leaves for rt, from its instruction
// word: the access with the load's step, and the extension.
template <uint32_t kOp>
REC_INLINE uint32_t rec_unit_load_value(GuestContext* ctx, uint32_t word, uint32_t address) {
  const uint32_t rt = (word >> 16) & 31, mask = 1u << ((word >> 21) & 31);
  if constexpr (kOp == 0x20) return uint32_t(int32_t(int8_t(rec_unit_read8(ctx, address, rt, mask))));
  if constexpr (kOp == 0x24) return rec_unit_read8(ctx, address, rt, mask) & 0xFFu;
  if constexpr (kOp == 0x21) return uint32_t(int32_t(int16_t(rec_unit_read16(ctx, address, rt, mask))));
  if constexpr (kOp == 0x25) return rec_unit_read16(ctx, address, rt, mask) & 0xFFFFu;
  if constexpr (kOp == 0x23) return rec_unit_read32(ctx, address, rt, mask);
  if constexpr (kOp == 0x22) return rec_unit_lwl(ctx, address, ctx->gpr[rt], rt, mask);
  if constexpr (kOp == 0x26) return rec_unit_lwr(ctx, address, ctx->gpr[rt], rt, mask);
}

// A load's register write and precision hook: a load into r0 writes
// nothing and calls no hook.
REC_INLINE void rec_unit_load_write(GuestContext* ctx, uint32_t word, uint32_t address, uint32_t v) {
  const uint32_t rt = (word >> 16) & 31;
  if (rt == 0) return;
  ctx->gpr[rt] = v;
  pgxp_cpu_load(ctx, word, address, v);
}
// A load of the general code: its value, then its write. A load into r0
// still reaches memory.
template <uint32_t kOp>
REC_INLINE void rec_unit_load_inline(GuestContext* ctx, uint32_t word, uint32_t address) {
  rec_unit_load_write(ctx, word, address, rec_unit_load_value<kOp>(ctx, word, address));
}
// The same out of line: one call per load in the code.
template <uint32_t kOp>
[[gnu::noinline]] void rec_unit_load(GuestContext* ctx, uint32_t word, uint32_t address) {
  rec_unit_load_inline<kOp>(ctx, word, address);
}
template <uint32_t kOp>
REC_INLINE void rec_unit_load(GuestContext* ctx, uint32_t word) {
  rec_unit_load<kOp>(ctx, word, rec_unit_address(ctx, word));
}
// A load of a run, inline in its loop.
template <uint32_t kOp>
REC_INLINE void rec_unit_run_load(GuestContext* ctx, uint32_t word) {
  rec_unit_load_inline<kOp>(ctx, word, rec_unit_address(ctx, word));
}

// The write of a store of the general code, from its instruction word: the
// store-PC word and the write through the context's slot. Returns the
// whole register, which the precision hook takes.
template <uint32_t kOp>
REC_INLINE uint32_t rec_unit_store_write(GuestContext* ctx, uint32_t word, uint32_t pc, uint32_t address) {
  const uint32_t v = ctx->gpr[(word >> 16) & 31];
  last_store_pc = pc;
  if constexpr (kOp == 0x28) psx_mem_store8_inline(ctx, address, v & 0xFFu);
  if constexpr (kOp == 0x29) psx_mem_store16_inline(ctx, address, v & 0xFFFFu);
  if constexpr (kOp == 0x2B) psx_mem_store32_inline(ctx, address, v);
  if constexpr (kOp == 0x2A) rec_unit_swl(ctx, address, v);
  if constexpr (kOp == 0x2E) rec_unit_swr(ctx, address, v);
  return v;
}

// A store of the general code: the write and the precision hook. The step
// comes before, in the code.
template <uint32_t kOp>
[[gnu::noinline]] void rec_unit_store(GuestContext* ctx, uint32_t word, uint32_t pc, uint32_t address) {
  pgxp_cpu_store(ctx, word, address, rec_unit_store_write<kOp>(ctx, word, pc, address));
}
template <uint32_t kOp>
REC_INLINE void rec_unit_store(GuestContext* ctx, uint32_t word, uint32_t pc) {
  rec_unit_store<kOp>(ctx, word, pc, rec_unit_address(ctx, word));
}

// ---- Runs of the general code ----

// The result of an ALU instruction from its word and the registers.
REC_INLINE uint32_t rec_unit_alu_value(const GuestContext* ctx, uint32_t word) {
  const uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31;
  const uint32_t a = rs ? ctx->gpr[rs] : 0u, b = rt ? ctx->gpr[rt] : 0u;
  const uint32_t sa = (word >> 6) & 31, imm = word & 0xFFFFu, simm = uint32_t(int32_t(int16_t(word)));
  switch (word >> 26) {
    case 0x00:
      switch (word & 0x3F) {
        case 0x00: return b << sa;
        case 0x02: return b >> sa;
        case 0x03: return uint32_t(int32_t(b) >> sa);
        case 0x04: return b << (a & 31);
        case 0x06: return b >> (a & 31);
        case 0x07: return uint32_t(int32_t(b) >> (a & 31));
        case 0x20:
        case 0x21: return a + b;
        case 0x22:
        case 0x23: return a - b;
        case 0x24: return a & b;
        case 0x25: return a | b;
        case 0x26: return a ^ b;
        case 0x27: return ~(a | b);
        case 0x2A: return uint32_t(int32_t(a) < int32_t(b));
        default: return uint32_t(a < b);
      }
    case 0x08:
    case 0x09: return a + simm;
    case 0x0A: return uint32_t(int32_t(a) < int32_t(simm));
    case 0x0B: return uint32_t(a < simm);
    case 0x0C: return a & imm;
    case 0x0D: return a | imm;
    case 0x0E: return a ^ imm;
    default: return imm << 16;  // LUI
  }
}

// One instruction of a run: a NOP, an ALU instruction (ADD, ADDI and SUB
// wrapping), a load or a store, as the general code makes it. The steps and
// the ALU writes are inline here: a unit has one run loop, and they are
// most of what it does.
inline void rec_unit_run_one(GuestContext* ctx, uint32_t word, uint32_t pc) {
  const uint32_t op = word >> 26;
  const uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31, rd = (word >> 11) & 31;
  switch (op) {
    case 0x20: return rec_unit_run_load<0x20>(ctx, word);
    case 0x21: return rec_unit_run_load<0x21>(ctx, word);
    case 0x22: return rec_unit_run_load<0x22>(ctx, word);
    case 0x23: return rec_unit_run_load<0x23>(ctx, word);
    case 0x24: return rec_unit_run_load<0x24>(ctx, word);
    case 0x25: return rec_unit_run_load<0x25>(ctx, word);
    case 0x26: return rec_unit_run_load<0x26>(ctx, word);
    case 0x28: rec_unit_step_windows(ctx, (1u << rs) | (1u << rt)); return rec_unit_store<0x28>(ctx, word, pc);
    case 0x29: rec_unit_step_windows(ctx, (1u << rs) | (1u << rt)); return rec_unit_store<0x29>(ctx, word, pc);
    case 0x2A: rec_unit_step_windows(ctx, (1u << rs) | (1u << rt)); return rec_unit_store<0x2A>(ctx, word, pc);
    case 0x2B: rec_unit_step_windows(ctx, (1u << rs) | (1u << rt)); return rec_unit_store<0x2B>(ctx, word, pc);
    case 0x2E: rec_unit_step_windows(ctx, (1u << rs) | (1u << rt)); return rec_unit_store<0x2E>(ctx, word, pc);
    default: break;
  }
  if (word == 0) return rec_unit_step_windows(ctx, 0);
  const bool r_format = op == 0;
  if ((r_format ? rd : rt) == 0) return rec_unit_step_windows(ctx, (1u << rs) | (1u << rt) | (r_format ? 1u << rd : 0u));
  rec_unit_alu_inline<0>(ctx, word, rec_unit_alu_value(ctx, word));
}

// Instructions `from` to `count` - 1 of a run of a game block's general code,
// from their words, each made by `step` (word, address); words[0] is at run
// address `pc`. Each is fetched where the general code fetches, the first
// only when `fetch_first` (a run that starts its block has that fetch at the
// block start).
template <typename Step>
REC_INLINE void rec_unit_run_words(GuestContext* ctx, const uint32_t* words, uint32_t pc, uint32_t from,
                                   uint32_t count, bool fetch_first, Step step) {
  for (uint32_t i = from; i < count; ++i) {
    const uint32_t a = pc + i * 4;
    if ((i > 0 || fetch_first) && ((a & 15) == 0 || (a >= 0xA0000000u && a < 0xC0000000u))) rec_unit_fetch(ctx, a);
    step(ctx, words[i], a);
  }
}

// The run, by rec_unit_run_one; while tracking, by the runtime's steps, whose
// precision hooks are inline for each operation.
[[gnu::noinline]] inline void rec_unit_run(GuestContext* ctx, const uint32_t* words, uint32_t pc, uint32_t from,
                                           uint32_t count, bool fetch_first) {
  if (pgxp_cpu_tracking) [[unlikely]] return rec_unit_run_tracked(ctx, words, pc, from, count, fetch_first);
  rec_unit_run_words(ctx, words, pc, from, count, fetch_first, rec_unit_run_one);
}

// ---- Fast path of a block ----

// Charging is plain batching: inside translated code, nothing special
// switched on, and the batch far from a 32-bit wrap. Then the cycles of a
// run of instructions can be added to the batch at once.
REC_INLINE bool rec_unit_plain() {
  const EventScheduler& s = psx_scheduler;
  return (s.charge_special | (s.batch >> 31)) == 0 && s.unit_depth > 0;
}

// Stores go straight to the bus's RAM path when their address is in RAM:
// the context's write slots are the bus's own, and there is no pre-store
// hook, render pass, access recorder, data-shard recording or cache
// isolation.
REC_INLINE bool rec_unit_stores_direct(const GuestContext* ctx) {
  return ctx->write32 == psx_mem_write32 && ctx->write16 == psx_mem_write16 && ctx->write8 == psx_mem_write8 &&
         (psx_mem_access_watch & psx_mem_store_watch_bits(4)) == 0 && !psx_mem_cache_isolated();
}

// PSX_POLL_PROOF's extra cycles on a byte load from RAM.
REC_INLINE int32_t rec_unit_poll_proof() {
  return psx_poll_proof_cached >= 0 ? psx_poll_proof_cached : psx_poll_proof_cycles();
}

// The switches a block's fast path needs, asked themselves when the switch
// word has a bit set: no precision tracking and precise slicing off; for a
// block with loads also the load-delay switch on and no extra poll cycles on
// byte loads.
template <bool kLoads>
[[gnu::cold, gnu::noinline]] bool rec_unit_fast_switches() {
  return !pgxp_cpu_tracking && !psx_exec_precise_slice_enabled &&
         (!kLoads || (psx_load_delay_cached > 0 && rec_unit_poll_proof() == 0));
}

// The state a block's fast path starts from: plain charging, the switches
// above, no load pending and the window under the cursor closed; for a block
// with loads also window 0 closed and loads direct; for a block with stores,
// stores direct. Nothing in the fast path changes these words, so they hold
// to its end.
// One copy for each kind of block, out of line.
// The switches and the access roads of that state, which an I/O access in
// the fast path may change (see rec_unit_io_kept).
template <bool kLoads, bool kStores>
REC_INLINE bool rec_unit_fast_roads(const GuestContext* ctx) {
  if (psx_exec_fast_off & (kLoads ? kFastOffLoads : kFastOffAny)) [[unlikely]] {
    if (!rec_unit_fast_switches<kLoads>()) return false;
  }
  if (kLoads && !rec_unit_loads_direct()) return false;
  return !kStores || rec_unit_stores_direct(ctx);
}
template <bool kLoads, bool kStores>
[[gnu::noinline]] bool rec_unit_fast_state(GuestContext* ctx) {
  if (!rec_unit_plain() || ctx->load_pending_target != kLoadNoTarget || ctx->load_delay[ctx->load_delay_cursor]) {
    return false;
  }
  if (kLoads && ctx->load_delay[0] != 0) return false;
  return rec_unit_fast_roads<kLoads, kStores>(ctx);
}
REC_INLINE bool rec_unit_fast_block(GuestContext* ctx, bool loads, bool stores) {
  if (loads) return stores ? rec_unit_fast_state<true, true>(ctx) : rec_unit_fast_state<true, false>(ctx);
  return stores ? rec_unit_fast_state<false, true>(ctx) : rec_unit_fast_state<false, false>(ctx);
}

// Cycles a fast path owes at a block end where its batch is known to be
// empty: a byte load folded it into the counter and nothing was added since.
struct RecFolded {
  uint32_t cycles;
};

// The rare turns of a fast path's block end, out of line: each block end
// carries only the calls, which keeps translated units small to compile.
// Events fell due: they run, then the service point.
[[gnu::cold, gnu::noinline]] inline bool rec_unit_end_events(GuestContext* ctx, uint32_t target) {
  psx_sched_run_events();
  psx_irq_service_at(ctx, target);
  return false;
}
// The refusal's slow count, then the service point when it does not refuse.
// True when quiet.
[[gnu::cold, gnu::noinline]] inline bool rec_unit_end_refusal(GuestContext* ctx, uint32_t target, uint32_t unusual) {
  if (psx_irq_count_refusal_slow(unusual)) return true;
  psx_irq_service_at(ctx, target);
  return false;
}
// A check the idle skip wants to see.
[[gnu::cold, gnu::noinline]] inline bool rec_unit_end_watched(GuestContext* ctx, uint32_t target) {
  psx_irq_service_at(ctx, target);
  return false;
}
// The inline refusal could not decide: the whole count of the refusal,
// `counted` when the inline one already took (and overdrew) the quiet count;
// the service point when it does not refuse. True when quiet. Without
// `unusual` and `counted` the idle skip's watch is on: its common turn, a
// check after a store or an I/O access, stays in this frameless part.
[[gnu::noinline]] inline bool rec_unit_end_check(GuestContext* ctx, uint32_t target, uint32_t unusual, bool counted) {
  IrqServiceWords& w = psx_irq_words;
  if (counted) {
    w.quiet_left = 0;
  } else if (unusual == 0) {
    if (psx_idle_skip_wants_check()) return rec_unit_end_watched(ctx, target);
    if (--w.quiet_left >= 0) return true;
    w.quiet_left = 0;
  }
  return rec_unit_end_refusal(ctx, target, unusual);
}

// What a fast path knows at its block end, bits of one word. Quiet: the
// last block end made the service point's common refusal and nothing but
// fast paths ran since, so nothing the refusal reads but its poll count can
// have changed (the idle skip, when on, still sees every check that it
// wants). Stored: the fast path stored since its guard or its last block
// end, so the idle skip does not want this check; known where the code is
// compiled.
using RecCalm = uint32_t;
constexpr RecCalm kRecCalmQuiet = 1;
constexpr RecCalm kRecCalmStored = 2;

// A block end on the fast path, charging plain with `owed` cycles not yet in
// the batch: the flush and the service point for `target`. True when no
// event ran and the service point made only its common refusal, so that
// nothing the block's guard found can have changed.
// `owed` is a count, or a RecFolded when the batch is known to be empty.
template <typename Owed>
REC_INLINE bool rec_unit_end_quiet(GuestContext* ctx, Owed owed, uint32_t target, RecCalm calm) {
  EventScheduler& s = psx_scheduler;
  constexpr bool kFolded = std::is_same_v<Owed, RecFolded>;
  uint32_t b;
  bool fold;
  if constexpr (kFolded) {
    b = owed.cycles;
    fold = b != 0;
  } else {
    // The guard found the batch far from a wrap: with cycles owed, the
    // sum is not 0 and needs no test.
    b = s.batch + owed;
    fold = owed != 0 || b != 0;
  }
  if (fold) {
    if constexpr (!kFolded) {
      s.batch = 0;
      s.batch_limit = 0;
    }
    s.cycle += b;
    if (psx_sched_deadline_reached(s.cycle)) [[unlikely]] return rec_unit_end_events(ctx, target);
  }
  // The refusal's common case; everything else is the service point's.
  // With the idle skip on, a check after a store or an I/O access, its
  // common turn, stays here too.
  const uint32_t unusual = calm & kRecCalmQuiet ? 0u : psx_irq_unusual_plain(ctx);
  bool plain = unusual == 0;
  if (calm & kRecCalmStored) {
    psx_idle_skip_watch_after_store();
  } else {
    plain = plain && !psx_idle_skip_wants_check();
  }
  if (plain && --psx_irq_words.quiet_left >= 0) [[likely]] return true;
  return rec_unit_end_check(ctx, target, unusual, plain);
}

// The same, `calm` then saying whether this block end was quiet, with no
// store since.
template <typename Owed>
REC_INLINE bool rec_unit_end_plain(GuestContext* ctx, Owed owed, uint32_t target, RecCalm& calm) {
  const bool quiet = rec_unit_end_quiet(ctx, owed, target, calm);
  calm = quiet ? kRecCalmQuiet : 0;
  return quiet;
}

// The same for a block end that leaves the function for `target`; true
// when quiet.
template <typename Owed>
REC_INLINE bool rec_unit_end_plain_exit(GuestContext* ctx, Owed owed, uint32_t target, RecCalm calm) {
  const bool quiet = rec_unit_end_quiet(ctx, owed, target, calm);
  ctx->pc = target;
  return quiet;
}

// The frame of a translated function as the generated code writes it: its
// locals (each body uses those it needs), the generated-code depth, the resume
// switch on the context pc (cleared) with its REC_CASEs, and the common
// exit at rec_exit and, after a quiet block end, at rec_quiet. A shared
// body leaves the depth to its entry wrappers: REC_BODY_LOCALS and
// REC_BODY_LEAVE.
#define REC_BODY_LOCALS              \
  uint32_t* const r = ctx->gpr;      \
  [[maybe_unused]] RecCalm calm = 0;  \
  [[maybe_unused]] uint32_t turns = 0; \
  [[maybe_unused]] uint32_t span_page = 0; \
  [[maybe_unused]] uintptr_t range_at = 0; \
  [[maybe_unused]] bool taken;       \
  [[maybe_unused]] uint32_t gi;      \
  [[maybe_unused]] uint32_t target;  \
  [[maybe_unused]] bool clean;       \
  [[maybe_unused]] uint8_t* span = nullptr
#define REC_ENTER  \
  REC_BODY_LOCALS; \
  ++psx_scheduler.unit_depth
#define REC_RESUME                \
  if (const uint32_t k = ctx->pc) \
    if (ctx->pc = 0, true)        \
      switch (k)
#define REC_LEAVE             \
  rec_exit:                   \
  rec_unit_leave();           \
  return;                     \
  rec_quiet:                  \
  rec_unit_leave_quiet()
#define REC_BODY_LEAVE \
  rec_exit:            \
  rec_quiet:           \
  return

// A resume case of a function's switch: the block at label L_<pc>.
#define REC_CASE(pc) \
  case 0x##pc:       \
    goto L_##pc

// Block ends as the generated code writes them, for the block at label
// L_<pc> of the same function at the address <pc>: the block end of the
// general code, or of a fast path with `owed` cycles not yet in the batch,
// then the jump to that block; REC_INTO goes on into its fast path past its
// guard when the block end was quiet (a third argument `true`: the block's
// own stores left in the sink what that path's first commit stores there).
// REC_EXIT and REC_EXIT_PLAIN leave the function for `target`.
#define REC_END(pc)         \
  do {                      \
    rec_unit_end(ctx, 0x##pc); \
    goto L_##pc;            \
  } while (0)
#define REC_END_PLAIN(owed, pc)                     \
  do {                                              \
    rec_unit_end_plain(ctx, owed, 0x##pc, calm);    \
    goto L_##pc;                                    \
  } while (0)
#define REC_INTO(owed, pc, ...)                                                 \
  do {                                                                          \
    if (rec_unit_end_into<__VA_ARGS__>(ctx, owed, 0x##pc, calm)) goto F_##pc; \
    goto L_##pc;                                                                \
  } while (0)
#define REC_EXIT(target)            \
  do {                              \
    rec_unit_end_exit(ctx, target); \
    goto rec_exit;                  \
  } while (0)
#define REC_EXIT_PLAIN(owed, target)                                  \
  do {                                                                \
    if (rec_unit_end_plain_exit(ctx, owed, target, calm)) goto rec_quiet; \
    goto rec_exit;                                                    \
  } while (0)

// A call of `target`, a function of the module, from a fast path whose
// return lands at label L_<ret> of the same function: the block end, then
// the call made quietly when the dispatch loop would only pass it on, and
// its return continued at that label when the loop would only pass that on
// too; otherwise the function leaves as REC_EXIT_PLAIN does.
#define REC_CALL(owed, target, ret)                                            \
  do {                                                                         \
    if (!rec_unit_end_plain_exit(ctx, owed, target, calm)) goto rec_exit;      \
    if (psx_exec_quiet.open)                                                   \
      if (const int32_t quiet = psx_exec_quiet_call(ctx, target, 0x##ret)) {   \
        if (quiet == kRecQuietBack) goto L_##ret;                              \
        return;                                                                \
      }                                                                        \
    goto rec_quiet;                                                            \
  } while (0)

// The sink window takes the latency the block started with: the first
// commit of a fast path, where nothing is pending, made by its guard.
REC_INLINE void rec_unit_sink_latency(GuestContext* ctx) {
  ctx->load_delay[kLoadNoTarget] = uint8_t(ctx->load_latency);
}

// A fast path that runs on into the next block's fast path, at label
// F_<pc>, without a block end between: past its guard, with that path's
// first commit store.
#define REC_ON(pc)                \
  do {                            \
    rec_unit_sink_latency(ctx);   \
    goto F_##pc;                  \
  } while (0)

// A block end that goes on into the next block's fast path past its guard
// when quiet, with that path's first commit store, unless `kSinkHeld` says
// that the block's own stores left the latency in the sink already.
template <bool kSinkHeld = false, typename Owed>
REC_INLINE bool rec_unit_end_into(GuestContext* ctx, Owed owed, uint32_t target, RecCalm& calm) {
  if (!rec_unit_end_plain(ctx, owed, target, calm)) return false;
  if constexpr (!kSinkHeld) rec_unit_sink_latency(ctx);
  return true;
}

// The block ends of the runs of a block that loops on itself and repeats
// alone (it stores nothing, loads only from RAM and reads no register that it
// writes), after a quiet block end of `cycles` owed: each next run does
// exactly what the last did and its block end is quiet while the counter
// stays below the deadline and a quiet refusal is left, so those runs are
// counted at once, and the run that reaches either is made. The idle skip
// sees every check when on.
[[gnu::noinline]] inline void rec_unit_spin(uint32_t cycles) {
  EventScheduler& s = psx_scheduler;
  if (psx_idle_skip_watch.on) return;
  // The quiet block end left the counter below the deadline.
  const uint64_t runs = (s.deadline - s.cycle - 1) / cycles;
  const uint32_t left = uint32_t(psx_irq_words.quiet_left);
  const uint32_t k = runs < left ? uint32_t(runs) : left;
  s.cycle += uint64_t(k) * cycles;
  psx_irq_words.quiet_left -= int32_t(k);
}

// rec_unit_end_into for the block end that such a block makes to itself.
REC_INLINE bool rec_unit_end_spin(GuestContext* ctx, uint32_t cycles, uint32_t target, RecCalm& calm) {
  if (!rec_unit_end_into(ctx, cycles, target, calm)) return false;
  rec_unit_spin(cycles);
  return true;
}

// The turns of a block that loops on itself that are sure to end quiet, after
// a quiet block end of that block: none of them reaches the deadline (not at
// its byte loads either) or uses up the quiet refusals, and the idle skip
// wants none of their checks (a block that stores makes only checks after a
// store). Charging, the scoreboard and the guard's state are the same at the
// start of each, so those turns leave out the tests and marks whose outcome
// is known: their charges go straight to the counter and their block ends
// count the refusal. Every word stays exact, so any way out of a turn needs
// nothing settled.
[[gnu::noinline]] inline uint32_t rec_unit_quiet_turns(uint32_t turn_cycles, bool stores) {
  const EventScheduler& s = psx_scheduler;
  if ((!stores && psx_idle_skip_watch.on) || turn_cycles == 0 || s.cycle >= s.deadline) return 0;
  const uint64_t runs = (s.deadline - s.cycle - 1) / turn_cycles;
  const uint32_t left = uint32_t(psx_irq_words.quiet_left);
  return runs < left ? uint32_t(runs) : left;
}

// rec_unit_end_into for the block end that such a block makes to itself in
// a turn not known quiet, `turn_cycles` the cycles of one turn: the whole
// block end, which counts the next quiet turns into `turns` when it is
// quiet. Those turns run apart from the others, with the guest registers
// held in host locals, and make their own block ends (rec_unit_turn_end).
// With `page` kept, the quiet turns are only those that find its group in
// one clean page; with `range` kept, there are none unless its bytes are
// all clean, and `range_at` then finds them.
// With `ahead`, the turns counted are charged at once, and the block ends
// that leave them know that they follow a store.
template <bool kSinkHeld, typename Owed>
REC_INLINE bool rec_unit_end_turn(GuestContext* ctx, Owed owed, uint32_t target, RecCalm& calm, uint32_t& turns,
                                  uint32_t turn_cycles, bool stores, RecPageTurns page = {}, RecTurnCost ahead = {},
                                  RecStoreRange range = {}, uintptr_t& range_at = rec_unit_no_range_at) {
  if (!rec_unit_end_into<kSinkHeld>(ctx, owed, target, calm)) return false;
  turns = rec_unit_quiet_turns(turn_cycles, stores);
  if (page.kept && turns) turns = rec_unit_page_turns(turns, page);
  if (range.kept && turns && !(range_at = rec_unit_range_at(range))) turns = 0;
  if (ahead.ahead) {
    rec_unit_turns_ahead(turns, ahead);
    // Such a turn reaches a block end only after its stores; its other ways
    // out go to the general code, which reads no calm.
    if (turns && ahead.stores) calm |= kRecCalmStored;
  }
  return true;
}

// The guest registers `kN` that the quiet turns of such a block hold in host
// locals, written back to the context (`r`) at a way out of those turns. Out
// of line, so that the compiler builds nothing for these stores inside a turn.
template <uint32_t... kN, typename... V>
[[gnu::noinline]] void rec_unit_put(uint32_t* r, V... v) {
  ((r[kN] = v), ...);
}

// The block end of a turn known quiet whose charges did not go ahead, `owed`
// cycles owed (the batch is empty at a turn's start): true while turns known
// quiet are left. The sink kept the latency that the turn before left in it:
// such a turn stores nothing into the scoreboard. With its charges ahead the
// block end is the count alone.
REC_INLINE bool rec_unit_turn_end(uint32_t& turns, uint32_t owed) {
  psx_scheduler.cycle += owed;
  --psx_irq_words.quiet_left;
  return --turns != 0;
}

// A byte load's charges on the fast path, charging plain, as the runtime's
// load charge makes them: the batch and `owed` cycles (the step's and the
// bus time among them) fold into the counter at once; the guard found no
// extra poll cycles. True when events fell due: rec_unit_load_late then
// runs them and makes the load, and the general code goes on after it.
REC_INLINE bool rec_unit_load_due(uint32_t owed) {
  EventScheduler& s = psx_scheduler;
  s.cycle += s.batch + owed;
  s.batch = 0;
  s.batch_limit = 0;
  return psx_sched_deadline_reached(s.cycle);
}

// In a turn known quiet of a block that loops on itself, unless they went
// ahead: the charges go straight to the counter, whose batch is empty.
REC_INLINE void rec_unit_turn_charge(uint32_t owed) { psx_scheduler.cycle += owed; }

// The rest of a byte load (`kOp`, its word) whose charge found events due:
// they run, then the read, the register and the hook, as the runtime's byte
// load makes them.
template <uint32_t kOp>
[[gnu::cold, gnu::noinline]] void rec_unit_load_late(GuestContext* ctx, uint32_t word, uint32_t address) {
  psx_sched_run_events();
  const uint32_t b = rec_unit_ram8(address);
  const uint32_t v = kOp == 0x20 ? uint32_t(int32_t(int8_t(b))) : b;
  const uint32_t rt = (word >> 16) & 31;
  if (rt == 0) return;
  ctx->gpr[rt] = v;
  pgxp_cpu_load(ctx, word, address, v);
}

// After an I/O access of a fast path (the general code's own timed load or
// store, which may run events and change device and interrupt state): the
// words the block's guard found still hold. Events and devices could change
// any of them. Nothing since is known quiet.
template <bool kLoads, bool kStores>
[[gnu::noinline]] bool rec_unit_io_kept(const GuestContext* ctx) {
  return rec_unit_plain() && rec_unit_fast_roads<kLoads, kStores>(ctx);
}

// What an I/O load of a fast path leaves once its register is written (below).
template <bool kLoads, bool kStores>
REC_INLINE bool rec_unit_io_load_left(GuestContext* ctx, uint32_t latency, RecCalm& calm) {
  calm &= ~kRecCalmQuiet;
  return ctx->load_latency == latency && rec_unit_io_kept<kLoads, kStores>(ctx);
}

// An I/O load of a fast path (`kWord`), the context brought up to date
// before it: the general code's load with its step, bus time and event
// point. True when the fast path may go on: the load left the latency
// `latency` that translation expects of its port, and the guard's words hold.
template <uint32_t kWord, bool kLoads, bool kStores>
REC_INLINE bool rec_unit_io_load(GuestContext* ctx, uint32_t address, uint32_t latency, RecCalm& calm) {
  rec_unit_load<(kWord >> 26)>(ctx, kWord, address);
  return rec_unit_io_load_left<kLoads, kStores>(ctx, latency, calm);
}

// The same for a word load that translation found to read GPUREAD: while
// the address is still the port's at run time, straight to the port's timed
// read from the load's one base register, with no RAM test and no decode of
// the word; any other address takes rec_unit_io_load's road.
template <uint32_t kWord, bool kLoads, bool kStores>
REC_INLINE bool rec_unit_gpuread_load(GuestContext* ctx, uint32_t address, uint32_t latency, RecCalm& calm) {
  static_assert(kWord >> 26 == 0x23, "a word load");
  if (!psx_mem_read_is_gpuread(address)) [[unlikely]] {
    return rec_unit_io_load<kWord, kLoads, kStores>(ctx, address, latency, calm);
  }
  const uint32_t v = psx_mem_read32_gpuread_timed(ctx, (kWord >> 16) & 31, (kWord >> 21) & 31);
  rec_unit_load_write(ctx, kWord, address, v);
  return rec_unit_io_load_left<kLoads, kStores>(ctx, latency, calm);
}

// The same for a halfword load that translation found to read the register
// `kPort` of the device window (pads' and serial status polls): while the
// address is still the port's at run time, straight to the port's timed
// read with its cell's reader and its wait known, from the load's one base
// register; any other address takes rec_unit_io_load's road.
template <uint32_t kWord, uint32_t kPort, bool kLoads, bool kStores>
REC_INLINE bool rec_unit_port_load(GuestContext* ctx, uint32_t address, RecCalm& calm) {
  constexpr uint32_t kOp = kWord >> 26;
  static_assert(kOp == 0x21 || kOp == 0x25, "a halfword load");
  static_assert(device_io_halfword(kPort), "a halfword of the device window");
  constexpr uint32_t kLatency = psx_io_load_latency(kPort, 2);
  if (!psx_mem_read_is_port(address, kPort)) [[unlikely]] {
    return rec_unit_io_load<kWord, kLoads, kStores>(ctx, address, kLatency, calm);
  }
  const uint32_t h = psx_mem_read16_port_timed(ctx, psx_io_read16_cell_reader(kPort), kPort,
                                               psx_io_wait_cycles(kPort, 2), (kWord >> 16) & 31, (kWord >> 21) & 31);
  rec_unit_load_write(ctx, kWord, address, kOp == 0x21 ? uint32_t(int32_t(int16_t(h))) : h & 0xFFFFu);
  return rec_unit_io_load_left<kLoads, kStores>(ctx, kLatency, calm);
}

// The same for an I/O store at `pc`, its step made and the context brought
// up to date before it.
template <uint32_t kWord, bool kLoads, bool kStores>
REC_INLINE bool rec_unit_io_store(GuestContext* ctx, uint32_t pc, uint32_t address, RecCalm& calm) {
  rec_unit_store<(kWord >> 26)>(ctx, kWord, pc, address);
  calm &= ~kRecCalmQuiet;
  return rec_unit_io_kept<kLoads, kStores>(ctx);
}

// The I/O accesses as the generated code writes them, the guard's kinds
// of words (`loads`, `stores`) after the access's word.
#define REC_IO_LOAD(word, loads, stores, address, latency) \
  rec_unit_io_load<word, loads, stores>(ctx, address, latency, calm)
#define REC_GPUREAD_LOAD(word, loads, stores, address, latency) \
  rec_unit_gpuread_load<word, loads, stores>(ctx, address, latency, calm)
// `port` the register's offset in the device window.
#define REC_PORT_LOAD(word, loads, stores, address, port) \
  rec_unit_port_load<word, kDeviceIoBase + port, loads, stores>(ctx, address, calm)
#define REC_IO_STORE(word, loads, stores, pc, address) rec_unit_io_store<word, loads, stores>(ctx, pc, address, calm)

// Whether every line a fast path fetches is cached: then none of its fetches
// costs anything. Expected to hold.
template <typename... Pc>
REC_INLINE bool rec_unit_lines_cached(Pc... pc) {
  return __builtin_expect((rec_unit_fetch_cached(pc) && ...), 1);
}

// A block's guard: the state above, and then every line `pc` names cached
// when the block has no other way past its guard; then the fast path's first
// commit store. The block ends ahead make the service point's full test (see
// `calm` above).
template <typename... Pc>
REC_INLINE bool rec_unit_fast_block(GuestContext* ctx, bool loads, bool stores, RecCalm& calm, Pc... pc) {
  calm = 0;
  if (!__builtin_expect(rec_unit_fast_block(ctx, loads, stores) && rec_unit_lines_cached(pc...), 1)) return false;
  rec_unit_sink_latency(ctx);
  return true;
}

// A fast path's guard and its line tests as the generated code writes
// them: either failing goes to `label`, the block's general code.
#define REC_FAST(label, loads, stores, ...) \
  if (!rec_unit_fast_block(ctx, loads, stores, calm __VA_OPT__(, ) __VA_ARGS__)) goto label
#define REC_LINES(label, ...) \
  if (!rec_unit_lines_cached(__VA_ARGS__)) goto label

// ---- Guarded kernel ranges ----

// Whether the words of a patchable range still hold what was translated.
inline bool rec_unit_range_intact(GuestContext* ctx, uint32_t start, const uint32_t* words, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (ctx->read32(start + i * 4) != words[i]) return false;
  }
  return true;
}

// ---- Division ----

REC_INLINE void rec_unit_div(GuestContext* ctx, uint32_t a, uint32_t b) {
  const int32_t n = int32_t(a), d = int32_t(b);
  if (d == 0) {
    ctx->lo = n >= 0 ? 0xFFFFFFFFu : 1u;
    ctx->hi = a;
  } else if (a == 0x80000000u && b == 0xFFFFFFFFu) {
    ctx->lo = 0x80000000u;
    ctx->hi = 0;
  } else {
    ctx->lo = uint32_t(n / d);
    ctx->hi = uint32_t(n % d);
  }
}

REC_INLINE void rec_unit_divu(GuestContext* ctx, uint32_t a, uint32_t b) {
  if (b == 0) {
    ctx->lo = 0xFFFFFFFFu;
    ctx->hi = a;
  } else {
    ctx->lo = a / b;
    ctx->hi = a % b;
  }
}

// A multiplication or division of the general code (`kFunct`) from its word
// and operands: HI and LO, the unit's busy time and the precision hook.
template <uint32_t kFunct>
REC_INLINE void rec_unit_muldiv(GuestContext* ctx, uint32_t word, uint32_t a, uint32_t b) {
  if constexpr (kFunct == 0x18 || kFunct == 0x19) {
    const uint64_t p = kFunct == 0x18 ? uint64_t(int64_t(int32_t(a)) * int64_t(int32_t(b))) : uint64_t(a) * uint64_t(b);
    ctx->hi = uint32_t(p >> 32);
    ctx->lo = uint32_t(p);
    psx_cpu_muldiv_begin(ctx, uint32_t(kFunct == 0x18 ? psx_cpu_mult_latency(int32_t(a)) : psx_cpu_multu_latency(a)));
  } else {
    if constexpr (kFunct == 0x1A) rec_unit_div(ctx, a, b);
    if constexpr (kFunct == 0x1B) rec_unit_divu(ctx, a, b);
    psx_cpu_muldiv_begin(ctx, kDivLatency);
  }
  pgxp_cpu_muldiv(ctx, word, ctx->hi, ctx->lo, a, b);
}

// MFHI and MFLO from their word: the read waits for the unit; the
// destination and the hook unless it is r0.
REC_INLINE void rec_unit_from_hilo(GuestContext* ctx, uint32_t word) {
  const uint32_t rd = (word >> 11) & 31;
  const uint32_t v = (word & 0x3F) == 0x10 ? ctx->hi : ctx->lo;
  if (rd) ctx->gpr[rd] = v;
  psx_cpu_muldiv_wait(ctx);
  if (rd) pgxp_cpu_alu(ctx, word, v, v, 0);
}

// MTHI and MTLO from their word and the source register's value.
REC_INLINE void rec_unit_to_hilo(GuestContext* ctx, uint32_t word, uint32_t v) {
  ((word & 0x3F) == 0x11 ? ctx->hi : ctx->lo) = v;
  pgxp_cpu_alu(ctx, word, v, v, 0);
}

// ---- Exceptions raised inline ----

// A word that is not an instruction: exception code 10 with the mode stack pushed.
inline void rec_unit_reserved(GuestContext* ctx, uint32_t pc) {
  ctx->cop0[kCop0Cause] = (ctx->cop0[kCop0Cause] & 0x7FFFFF83u) | 0x28u;
  const uint32_t sr = ctx->cop0[kCop0Sr];
  ctx->cop0[kCop0Sr] = (sr & ~0x3Fu) | ((sr & 0x0Fu) << 2);
  ctx->cop0[kCop0Epc] = pc;
  ctx->pc = (sr & kSrBev) ? 0xBFC00180u : 0x80000080u;
}

#undef REC_INLINE

}  // namespace
