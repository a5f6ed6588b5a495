// One interpreted instruction: the load-delay slot, the executed-word capture,
// the instruction cache, the scoreboard step and the MIPS I operations.
#include <algorithm>
#include <array>
#include <type_traits>
#include <utility>

#include "core/exec/drawdist.h"
#include "core/exec/interp_internal.h"
#include "core/exec/interp_precision.h"
#include "core/exec/ws_site_filter.h"
#include "core/hooks/recompiled.h"
#include "core/hooks/widescreen.h"
#include "core/mem/mem.h"
#include "core/mem/ram_store.h"
#include "core/mem/timed_read.h"
#include "core/pgxp/pgxp.h"
#include "core/run/run.h"
#include "core/timing/timing.h"

const char* const kInterpRefusedPrimary = "primary opcode";
const char* const kInterpRefusedRegimm = "REGIMM rt";
const char* const kInterpRefusedCop0 = "COP0 op";
const char* const kInterpRefusedCop2 = "COP2 op";
const char* const kInterpRefusedDelaySlot = "control-transfer in delay slot";

namespace {

constexpr uint32_t kKernelAreaEnd = 0x10000;

inline bool is_control_transfer(uint32_t word) {
  uint32_t op = word >> 26;
  if (op == 0) return (word & 0x3E) == 0x08;  // JR, JALR
  return op >= 1 && op <= 7;
}

// The instruction cache: -1 until the switch is known, then 0 off or 1 on.
int icache_mode = -1;
const uint32_t* const icache_tags = psx_icache_tags();

inline void icache_fetch(GuestContext* ctx, uint32_t pc) {
  if (icache_tags[(pc & 0xFFC) >> 2] == pc) return;  // a hit costs nothing
  if (icache_mode == 0 || psx_recorder_replaying) return;
  psx_icache_fetch(ctx, pc);
  if (icache_mode < 0) icache_mode = psx_icache_enabled();
}

// An empty entry i holds an address whose bits 2..11 are not i.
constexpr uint32_t not_ready(uint32_t i) { return (i ^ 1) << 2; }

// Overlay capture reads which RAM words ever ran here. Only the first
// execution of a word writes, and only for a word-aligned pc.
[[gnu::noinline]] void capture_first_execution(uint32_t pc, uint32_t phys) {
  if (pc & 3) return;
  psx_capture.executed[phys >> 7] |= 1u << ((phys >> 2) & 31);
  psx_capture.executed_pages[phys >> 17] |= 1u << ((phys >> 12) & 31);
}

inline bool captured(uint32_t pc) {
  uint32_t phys = pc & 0x1FFFFFFF;
  return phys >= psx_memory_map.ram_size || (psx_capture.executed[phys >> 7] & (1u << ((phys >> 2) & 31)));
}

inline void capture_executed(uint32_t pc) {
  if (!captured(pc)) capture_first_execution(pc, pc & 0x1FFFFFFF);
}

// The step of a delay slot: 0 when the slot ran to its end, else 1 (a
// control transfer refused there, or the slot's own result).
[[gnu::always_inline]] inline int32_t step_delay_slot(GuestContext* ctx, uint32_t slot_pc, uint32_t word,
                                                      const DelaySlot* slot);
// Whether the slot's word runs straight from its entry: nothing before it,
// the entry ready and holding the word, and no transfer to refuse.
[[gnu::always_inline]] inline bool slot_runs_straight(uint32_t slot_pc, uint32_t word);

// Runs the delay slot of the branch at pc. 0: the branch goes on with its
// transfer. Non-zero: the slot was refused or raised an exception, and the
// context pc already says where execution goes.
[[gnu::always_inline]] inline int32_t run_delay_slot(GuestContext* ctx, uint32_t pc, uint32_t continue_pc) {
  const uint32_t slot_pc = pc + 4;
  const DelaySlot slot{pc, continue_pc};
  return step_delay_slot(ctx, slot_pc, psx_interp_fetch_word(slot_pc), &slot);
}

[[gnu::noinline]] int32_t refuse_delay_slot(uint32_t slot_pc, uint32_t word) {
  interp_refuse(slot_pc, word, kInterpRefusedDelaySlot);
  return 1;
}

inline uint32_t load_left(uint32_t reg, uint32_t word, uint32_t shift) {
  return (reg & (0x00FFFFFFu >> shift)) | (word << (24 - shift));
}
inline uint32_t load_right(uint32_t reg, uint32_t word, uint32_t shift) {
  return (reg & (0xFFFFFF00u << (24 - shift))) | (word >> shift);
}
inline uint32_t store_left(uint32_t memory, uint32_t reg, uint32_t shift) {
  return (memory & (0xFFFFFF00u << shift)) | (reg >> (24 - shift));
}
inline uint32_t store_right(uint32_t memory, uint32_t reg, uint32_t shift) {
  return (memory & (0x00FFFFFFu >> (24 - shift))) | (reg << shift);
}

// Kernel and BIOS code relies on the load delay slot: a loaded value that
// changes its register lands only before the second instruction after the
// load. Elsewhere loads take effect at once.
inline bool load_is_delayed(uint32_t pc) {
  uint32_t phys = pc & 0x1FFFFFFF;
  return phys < kKernelAreaEnd || phys - kBiosRomBase < kBiosRomBytes;
}

// Returns the step's result, so that a load can end with it.
[[gnu::noinline]] int32_t delay_load(GuestContext* ctx, uint32_t rt, uint32_t value) {
  InterpPendingLoad& pending = psx_interp_pending_load;
  if (pending.pending && pending.reg != int32_t(rt)) psx_interp_pending_load_commit(ctx);
  pending = {int32_t(rt), int32_t(value), 0, 1};
  psx_interp_set_before_work(kBeforePendingLoad, true);
  return 0;
}

inline int32_t set_loaded(GuestContext* ctx, uint32_t pc, uint32_t rt, uint32_t value) {
  if (rt == 0) return 0;
  if (value != ctx->gpr[rt] && load_is_delayed(pc)) [[unlikely]] return delay_load(ctx, rt, value);
  ctx->gpr[rt] = value;
  return 0;
}

template <uint32_t kOp>
[[gnu::noinline]] int32_t delay_load_tracked(GuestContext* ctx, uint32_t rt, uint32_t value, uint32_t address) {
  delay_load(ctx, rt, value);
  return interp_track_load<kOp>(ctx, rt, address);
}

// set_loaded of a tracking run: the load's precision hook follows, both
// ways as a tail call.
template <uint32_t kOp>
inline int32_t set_loaded_tracked(GuestContext* ctx, uint32_t pc, uint32_t rt, uint32_t value, uint32_t address) {
  if (rt == 0) return 0;
  if (value != ctx->gpr[rt] && load_is_delayed(pc)) [[unlikely]] {
    return delay_load_tracked<kOp>(ctx, rt, value, address);
  }
  ctx->gpr[rt] = value;
  return interp_track_load<kOp>(ctx, rt, address);
}

template <uint32_t kOp, bool kTracked>
inline int32_t finish_load(GuestContext* ctx, uint32_t pc, uint32_t rt, uint32_t value, uint32_t address) {
  if constexpr (kTracked) return set_loaded_tracked<kOp>(ctx, pc, rt, value, address);
  return set_loaded(ctx, pc, rt, value);
}

// finish_load for a pc known to lie outside the kernel area and the BIOS and
// a target other than r0: the value lands at once.
template <uint32_t kOp, bool kTracked>
inline int32_t finish_prompt_load(GuestContext* ctx, uint32_t rt, uint32_t value, uint32_t address) {
  ctx->gpr[rt] = value;
  if constexpr (kTracked) return interp_track_load<kOp>(ctx, rt, address);
  return 0;
}

// ---- Operations ----
//
// The step decodes the word once, into an index over the primary opcodes and
// the SPECIAL functions, and calls that index's operation, which decodes only
// the fields it uses. Register-only ALU operations run in the operation
// itself; every other operation is a handler of its own, reached by a tail
// call. Each handler makes its scoreboard step (a load's timed read
// makes it) and never leaves a value in r0.

inline uint32_t field_rs(uint32_t word) { return (word >> 21) & 31; }
inline uint32_t field_rt(uint32_t word) { return (word >> 16) & 31; }
inline uint32_t field_rd(uint32_t word) { return (word >> 11) & 31; }
inline uint32_t field_simm(uint32_t word) { return uint32_t(int32_t(int16_t(word))); }
inline uint32_t jump_target(uint32_t pc, uint32_t word) { return ((pc + 4) & 0xF0000000) | ((word & 0x3FFFFFF) << 2); }

struct DecodedWord;
// The step's arguments in their registers, then the decoded word and the
// delay slot being run (null outside one).
using Operation = int32_t (*)(GuestContext*, uint32_t pc, uint32_t word, uint32_t* next_pc, const DecodedWord&,
                              const DelaySlot*);
// A register-only ALU operation run as a delay slot: the operation, the
// slot's count and the branch's transfer to `destination`; the step's
// result, 1. Such an operation raises nothing and always completes, so the
// branch reaches it by a tail call and keeps no frame for the slot.
using SlotOperation = int32_t (*)(GuestContext*, uint32_t destination, uint32_t word, const DecodedWord&);

// A word decoded once: its operation, its register fields and their
// scoreboard windows. Each instruction-cache entry keeps the last word
// decoded there and whether it was decoded for a pc whose loads are delayed
// (the operation of a load depends on it); a different word or region at
// that entry is decoded anew. Beside it the entry holds its ready word, in
// the same cache line: a ready entry was decoded for its ready pc.
// 32 bytes, so that an entry's offset is (pc & 0xFFC) scaled by 8.
struct alignas(32) DecodedWord {
  uint32_t word;
  uint32_t ready_pc;
  Operation operation;
  uint8_t rs, rt, rd;
  uint8_t window_rs, window_rt, window_rd;
  bool delays_loads;
  bool transfer;  // a control transfer, refused in a delay slot
  SlotOperation slot_operation;  // null for any other operation
};
static_assert(sizeof(DecodedWord) == 32);

// The decoded words, one per instruction-cache word.
extern std::array<DecodedWord, kICacheWords> decoded_words;

// The entry of pc's word in `words`: (pc & 0xFFC) / 4 entries of 32 bytes
// in, one masking and a scaled index.
template <class Entry>
inline Entry& entry_at(Entry* words, uint32_t pc) {
  using Byte = std::conditional_t<std::is_const_v<Entry>, const char, char>;
  return *reinterpret_cast<Entry*>(reinterpret_cast<Byte*>(words) + (pc & 0xFFC) * 8);
}
inline DecodedWord& decoded_at(uint32_t pc) { return entry_at(decoded_words.data(), pc); }

// The table the step asks whether pc's word is ready: the decoded words while
// no work is due before an instruction, else one whose entries are never
// ready. The step's one lookup then also tells it whether such work is due.
extern const DecodedWord* ready_words;
inline const DecodedWord& ready_at(uint32_t pc) { return entry_at(ready_words, pc); }

// The slot's entry when its word is a RAM word, ready there and with a slot
// form; else null. *word is the slot's word.
[[gnu::always_inline]] inline const DecodedWord* slot_form_at(uint32_t slot_pc, uint32_t* word) {
  const uint32_t phys = slot_pc & 0x1FFFFFFC;
  if (phys >= kRamStoreBytes) [[unlikely]] return nullptr;
  *word = psx_interp_fetch_ram_word(phys);
  const DecodedWord& decoded = ready_at(slot_pc);
  if (decoded.ready_pc != slot_pc || decoded.word != *word || !decoded.slot_operation) [[unlikely]] return nullptr;
  return &decoded;
}

// The delay slot, then the transfer, for a slot whose word is not a ready,
// decoded RAM word: its step inline as in JAL and JALR.
[[gnu::noinline]] int32_t branch_through_full_slot(GuestContext* ctx, uint32_t pc, uint32_t destination) {
  if (run_delay_slot(ctx, pc, destination)) return 1;
  ctx->pc = destination;
  return 1;
}

// The delay slot, then the transfer, for a slot with no slot form: one
// out-of-line copy the branches share. A ready RAM slot word runs straight
// from its entry; the context and the destination are read back from the
// frame the slot needs anyway, after a barrier, so that no register is saved
// to keep them across the slot's call.
[[gnu::noinline]] int32_t branch_through_slot_step(GuestContext* ctx, uint32_t pc, uint32_t destination) {
  const uint32_t slot_pc = pc + 4;
  const uint32_t phys = slot_pc & 0x1FFFFFFC;
  if (phys >= kRamStoreBytes) [[unlikely]] return branch_through_full_slot(ctx, pc, destination);
  const uint32_t word = psx_interp_fetch_ram_word(phys);
  const DecodedWord& decoded = ready_at(slot_pc);
  if (!slot_runs_straight(slot_pc, word)) [[unlikely]] return branch_through_full_slot(ctx, pc, destination);
  struct Frame {
    DelaySlot slot;
    GuestContext* ctx;
  } frame{{pc, destination}, ctx};
  uint32_t next = slot_pc + 4;
  const int32_t result = decoded.operation(ctx, slot_pc, word, &next, decoded, &frame.slot);
  ++psx_exec_stats.dirty_ram_insns;
  asm volatile("" ::: "memory");
  if (result == 0) frame.ctx->pc = frame.slot.continue_pc;
  return 1;
}

// The delay slot, then the transfer: a ready RAM slot word with a slot form
// ends the branch by itself, in the branch's own handler.
[[gnu::always_inline]] inline int32_t branch(GuestContext* ctx, uint32_t pc, uint32_t destination) {
  uint32_t word;
  if (const DecodedWord* slot = slot_form_at(pc + 4, &word)) [[likely]] {
    return slot->slot_operation(ctx, destination, word, *slot);
  }
  return branch_through_slot_step(ctx, pc, destination);
}

// What a handler does after its scoreboard step, from the handler's arguments.
using HandlerRest = int32_t (*)(GuestContext*, uint32_t pc, uint32_t word, const DecodedWord&, const DelaySlot*);

// A handler's rest behind the full charge of its cycle, in a cold copy of
// its own.
template <HandlerRest kRest>
[[gnu::noinline, gnu::cold]] int32_t charged_rest(GuestContext* ctx, uint32_t pc, uint32_t word,
                                                  const DecodedWord& decoded, const DelaySlot* slot) {
  psx_sched_charge_one_full();
  return kRest(ctx, pc, word, decoded, slot);
}

// A handler's scoreboard step, then its rest. The cycle's charge only grows
// the batch inline, or else the cold copy makes it, so that the handler's
// common path makes no call and keeps no registers across one.
template <HandlerRest kRest, class... Registers>
[[gnu::always_inline]] inline int32_t scoreboard_then(GuestContext* ctx, uint32_t pc, uint32_t word,
                                                      const DecodedWord& decoded, const DelaySlot* slot,
                                                      Registers... registers) {
  if (scoreboard_windows(ctx, registers...) && !psx_sched_try_charge_one()) [[unlikely]] {
    return charged_rest<kRest>(ctx, pc, word, decoded, slot);
  }
  return kRest(ctx, pc, word, decoded, slot);
}

[[gnu::always_inline]] inline int32_t jr_rest(GuestContext* ctx, uint32_t pc, uint32_t, const DecodedWord& decoded,
                                              const DelaySlot*) {
  uint32_t target = ctx->gpr[decoded.rs];
  if (target & 3) return interp_address_error(ctx, pc, target, kExcAddressLoad, nullptr);
  return branch(ctx, pc, target);
}

int32_t op_jr(GuestContext* ctx, uint32_t pc, uint32_t word, uint32_t*, const DecodedWord& decoded,
              const DelaySlot* slot) {
  return scoreboard_then<&jr_rest>(ctx, pc, word, decoded, slot, uint32_t(decoded.window_rs),
                                   uint32_t(decoded.window_rd));
}

int32_t op_jalr(GuestContext* ctx, uint32_t pc, uint32_t word, 
                uint32_t* next_pc, const DecodedWord&, const DelaySlot*) {
  const uint32_t rd = field_rd(word);
  scoreboard(ctx, window_of(field_rs(word)), window_of(rd));
  uint32_t target = ctx->gpr[field_rs(word)];
  if (target & 3) return interp_address_error(ctx, pc, target, kExcAddressLoad, nullptr);
  if (rd != 0) ctx->gpr[rd] = pc + 8;
  if (run_delay_slot(ctx, pc, target)) return 1;
  if (rd == 31) return interp_call(ctx, pc, target, false, next_pc);
  return interp_jalr_plain(ctx, pc, target);
}

[[gnu::noinline]] int32_t op_syscall(GuestContext* ctx, uint32_t pc, uint32_t word, const DelaySlot* slot) {
  scoreboard(ctx);
  return interp_syscall(ctx, pc, word, slot);
}

[[gnu::noinline]] int32_t op_break(GuestContext* ctx, uint32_t pc, uint32_t word, const DelaySlot* slot) {
  scoreboard(ctx);
  return interp_break(ctx, pc, word, slot);
}

// MFHI and MFLO wait for the multiply unit; MTHI and MTLO write at once.
template <bool kHi>
[[gnu::noinline]] int32_t op_move_from(GuestContext* ctx, uint32_t word) {
  const uint32_t rd = field_rd(word);
  scoreboard(ctx, window_of(rd));
  psx_cpu_muldiv_wait(ctx);
  if (rd != 0) ctx->gpr[rd] = kHi ? ctx->hi : ctx->lo;
  return 0;
}

template <bool kHi>
[[gnu::noinline]] int32_t op_move_to(GuestContext* ctx, uint32_t word) {
  const uint32_t rs = field_rs(word);
  scoreboard(ctx, window_of(rs));
  (kHi ? ctx->hi : ctx->lo) = ctx->gpr[rs];
  return 0;
}

[[gnu::noinline]] int32_t op_muldiv(GuestContext* ctx, uint32_t word) {
  const uint32_t rs = field_rs(word);
  const uint32_t rt = field_rt(word);
  scoreboard(ctx, window_of(rs), window_of(rt));
  return interp_muldiv(ctx, word & 0x3F, rs, rt);
}

[[gnu::noinline]] int32_t op_nothing(GuestContext* ctx) {
  scoreboard(ctx);
  return 0;
}

[[gnu::always_inline]] inline int32_t regimm_rest(GuestContext* ctx, uint32_t pc, uint32_t word, const DecodedWord&,
                                                  const DelaySlot*) {
  const uint32_t rs = field_rs(word);
  const uint32_t rt = field_rt(word);
  const bool links = (rt & 0x1E) == 0x10;
  if ((rt & 0x0E) != 0) {
    interp_refuse(pc, word, kInterpRefusedRegimm);
    return 1;
  }
  bool taken = (int32_t(ctx->gpr[rs]) < 0) != bool(rt & 1);  // rt bit 0: the BGEZ forms
  if (links) ctx->gpr[31] = pc + 8;                          // linking forms link either way
  return branch(ctx, pc, taken ? pc + 4 + (field_simm(word) << 2) : pc + 8);
}

int32_t op_regimm(GuestContext* ctx, uint32_t pc, uint32_t word, uint32_t*, const DecodedWord& decoded,
                  const DelaySlot* slot) {
  const uint32_t ws = window_of(field_rs(word));
  if ((field_rt(word) & 0x1E) == 0x10) return scoreboard_then<&regimm_rest>(ctx, pc, word, decoded, slot, ws, 31u);
  return scoreboard_then<&regimm_rest>(ctx, pc, word, decoded, slot, ws);
}

[[gnu::always_inline]] inline int32_t j_rest(GuestContext* ctx, uint32_t pc, uint32_t word, const DecodedWord&,
                                             const DelaySlot*) {
  return branch(ctx, pc, jump_target(pc, word));
}

int32_t op_j(GuestContext* ctx, uint32_t pc, uint32_t word, uint32_t*, const DecodedWord& decoded,
             const DelaySlot* slot) {
  return scoreboard_then<&j_rest>(ctx, pc, word, decoded, slot);
}

// JAL's delay slot, then its call.
[[gnu::noinline]] int32_t slot_then_call(GuestContext* ctx, uint32_t pc, uint32_t target, uint32_t* next_pc) {
  if (run_delay_slot(ctx, pc, target)) return 1;
  return interp_call(ctx, pc, target, true, next_pc);
}

// A call the interpreter follows, with a delay slot that has its slot form:
// the slot ends the call as it ends a branch (the call watch sees no JAL).
[[gnu::always_inline]] inline int32_t jal_rest(GuestContext* ctx, uint32_t pc, uint32_t word, uint32_t* next_pc) {
  const uint32_t target = jump_target(pc, word);
  ctx->gpr[31] = pc + 8;
  uint32_t slot_word;
  if (interp_call_followed(pc)) [[likely]] {
    if (const DecodedWord* slot = slot_form_at(pc + 4, &slot_word)) [[likely]] {
      return slot->slot_operation(ctx, target, slot_word, *slot);
    }
  }
  return slot_then_call(ctx, pc, target, next_pc);
}

int32_t op_jal(GuestContext* ctx, uint32_t pc, uint32_t word, uint32_t* next_pc, const DecodedWord&, const DelaySlot*) {
  if (scoreboard_windows(ctx, 31u) && !psx_sched_try_charge_one()) [[unlikely]] psx_sched_charge_one_full();
  return jal_rest(ctx, pc, word, next_pc);
}

// BEQ, BNE, BLEZ, BGTZ.
template <uint32_t kOp>
[[gnu::always_inline]] inline int32_t branch_rest(GuestContext* ctx, uint32_t pc, uint32_t word,
                                                  const DecodedWord& decoded, const DelaySlot*) {
  const uint32_t a = ctx->gpr[decoded.rs];
  bool taken;
  if constexpr (kOp == 0x04 || kOp == 0x05) {
    taken = (a == ctx->gpr[decoded.rt]) == (kOp == 0x04);
  } else {
    taken = (int32_t(a) <= 0) == (kOp == 0x06);
  }
  return branch(ctx, pc, taken ? pc + 4 + (field_simm(word) << 2) : pc + 8);
}

template <uint32_t kOp>
int32_t op_branch(GuestContext* ctx, uint32_t pc, uint32_t word, uint32_t*, const DecodedWord& decoded,
                  const DelaySlot* slot) {
  if constexpr (kOp == 0x04 || kOp == 0x05) {
    return scoreboard_then<&branch_rest<kOp>>(ctx, pc, word, decoded, slot, uint32_t(decoded.window_rs),
                                              uint32_t(decoded.window_rt));
  }
  return scoreboard_then<&branch_rest<kOp>>(ctx, pc, word, decoded, slot, uint32_t(decoded.window_rs));
}

[[gnu::noinline]] int32_t op_refused(GuestContext* ctx, uint32_t pc, uint32_t word) {
  scoreboard(ctx);
  interp_refuse(pc, word, kInterpRefusedPrimary);
  return 1;
}

// Integer loads: the timed read makes the scoreboard step; the base register
// is the one register a load reads. LH, LHU and LW need an aligned address.
// kSited: the load sits where a widescreen site may widen the loaded value.
// kTracked: its precision hook follows.
template <uint32_t kOp, bool kSited = false, bool kTracked = false>
[[gnu::noinline]] int32_t op_load_full(GuestContext* ctx, uint32_t pc, uint32_t word, const DecodedWord& decoded,
                                       const DelaySlot* slot) {
  uint32_t* r = ctx->gpr;
  const uint32_t rs = decoded.rs;
  const uint32_t rt = decoded.rt;
  const uint32_t address = r[rs] + field_simm(word);
  constexpr uint32_t kAlignment = kOp == 0x21 || kOp == 0x25 ? 1 : kOp == 0x23 ? 3 : 0;
  if (address & kAlignment) return interp_address_error(ctx, pc, address, kExcAddressLoad, slot);
  uint32_t value;
  if constexpr (kOp == 0x20) value = uint32_t(int32_t(int8_t(psx_mem_read8_timed_inline<true>(ctx, address, rt, rs))));
  if constexpr (kOp == 0x24) value = psx_mem_read8_timed_inline<true>(ctx, address, rt, rs);
  if constexpr (kOp == 0x21) value = uint32_t(int32_t(int16_t(psx_mem_read16_timed_inline<true>(ctx, address, rt, rs))));
  if constexpr (kOp == 0x25) value = psx_mem_read16_timed_inline<true>(ctx, address, rt, rs) & 0xFFFF;
  if constexpr (kOp == 0x23) value = psx_mem_read32_timed_inline<true>(ctx, address, rt, rs);
  if constexpr (kOp == 0x22 || kOp == 0x26) {
    const uint32_t aligned = psx_mem_read32_timed_inline<true>(ctx, address & ~3u, rt, rs);
    value = kOp == 0x22 ? load_left(r[rt], aligned, (address & 3) * 8) : load_right(r[rt], aligned, (address & 3) * 8);
  }
  if constexpr (kSited) value = widescreen_hooks.interp_ws_loaded(pc, word, value);
  return finish_load<kOp, kTracked>(ctx, pc, rt, value, address);
}

// The loaded value of an aligned plain RAM read at `address`, by opcode.
template <uint32_t kOp>
[[gnu::always_inline]] inline uint32_t plain_ram_loaded(const GuestContext* ctx, uint32_t rt, uint32_t address) {
  constexpr uint32_t kWidth = kOp == 0x20 || kOp == 0x24 ? 1 : kOp == 0x21 || kOp == 0x25 ? 2 : 4;
  const uint32_t raw = psx_mem_read_plain_ram<kWidth>(kOp == 0x22 || kOp == 0x26 ? address & ~3u : address);
  if constexpr (kOp == 0x20) return uint32_t(int32_t(int8_t(raw)));
  if constexpr (kOp == 0x21) return uint32_t(int32_t(int16_t(raw)));
  if constexpr (kOp == 0x22) return load_left(ctx->gpr[rt], raw, (address & 3) * 8);
  if constexpr (kOp == 0x26) return load_right(ctx->gpr[rt], raw, (address & 3) * 8);
  return raw;
}

// A prompt load's plain RAM read whose scoreboard step the inline form could
// not make: the full step, then the read. Reached by a tail call, so that the
// common path keeps neither pc nor the delay slot live across the step.
template <uint32_t kOp, bool kTracked>
[[gnu::noinline]] int32_t prompt_load_fully_stepped(GuestContext* ctx, uint32_t rt, uint32_t rs, uint32_t address) {
  psx_load_delay_step_ram_full(ctx, rt, 1u << rs);
  return finish_prompt_load<kOp, kTracked>(ctx, rt, plain_ram_loaded<kOp>(ctx, rt, address), address);
}

// The common load: an aligned plain RAM read with a plain charge, which makes
// no call but the tail calls of its rare cases, so it needs no saved
// registers. Everything else is the full load. kPrompt: decoded for a pc
// outside the kernel area and the BIOS, whose loads land at once, and a
// target other than r0.
template <uint32_t kOp, bool kTracked, bool kPrompt = false>
int32_t op_load(GuestContext* ctx, uint32_t pc, uint32_t word, 
                uint32_t*, const DecodedWord& decoded, const DelaySlot* slot) {
  uint32_t* r = ctx->gpr;
  const size_t rs = decoded.rs;
  const size_t rt = decoded.rt;
  const uint32_t address = r[rs] + field_simm(word);
  constexpr uint32_t kWidth = kOp == 0x20 || kOp == 0x24 ? 1 : kOp == 0x21 || kOp == 0x25 ? 2 : 4;
  const uint32_t read_address = kOp == 0x22 || kOp == 0x26 ? address & ~3u : address;
  // The full load finds the word in pc's own entry, so the common path keeps
  // fewer registers live.
  if ((read_address & (kWidth - 1)) != 0 || !psx_mem_read_is_plain_ram<kWidth>(read_address) ||
      psx_load_delay_ram_step_special() != 0) [[unlikely]] {
    return op_load_full<kOp, false, kTracked>(ctx, pc, decoded_at(pc).word, decoded_at(pc), slot);
  }
  if (!psx_load_delay_try_step_ram_plain<true>(ctx, rt, rs)) [[unlikely]] {
    if constexpr (kPrompt) return prompt_load_fully_stepped<kOp, kTracked>(ctx, rt, rs, address);
    return op_load_full<kOp, false, kTracked>(ctx, pc, decoded_at(pc).word, decoded_at(pc), slot);
  }
  const uint32_t value = plain_ram_loaded<kOp>(ctx, rt, address);
  if constexpr (kPrompt) return finish_prompt_load<kOp, kTracked>(ctx, rt, value, address);
  return finish_load<kOp, kTracked>(ctx, pc, rt, value, address);
}

// Stores: the store-PC word names the instruction before the write. SH and SW
// need an aligned address; SWL and SWR merge into the aligned word.
// kTracked: the store's precision hook follows.
template <uint32_t kOp, bool kTracked>
inline int32_t store_done(uint32_t rt, uint32_t address, uint32_t value) {
  if constexpr (kTracked) return interp_track_store<kOp>(rt, address, value);
  return 0;
}

constexpr uint32_t store_width(uint32_t op) { return op == 0x28 ? 1 : op == 0x29 ? 2 : 4; }
// The bytes of the register a store of opcode op writes.
constexpr uint32_t stored_bits(uint32_t op, uint32_t value) {
  return op == 0x28 ? value & 0xFF : op == 0x29 ? value & 0xFFFF : value;
}

// A store that is not a quiet plain RAM store, through the context's write
// slot as ctx->write8/16/32 makes it. Reached by a tail call, so that the
// common path saves no registers.
template <uint32_t kOp, bool kTracked>
[[gnu::noinline]] int32_t store_through_slot(GuestContext* ctx, uint32_t rt, uint32_t address, uint32_t value) {
  psx_mem_context_store<store_width(kOp)>(ctx, address, stored_bits(kOp, value));
  return store_done<kOp, kTracked>(rt, address, value);
}

// A plain RAM store, already counted, that has notes to make or may be a
// stray word store.
template <uint32_t kOp, bool kTracked>
[[gnu::noinline]] int32_t store_ram_noted(uint32_t rt, uint32_t address, uint32_t value) {
  psx_mem_bus_store_ram_uncounted(address & 0x1FFFFFFF, stored_bits(kOp, value), store_width(kOp));
  return store_done<kOp, kTracked>(rt, address, value);
}

template <uint32_t kOp, bool kTracked>
[[gnu::always_inline]] inline int32_t store_rest(GuestContext* ctx, uint32_t pc, uint32_t word,
                                                 const DecodedWord& decoded, const DelaySlot* slot) {
  uint32_t* r = ctx->gpr;
  const uint32_t rt = decoded.rt;
  const uint32_t address = r[decoded.rs] + field_simm(word);
  constexpr uint32_t kAlignment = kOp == 0x29 ? 1 : kOp == 0x2B ? 3 : 0;
  if (address & kAlignment) return interp_address_error(ctx, pc, address, kExcAddressStore, slot);
  last_store_pc = pc;
  const uint32_t value = r[rt];
  if constexpr (kOp == 0x2A || kOp == 0x2E) {
    const uint32_t memory = ctx->read32(address & ~3u);
    const uint32_t shift = (address & 3) * 8;
    ctx->write32(address & ~3u, kOp == 0x2A ? store_left(memory, value, shift) : store_right(memory, value, shift));
    return store_done<kOp, kTracked>(rt, address, value);
  } else {
    // The bus's own write slot and a plain RAM store with nothing to note:
    // the bytes inline, as the bus's RAM path stores them.
    constexpr uint32_t kWidth = store_width(kOp);
    constexpr GuestWriteFn kBusWrite = kWidth == 4 ? psx_mem_write32 : kWidth == 2 ? psx_mem_write16 : psx_mem_write8;
    const GuestWriteFn write = kWidth == 4 ? ctx->write32 : kWidth == 2 ? ctx->write16 : ctx->write8;
    if (write != kBusWrite || !psx_mem_context_store_is_plain_ram(address, kWidth)) [[unlikely]] {
      return store_through_slot<kOp, kTracked>(ctx, rt, address, value);
    }
    ++psx_memory_map.bus_store_count;
    // The RAM mask keeps fewer bits than the physical address does.
    const uint32_t p = address & psx_memory_map.ram_mask;
    if (!psx_mem_ram_store_is_quiet(p, kWidth)) [[unlikely]] return store_ram_noted<kOp, kTracked>(rt, address, value);
    psx_mem_ram_store_bytes(p, stored_bits(kOp, value), kWidth);
    return store_done<kOp, kTracked>(rt, address, value);
  }
}

template <uint32_t kOp, bool kTracked>
int32_t op_store(GuestContext* ctx, uint32_t pc, uint32_t word, uint32_t*, const DecodedWord& decoded,
                 const DelaySlot* slot) {
  return scoreboard_then<&store_rest<kOp, kTracked>>(ctx, pc, word, decoded, slot, uint32_t(decoded.window_rs),
                                                     uint32_t(decoded.window_rt));
}

// The end of a register-only ALU operation: r0 stays 0, then its scoreboard
// step.
template <class... Registers>
[[gnu::always_inline]] inline int32_t finish_alu(GuestContext* ctx, Registers... registers) {
  ctx->gpr[0] = 0;
  scoreboard(ctx, registers...);
  return 0;
}

// The operation index: primary opcodes 1-63 by themselves, SPECIAL (opcode 0)
// by its function code, as kSpecial + function.
constexpr uint32_t kSpecial = kInterpSpecialIndex;

inline uint32_t operation_index(uint32_t word) {
  const uint32_t op = word >> 26;
  return op != 0 ? op : kSpecial + (word & 0x3F);
}


// The operations that read and write registers only: shifts, the
// three-register ALU and the immediates.
constexpr bool is_register_alu(uint32_t index) {
  if (index >= kSpecial) {
    const uint32_t f = index - kSpecial;
    return (f <= 0x07 && f != 0x01 && f != 0x05) || (f >= 0x20 && f <= 0x27) || f == 0x2A || f == 0x2B;
  }
  return index >= 0x08 && index <= 0x0F;
}

// A register-only ALU operation: its result, then `finish` with the
// scoreboard windows of the registers it names. kIntoRegister: decoded with a
// destination other than r0, which is then its own window.
template <uint32_t kIndex, bool kIntoRegister, class Finish>
[[gnu::always_inline]] inline int32_t register_alu(GuestContext* ctx, uint32_t word, const DecodedWord& decoded,
                                                   Finish finish) {
  uint32_t* r = ctx->gpr;
  const uint32_t rs = decoded.rs;
  const uint32_t rt = decoded.rt;
  const uint32_t rd = decoded.rd;
  constexpr bool kIntoRt = kIndex < kSpecial;
  const uint32_t ws = decoded.window_rs;
  const uint32_t wt = kIntoRegister && kIntoRt ? rt : decoded.window_rt;
  const uint32_t wd = kIntoRegister && !kIntoRt ? rd : decoded.window_rd;
  const uint32_t sa = (word >> 6) & 31;
  const uint32_t simm = field_simm(word);
  const uint32_t imm = word & 0xFFFF;
  switch (kIndex) {
    case kSpecial + 0x00: r[rd] = r[rt] << sa; return finish(wt, wd);
    case kSpecial + 0x02: r[rd] = r[rt] >> sa; return finish(wt, wd);
    case kSpecial + 0x03: r[rd] = uint32_t(int32_t(r[rt]) >> sa); return finish(wt, wd);
    case kSpecial + 0x04: r[rd] = r[rt] << (r[rs] & 31); break;
    case kSpecial + 0x06: r[rd] = r[rt] >> (r[rs] & 31); break;
    case kSpecial + 0x07: r[rd] = uint32_t(int32_t(r[rt]) >> (r[rs] & 31)); break;
    // The CPU raises no overflow exception here: ADD and SUB wrap.
    case kSpecial + 0x20:
    case kSpecial + 0x21: r[rd] = r[rs] + r[rt]; break;
    case kSpecial + 0x22:
    case kSpecial + 0x23: r[rd] = r[rs] - r[rt]; break;
    case kSpecial + 0x24: r[rd] = r[rs] & r[rt]; break;
    case kSpecial + 0x25: r[rd] = r[rs] | r[rt]; break;
    case kSpecial + 0x26: r[rd] = r[rs] ^ r[rt]; break;
    case kSpecial + 0x27: r[rd] = ~(r[rs] | r[rt]); break;
    case kSpecial + 0x2A: r[rd] = int32_t(r[rs]) < int32_t(r[rt]); break;
    case kSpecial + 0x2B: r[rd] = r[rs] < r[rt]; break;
    case 0x08:
    case 0x09: r[rt] = r[rs] + simm; return finish(ws, wt);
    case 0x0A: r[rt] = int32_t(r[rs]) < int32_t(simm); return finish(ws, wt);
    case 0x0B: r[rt] = r[rs] < simm; return finish(ws, wt);
    case 0x0C: r[rt] = r[rs] & imm; return finish(ws, wt);
    case 0x0D: r[rt] = r[rs] | imm; return finish(ws, wt);
    case 0x0E: r[rt] = r[rs] ^ imm; return finish(ws, wt);
    case 0x0F: r[rt] = imm << 16; return finish(wt);
  }
  return finish(ws, wt, wd);
}

// The operation of one index that is no handler of its own.
template <uint32_t kIndex>
int32_t operation(GuestContext* ctx, uint32_t pc, uint32_t word, uint32_t*, const DecodedWord& decoded,
                  const DelaySlot* slot) {
  if constexpr (is_register_alu(kIndex)) {
    return register_alu<kIndex, false>(ctx, word, decoded,
                                       [ctx](auto... windows) { return finish_alu(ctx, windows...); });
  }
  switch (kIndex) {
    case kSpecial + 0x0C: return op_syscall(ctx, pc, word, slot);
    case kSpecial + 0x0D: return op_break(ctx, pc, word, slot);
    case kSpecial + 0x10: return op_move_from<true>(ctx, word);
    case kSpecial + 0x11: return op_move_to<true>(ctx, word);
    case kSpecial + 0x12: return op_move_from<false>(ctx, word);
    case kSpecial + 0x13: return op_move_to<false>(ctx, word);
    case kSpecial + 0x18:
    case kSpecial + 0x19:
    case kSpecial + 0x1A:
    case kSpecial + 0x1B: return op_muldiv(ctx, word);
    case 0x10: return interp_cop0(ctx, pc, word, slot);
    case 0x12: return interp_cop2(ctx, pc, word);
    case 0x32:
    case 0x3A: return interp_gte_memory(ctx, pc, word, ctx->gpr[decoded.rs] + field_simm(word));
    default:
      // A SPECIAL function MIPS I does not define does nothing.
      if (word >> 26 == 0) return op_nothing(ctx);
      return op_refused(ctx, pc, word);
  }
}

constexpr bool is_load(uint32_t index) { return index >= 0x20 && index <= 0x26; }
constexpr bool is_store(uint32_t index) { return (index >= 0x28 && index <= 0x2B) || index == 0x2E; }
constexpr bool is_load_or_store(uint32_t index) { return is_load(index) || is_store(index); }

// The function the step calls for an index: transfers, loads and stores are
// handlers of their own, reached straight from the entry; kTracked: loads
// and stores call their precision hooks.
template <uint32_t kIndex, bool kTracked = false>
constexpr Operation handler_of() {
  if constexpr (is_load(kIndex)) return &op_load<kIndex, kTracked>;
  else if constexpr (is_store(kIndex)) return &op_store<kIndex, kTracked>;
  else if constexpr (kIndex >= 0x04 && kIndex <= 0x07) return &op_branch<kIndex>;
  else if constexpr (kIndex == 0x01) return &op_regimm;
  else if constexpr (kIndex == 0x02) return &op_j;
  else if constexpr (kIndex == 0x03) return &op_jal;
  else if constexpr (kIndex == kSpecial + 0x08) return &op_jr;
  else if constexpr (kIndex == kSpecial + 0x09) return &op_jalr;
  else return &operation<kIndex>;
}

constexpr auto kOperations = []<uint32_t... kIndices>(std::integer_sequence<uint32_t, kIndices...>) {
  return std::array<Operation, sizeof...(kIndices)>{handler_of<kIndices>()...};
}(std::make_integer_sequence<uint32_t, kSpecial + 64>{});

// The end of a delay slot's step and of the branch's: the slot counts, and
// the transfer is made.
[[gnu::always_inline]] inline int32_t slot_then_transfer(GuestContext* ctx, uint32_t destination) {
  ++psx_exec_stats.dirty_ram_insns;
  ctx->pc = destination;
  return 1;
}

[[gnu::noinline, gnu::cold]] int32_t charged_slot_then_transfer(GuestContext* ctx, uint32_t destination) {
  psx_sched_charge_one_full();
  return slot_then_transfer(ctx, destination);
}

// The cycle's charge only grows the batch inline, or else the cold copy
// makes it, so that the common path makes no call and keeps no frame.
template <uint32_t kIndex, bool kIntoRegister>
int32_t slot_operation(GuestContext* ctx, uint32_t destination, uint32_t word, const DecodedWord& decoded) {
  return register_alu<kIndex, kIntoRegister>(ctx, word, decoded, [ctx, destination](auto... windows) {
    if constexpr (!kIntoRegister) ctx->gpr[0] = 0;
    if (scoreboard_windows(ctx, windows...) && !psx_sched_try_charge_one()) [[unlikely]] {
      return charged_slot_then_transfer(ctx, destination);
    }
    return slot_then_transfer(ctx, destination);
  });
}

template <bool kIntoRegister>
constexpr auto kSlotOperations = []<uint32_t... kIndices>(std::integer_sequence<uint32_t, kIndices...>) {
  return std::array<SlotOperation, sizeof...(kIndices)>{
      (is_register_alu(kIndices) ? &slot_operation<kIndices, kIntoRegister> : nullptr)...};
}(std::make_integer_sequence<uint32_t, kSpecial + 64>{});

// A register-only ALU operation into a register other than r0: r0 keeps the 0
// it had, so the operation leaves it alone.
template <uint32_t kIndex>
int32_t operation_into_register(GuestContext* ctx, uint32_t, uint32_t word, uint32_t*, const DecodedWord& decoded,
                                const DelaySlot*) {
  return register_alu<kIndex, true>(ctx, word, decoded, [ctx](auto... windows) {
    scoreboard(ctx, windows...);
    return 0;
  });
}

constexpr auto kOperationsIntoRegister = []<uint32_t... kIndices>(std::integer_sequence<uint32_t, kIndices...>) {
  return std::array<Operation, sizeof...(kIndices)>{
      (is_register_alu(kIndices) ? &operation_into_register<kIndices> : nullptr)...};
}(std::make_integer_sequence<uint32_t, kSpecial + 64>{});

// The operation (plain, or at a widescreen site the site's), then, when it
// completed in sequence, its precision hooks with the source values it read;
// the two inlined into one function.
template <uint32_t kIndex, Operation kOperation = handler_of<kIndex>()>
[[gnu::flatten]] int32_t tracked_operation(GuestContext* ctx, uint32_t pc, uint32_t word, uint32_t* next_pc,
                                           const DecodedWord& decoded, const DelaySlot* slot) {
  const uint32_t rs = ctx->gpr[decoded.rs];
  const uint32_t rt = ctx->gpr[decoded.rt];
  const int32_t result = kOperation(ctx, pc, word, next_pc, decoded, slot);
  if (result == 0 && pgxp_cpu_tracking) interp_track_precision<kIndex>(ctx, word, rs, rt);
  return result;
}


// The operations of a precision tracking run.
constexpr auto kTrackedOperations = []<uint32_t... kIndices>(std::integer_sequence<uint32_t, kIndices...>) {
  return std::array<Operation, sizeof...(kIndices)>{
      (interp_has_precision_hook(kIndices) ? &tracked_operation<kIndices>
       : is_load_or_store(kIndices)        ? handler_of<kIndices, true>()
                                           : handler_of<kIndices>())...};
}(std::make_integer_sequence<uint32_t, kSpecial + 64>{});

// Widescreen sites: while site lists are loaded, the operations that may sit
// at one ask the site engine first; without sites they are not in the table.
// With automatic backdrop sites on, ADDI..LUI, ADDU and OR may be backdrop
// columns too.
bool ws_sites_loaded = false;
bool ws_backdrop_columns = false;

constexpr bool has_ws_site(uint32_t index, bool columns) {
  if (columns && (index == 0x0C || index == 0x0E || index == kSpecial + 0x21 || index == kSpecial + 0x25)) return true;
  return index == 0x01 || (index >= 0x04 && index <= 0x0B) || index == 0x0D || index == 0x0F || index == 0x21 ||
         index == 0x23 || index == 0x25 || index == 0x29 || index == kSpecial + 0x22 || index == kSpecial + 0x23 || index == kSpecial + 0x2A ||
         index == kSpecial + 0x2B;
}

// A branch whose site changed its outcome, run as the plain operation runs.
[[gnu::noinline]] int32_t ws_redirected_branch(GuestContext* ctx, uint32_t pc, uint32_t word,
                                               const DecodedWord& decoded, bool taken) {
  if (word >> 26 == 0x01) {
    const bool links = (decoded.rt & 0x1E) == 0x10;
    if (links) {
      scoreboard(ctx, uint32_t(decoded.window_rs), 31u);
      ctx->gpr[31] = pc + 8;
    } else {
      scoreboard(ctx, uint32_t(decoded.window_rs));
    }
  } else if (word >> 26 <= 0x05) {
    scoreboard(ctx, uint32_t(decoded.window_rs), uint32_t(decoded.window_rt));
  } else {
    scoreboard(ctx, uint32_t(decoded.window_rs));
  }
  return branch(ctx, pc, taken ? pc + 4 + (field_simm(word) << 2) : pc + 8);
}

bool plain_branch_taken(const DecodedWord& decoded, const uint32_t* r) {
  const uint32_t op = decoded.word >> 26;
  const int32_t a = int32_t(r[decoded.rs]);
  switch (op) {
    case 0x01: return (a < 0) != bool(decoded.rt & 1);
    case 0x04: return r[decoded.rs] == r[decoded.rt];
    case 0x05: return r[decoded.rs] != r[decoded.rt];
    case 0x06: return a <= 0;
    default: return a > 0;
  }
}

template <uint32_t kIndex, bool kTracked>
int32_t sited_operation(GuestContext* ctx, uint32_t pc, uint32_t word, uint32_t* next_pc, const DecodedWord& decoded,
                        const DelaySlot* slot) {
  const Operation plain = (kTracked ? kTrackedOperations : kOperations)[kIndex];
  if (!gpu_ws_maybe_site(pc)) return plain(ctx, pc, word, next_pc, decoded, slot);
  const WidescreenHooks& ws = widescreen_hooks;
  uint32_t* r = ctx->gpr;
  uint32_t value;
  if constexpr (kIndex >= 0x08 && kIndex <= 0x0F) {
    if (ws.interp_ws_backdrop_column(ctx, pc, word))
      return finish_alu(ctx, uint32_t(decoded.window_rs), uint32_t(decoded.window_rt));
    if (!ws.interp_ws_immediate(pc, word, r, &value)) return plain(ctx, pc, word, next_pc, decoded, slot);
    r[decoded.rt] = value;
    return finish_alu(ctx, uint32_t(decoded.window_rs), uint32_t(decoded.window_rt));
  } else if constexpr (kIndex == kSpecial + 0x21 || kIndex == kSpecial + 0x25) {
    if (!ws.interp_ws_backdrop_column(ctx, pc, word)) return plain(ctx, pc, word, next_pc, decoded, slot);
    return finish_alu(ctx, uint32_t(decoded.window_rs), uint32_t(decoded.window_rt), uint32_t(decoded.window_rd));
  } else if constexpr (kIndex == kSpecial + 0x22 || kIndex == kSpecial + 0x23) {
    if (decoded.rs != 0 || !ws.interp_ws_negsub(pc, r[decoded.rt], &value))
      return plain(ctx, pc, word, next_pc, decoded, slot);
    r[decoded.rd] = value;
    return finish_alu(ctx, uint32_t(decoded.window_rs), uint32_t(decoded.window_rt), uint32_t(decoded.window_rd));
  } else if constexpr (kIndex == kSpecial + 0x2A || kIndex == kSpecial + 0x2B) {
    if (!ws.interp_ws_compare(pc, word, r, &value))
      return plain(ctx, pc, word, next_pc, decoded, slot);
    r[decoded.rd] = value;
    return finish_alu(ctx, uint32_t(decoded.window_rs), uint32_t(decoded.window_rt), uint32_t(decoded.window_rd));
  } else if constexpr (kIndex == 0x21 || kIndex == 0x23 || kIndex == 0x25) {
    return op_load_full<kIndex, true, kTracked>(ctx, pc, word, decoded, slot);
  } else if constexpr (kIndex == 0x29) {
    // The remapped halfword goes through the plain store; a value register
    // that is also the base keeps the plain store.
    if (decoded.rt == decoded.rs || !ws.interp_ws_store_half(pc, r[decoded.rt], &value))
      return plain(ctx, pc, word, next_pc, decoded, slot);
    const uint32_t kept = r[decoded.rt];
    r[decoded.rt] = (kept & 0xFFFF0000u) | value;
    const int32_t result = plain(ctx, pc, word, next_pc, decoded, slot);
    r[decoded.rt] = kept;
    return result;
  } else {
    if (kIndex == 0x01 && (decoded.rt & 0x0E) != 0) return plain(ctx, pc, word, next_pc, decoded, slot);
    const bool plain_taken = plain_branch_taken(decoded, r);
    const bool taken = ws.interp_ws_branch_taken(pc, word, r[decoded.rs], plain_taken);
    if (taken == plain_taken) return plain(ctx, pc, word, next_pc, decoded, slot);
    return ws_redirected_branch(ctx, pc, word, decoded, taken);
  }
}

// A site's operation; tracked, its precision hooks follow as they follow the
// plain operation.
template <uint32_t kIndex, bool kTracked>
constexpr Operation sited_operation_of() {
  if constexpr (kTracked && interp_has_precision_hook(kIndex))
    return &tracked_operation<kIndex, &sited_operation<kIndex, false>>;
  return &sited_operation<kIndex, kTracked>;
}

template <bool kTracked, bool kColumns>
constexpr auto kSitedOperations = []<uint32_t... kIndices>(std::integer_sequence<uint32_t, kIndices...>) {
  return std::array<Operation, sizeof...(kIndices)>{
      (has_ws_site(kIndices, kColumns) ? sited_operation_of<kIndices, kTracked>()
                                       : (kTracked ? kTrackedOperations : kOperations)[kIndices])...};
}(std::make_integer_sequence<uint32_t, kSpecial + 64>{});

const std::array<Operation, kSpecial + 64>& operation_table(bool tracked) {
  if (ws_sites_loaded && ws_backdrop_columns) {
    return tracked ? kSitedOperations<true, true> : kSitedOperations<false, true>;
  }
  if (ws_sites_loaded) return tracked ? kSitedOperations<true, false> : kSitedOperations<false, false>;
  return tracked ? kTrackedOperations : kOperations;
}

// The ALU operations whose hook changes nothing when their destination, rd
// for SPECIAL and rt for the immediates, is r0.
constexpr bool hook_writes_destination(uint32_t index) {
  if (index >= kSpecial) {
    const uint32_t f = index - kSpecial;
    return (f <= 0x07 && f != 0x01 && f != 0x05) || f == 0x10 || f == 0x12 ||
           (f >= 0x20 && f <= 0x2B && f != 0x28 && f != 0x29);
  }
  return index >= 0x08 && index <= 0x0F;
}

// The plain loads of a pc whose loads land at once, by opcode - 0x20.
template <bool kTracked>
constexpr auto kPromptLoads = []<uint32_t... kOps>(std::integer_sequence<uint32_t, kOps...>) {
  return std::array<Operation, sizeof...(kOps)>{&op_load<0x20 + kOps, kTracked, true>...};
}(std::make_integer_sequence<uint32_t, 7>{});

inline DecodedWord decode(uint32_t word, bool delays_loads) {
  const uint32_t rs = field_rs(word);
  const uint32_t rt = field_rt(word);
  const uint32_t rd = field_rd(word);
  const uint32_t index = operation_index(word);
  // Such an operation into r0 (a NOP among them) runs without its hook.
  const bool into_r0 = hook_writes_destination(index) && (index >= kSpecial ? rd : rt) == 0;
  const bool tracked = pgxp_cpu_tracking && !into_r0;
  Operation operation = operation_table(tracked)[index];
  // A plain load (not one at a widescreen site) into a register other than
  // r0 need not ask where it runs nor keep r0 clear.
  if (is_load(index) && !delays_loads && rt != 0 &&
      operation == (tracked ? kTrackedOperations : kOperations)[index]) {
    operation = (tracked ? kPromptLoads<true> : kPromptLoads<false>)[index - 0x20];
  }
  // A plain register-only ALU operation runs without its r0 store when its
  // destination is another register, and has its delay-slot form.
  const bool plain_alu = is_register_alu(index) && operation == kOperations[index];
  const bool into_register = plain_alu && (index >= kSpecial ? rd : rt) != 0;
  if (into_register) operation = kOperationsIntoRegister[index];
  return {word,
          0,
          operation,
          uint8_t(rs),
          uint8_t(rt),
          uint8_t(rd),
          uint8_t(window_of(rs)),
          uint8_t(window_of(rt)),
          uint8_t(window_of(rd)),
          delays_loads,
          is_control_transfer(word),
          !plain_alu ? nullptr : into_register ? kSlotOperations<true>[index] : kSlotOperations<false>[index]};
}

std::array<DecodedWord, kICacheWords> decoded_words = [] {
  std::array<DecodedWord, kICacheWords> words{};
  for (uint32_t i = 0; i < kICacheWords; ++i) {
    words[i] = decode(0, false);
    words[i].ready_pc = not_ready(i);
  }
  return words;
}();

constexpr std::array<DecodedWord, kICacheWords> kNeverReadyWords = [] {
  std::array<DecodedWord, kICacheWords> words{};
  for (uint32_t i = 0; i < kICacheWords; ++i) words[i].ready_pc = not_ready(i);
  return words;
}();

constinit const DecodedWord* ready_words = decoded_words.data();

// Decodes the word for pc. The entry stays ready only for pc itself: the
// decoding belongs to pc's region.
[[gnu::noinline]] int32_t decode_and_execute(GuestContext* ctx, uint32_t pc, uint32_t word, uint32_t* next_pc,
                                             const DelaySlot* slot) {
  DecodedWord& decoded = decoded_at(pc);
  const uint32_t ready_pc = decoded.ready_pc;
  decoded = decode(word, load_is_delayed(pc));
  decoded.ready_pc = ready_pc == pc ? pc : not_ready((pc & 0xFFC) >> 2);
  return decoded.operation(ctx, pc, word, next_pc, decoded, slot);
}

// The operation of any entry: decoded anew unless it holds the word as
// decoded for pc's region.
inline int32_t execute(GuestContext* ctx, uint32_t pc, uint32_t word, uint32_t* next_pc, const DelaySlot* slot) {
  const DecodedWord& decoded = decoded_at(pc);
  if (decoded.word != word || decoded.delays_loads != load_is_delayed(pc)) [[unlikely]] {
    return decode_and_execute(ctx, pc, word, next_pc, slot);
  }
  return decoded.operation(ctx, pc, word, next_pc, decoded, slot);
}

// A listed draw-distance site in the game text lowers its register to the
// configured maximum before the instruction runs.
void clamp_draw_distance(GuestContext* ctx, uint32_t pc, uint32_t word) {
  const DrawDistanceClampSite* site = gpu_drawdist_find_site(pc, word);
  if (!site || !recompiled_hooks.rec_game_in_text(pc)) return;
  uint32_t& reg = ctx->gpr[site->reg & 31];
  reg = uint32_t(std::min(int32_t(reg), site->max));
  ctx->gpr[0] = 0;
}

// Before the instruction: a load issued two instructions ago lands (at once
// for an LWL/LWR into its register, which merges into it), mods see it and a
// draw-distance site is clamped.
[[gnu::noinline]] void before_instruction(GuestContext* ctx, uint32_t pc, uint32_t word) {
  InterpPendingLoad& pending = psx_interp_pending_load;
  if (pending.pending) {
    uint32_t op = word >> 26;
    if (pending.expired || ((op == 0x22 || op == 0x26) && int32_t((word >> 16) & 31) == pending.reg)) {
      psx_interp_pending_load_commit(ctx);
    } else {
      pending.expired = 1;
    }
  }
  if (mod_instruction_hooks_registered) mods_hooks.mod_dispatch_instruction_hooks(ctx, pc, word);
  if (gpu_drawdist_active) clamp_draw_distance(ctx, pc, word);
}

[[gnu::noinline]] int32_t step_with_prelude(GuestContext* ctx, uint32_t pc, uint32_t word, uint32_t* next_pc,
                                            const DelaySlot* slot) {
  if (psx_interp_before_work) before_instruction(ctx, pc, word);
  capture_executed(pc);
  *next_pc = pc + 4;
  icache_fetch(ctx, pc);
  const uint32_t index = (pc & 0xFFC) >> 2;
  if ((icache_tags[index] == pc || icache_mode == 0) && captured(pc)) decoded_words[index].ready_pc = pc;
  return execute(ctx, pc, word, next_pc, slot);
}

// When nothing has to happen before the instruction (no pending load, no mod
// hook, no draw-distance clamp, the word already captured, an
// instruction-cache hit), its entry is ready and the step goes straight to
// the operation.
[[gnu::always_inline]] inline int32_t step_inline(GuestContext* ctx, uint32_t pc, uint32_t word, uint32_t* next_pc,
                                                  const DelaySlot* slot) {
  const DecodedWord& decoded = ready_at(pc);
  if (decoded.ready_pc != pc) [[unlikely]] return step_with_prelude(ctx, pc, word, next_pc, slot);
  *next_pc = pc + 4;
  if (decoded.word != word) [[unlikely]] return decode_and_execute(ctx, pc, word, next_pc, slot);
  return decoded.operation(ctx, pc, word, next_pc, decoded, slot);
}

[[gnu::always_inline]] inline bool slot_runs_straight(uint32_t slot_pc, uint32_t word) {
  const DecodedWord& decoded = ready_at(slot_pc);
  return decoded.ready_pc == slot_pc && decoded.word == word && !decoded.transfer;
}

// A ready entry holding the slot's word already knows whether it is a
// transfer; any other slot word is tested before its step.
[[gnu::always_inline]] inline int32_t step_delay_slot(GuestContext* ctx, uint32_t slot_pc, uint32_t word,
                                                      const DelaySlot* slot) {
  const DecodedWord& decoded = ready_at(slot_pc);
  uint32_t next;
  int32_t result;
  if (decoded.ready_pc == slot_pc && decoded.word == word) [[likely]] {
    if (decoded.transfer) [[unlikely]] return refuse_delay_slot(slot_pc, word);
    next = slot_pc + 4;
    result = decoded.operation(ctx, slot_pc, word, &next, decoded, slot);
  } else {
    if (is_control_transfer(word)) return refuse_delay_slot(slot_pc, word);
    result = step_with_prelude(ctx, slot_pc, word, &next, slot);
  }
  ++psx_exec_stats.dirty_ram_insns;
  return result;
}

}  // namespace

uint32_t psx_interp_load16(GuestContext* ctx, uint32_t address, uint32_t target, uint32_t reg_mask) {
  return psx_mem_read16_timed_inline(ctx, address, target, reg_mask);
}

uint32_t psx_interp_load32(GuestContext* ctx, uint32_t address, uint32_t target, uint32_t reg_mask) {
  return psx_mem_read32_timed_inline(ctx, address, target, reg_mask);
}

int32_t psx_interp_step(GuestContext* ctx, uint32_t pc, uint32_t word, uint32_t* next_pc) {
  return step_inline(ctx, pc, word, next_pc, nullptr);
}

void psx_interp_set_before_work(uint32_t bit, bool on) {
  psx_interp_before_work = on ? psx_interp_before_work | bit : psx_interp_before_work & ~bit;
  ready_words = psx_interp_before_work ? kNeverReadyWords.data() : decoded_words.data();
}

void psx_interp_forget_ready_words() {
  for (uint32_t i = 0; i < kICacheWords; ++i) decoded_words[i].ready_pc = not_ready(i);
}

void psx_interp_redecode_words() {
  for (DecodedWord& d : decoded_words) {
    const uint32_t ready_pc = d.ready_pc;
    d = decode(d.word, d.delays_loads);
    d.ready_pc = ready_pc;
  }
}

void psx_interp_set_ws_sites(int loaded, int backdrop_columns) {
  if (ws_sites_loaded == (loaded != 0) && ws_backdrop_columns == (backdrop_columns != 0)) return;
  ws_sites_loaded = loaded != 0;
  ws_backdrop_columns = backdrop_columns != 0;
  psx_interp_redecode_words();
}

void psx_interp_forget_ready_line(uint32_t line) {
  for (uint32_t i = line * 4; i < line * 4 + 4; ++i) decoded_words[i].ready_pc = not_ready(i);
}

int32_t psx_interp_plausible_insn(uint32_t word) {
  if (word == 0xFFFFFFFF || word == 0xFFFFFFFD || word >= 0xEC000000) return 0;
  uint32_t op = word >> 26;
  if (op == 0) {
    uint32_t f = word & 0x3F;
    return f == 0x00 || (f >= 0x02 && f <= 0x04) || (f >= 0x06 && f <= 0x09) || f == 0x0C || f == 0x0D ||
           (f >= 0x10 && f <= 0x13) || (f >= 0x18 && f <= 0x1B) || (f >= 0x20 && f <= 0x27) || f == 0x2A || f == 0x2B;
  }
  if (op == 1) {
    uint32_t rt = (word >> 16) & 31;
    return rt == 0 || rt == 1 || rt == 16 || rt == 17;
  }
  return (op >= 0x02 && op <= 0x10) || op == 0x12 || (op >= 0x20 && op <= 0x26) || (op >= 0x28 && op <= 0x2B) ||
         op == 0x2E || op == 0x30 || op == 0x32 || op == 0x38 || op == 0x3A;
}
