// One interpreted instruction: the load-delay slot, the executed-word capture,
// the instruction cache, the scoreboard step and the MIPS I operations.
#include <bit>
#include <climits>

#include "core/exec/interp_internal.h"
#include "core/gte/gte.h"
#include "core/mem/mem.h"
#include "core/run/run.h"
#include "core/timing/timing.h"

const char* const kInterpRefusedPrimary = "primary opcode";
const char* const kInterpRefusedRegimm = "REGIMM rt";
const char* const kInterpRefusedCop0 = "COP0 op";
const char* const kInterpRefusedCop2 = "COP2 op";
const char* const kInterpRefusedDelaySlot = "control-transfer in delay slot";

namespace {

constexpr int kCop0BadVaddr = 8;
constexpr uint32_t kCauseBranchDelay = 0x80000000;
constexpr uint32_t kExcAddressLoad = 4;
constexpr uint32_t kExcAddressStore = 5;
constexpr uint32_t kExcBreak = 9;
constexpr uint32_t kRamExceptionVector = 0x80000080;
constexpr uint32_t kBevExceptionVector = 0xBFC00180;
constexpr uint32_t kKernelAreaEnd = 0x10000;

// Registers an instruction reads or writes, for the scoreboard step:
// bit 0 rs, bit 1 rt, bit 2 rd, bit 3 r31.
constexpr uint8_t kPrimaryRegisters[64] = {
    0, 1, 0, 8, 3, 3, 1, 1, 3, 3, 3, 3, 3, 3, 3, 2,  // 0x00
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x10
    1, 1, 1, 1, 1, 1, 1, 0, 3, 3, 3, 3, 0, 0, 3, 0,  // 0x20
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x30
};
constexpr uint8_t kSpecialRegisters[64] = {
    6, 0, 6, 6, 7, 0, 7, 7, 5, 5, 0, 0, 0, 0, 0, 0,  // 0x00
    4, 1, 4, 1, 0, 0, 0, 0, 3, 3, 3, 3, 0, 0, 0, 0,  // 0x10
    7, 7, 7, 7, 7, 7, 7, 7, 0, 0, 7, 7, 0, 0, 0, 0,  // 0x20
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x30
};

inline uint32_t touched_registers(uint32_t word, uint32_t op, uint32_t rs, uint32_t rt, uint32_t rd) {
  uint32_t flags = op == 0 ? kSpecialRegisters[word & 0x3F] : kPrimaryRegisters[op];
  if (op == 1 && (rt & 0x1E) == 0x10) flags |= 8;
  uint32_t mask = ((flags & 1) << rs) | (((flags >> 1) & 1) << rt) | (((flags >> 2) & 1) << rd) | ((flags & 8) << 28);
  return mask & ~1u;
}

inline bool is_control_transfer(uint32_t word) {
  uint32_t op = word >> 26;
  if (op == 0) return (word & 0x3E) == 0x08;  // JR, JALR
  return op >= 1 && op <= 7;
}

// The instruction cache: -1 until the switch is known, then 0 off or 1 on.
int icache_mode = -1;
const uint32_t* const icache_tags = psx_icache_tags();

inline void icache_fetch(GuestContext* ctx, uint32_t pc) {
  if (icache_mode == 0) return;
  if (icache_tags[(pc & 0xFFC) >> 2] == pc) return;
  psx_icache_fetch(ctx, pc);
  if (icache_mode < 0) icache_mode = psx_icache_enabled();
}

// Overlay capture reads which RAM words ever ran here.
inline void capture_executed(uint32_t pc, uint32_t phys) {
  if ((pc & 3) || phys >= psx_memory_map.ram_size) return;
  uint32_t& word = psx_capture.executed[phys >> 7];
  uint32_t bit = 1u << ((phys >> 2) & 31);
  if (word & bit) [[likely]] return;
  word |= bit;
  psx_capture.executed_pages[phys >> 17] |= 1u << ((phys >> 12) & 31);
}

// Cause, SR and EPC as the CPU sets them when it takes an exception; an
// exception in a delay slot points EPC at the branch and sets Cause.BD.
void enter_exception(GuestContext* ctx, uint32_t pc, uint32_t code, const DelaySlot* slot) {
  uint32_t& cause = ctx->cop0[kCop0Cause];
  uint32_t& sr = ctx->cop0[kCop0Sr];
  cause = (cause & 0x7FFFFF83) | (code << 2) | (slot ? kCauseBranchDelay : 0);
  sr = (sr & ~0x3Fu) | ((sr & 0xF) << 2);
  ctx->cop0[kCop0Epc] = slot ? slot->branch_pc : pc;
}

int32_t address_error(GuestContext* ctx, uint32_t pc, uint32_t address, uint32_t code, const DelaySlot* slot) {
  ctx->cop0[kCop0BadVaddr] = address;
  enter_exception(ctx, pc, code, slot);
  ctx->pc = (ctx->cop0[kCop0Sr] & kSrBev) ? kBevExceptionVector : kRamExceptionVector;
  return 1;
}

// MTC0 made a software interrupt deliverable: it is taken before the next
// instruction, which after a delay slot is the branch's destination.
int32_t software_interrupt(GuestContext* ctx, uint32_t pc, const DelaySlot* slot) {
  uint32_t resume = slot ? slot->continue_pc : pc + 4;
  psx_exec.dirty_safe_resume_pc = resume;
  ctx->pc = resume;
  psx_irq_service_at(ctx, resume);
  psx_exec.dirty_safe_resume_pc = 0;
  return ctx->pc != resume ? 1 : 0;
}

int32_t step(GuestContext* ctx, uint32_t pc, uint32_t word, uint32_t* next_pc, const DelaySlot* slot);

// Runs the delay slot of the branch at pc. 0: the branch goes on with its
// transfer. Non-zero: the slot was refused or raised an exception, and the
// context pc already says where execution goes.
int32_t run_delay_slot(GuestContext* ctx, uint32_t pc, uint32_t continue_pc) {
  uint32_t slot_pc = pc + 4;
  uint32_t word = psx_interp_fetch_word(slot_pc);
  if (is_control_transfer(word)) {
    interp_refuse(slot_pc, word, kInterpRefusedDelaySlot);
    return 1;
  }
  DelaySlot slot{pc, continue_pc};
  uint32_t next;
  int32_t result = step(ctx, slot_pc, word, &next, &slot);
  ++psx_exec_stats.dirty_ram_insns;
  return result;
}

inline int32_t branch(GuestContext* ctx, uint32_t pc, uint32_t destination) {
  if (run_delay_slot(ctx, pc, destination)) return 1;
  ctx->pc = destination;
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

int32_t execute_special(GuestContext* ctx, uint32_t pc, uint32_t word, uint32_t* next_pc, const DelaySlot* slot) {
  uint32_t* r = ctx->gpr;
  const uint32_t rs = (word >> 21) & 31;
  const uint32_t rt = (word >> 16) & 31;
  const uint32_t rd = (word >> 11) & 31;
  const uint32_t sa = (word >> 6) & 31;
  switch (word & 0x3F) {
    case 0x00: r[rd] = r[rt] << sa; return 0;
    case 0x02: r[rd] = r[rt] >> sa; return 0;
    case 0x03: r[rd] = uint32_t(int32_t(r[rt]) >> sa); return 0;
    case 0x04: r[rd] = r[rt] << (r[rs] & 31); return 0;
    case 0x06: r[rd] = r[rt] >> (r[rs] & 31); return 0;
    case 0x07: r[rd] = uint32_t(int32_t(r[rt]) >> (r[rs] & 31)); return 0;
    case 0x08: {  // JR
      uint32_t target = r[rs];
      if (target & 3) return address_error(ctx, pc, target, kExcAddressLoad, nullptr);
      return branch(ctx, pc, target);
    }
    case 0x09: {  // JALR
      uint32_t target = r[rs];
      if (target & 3) return address_error(ctx, pc, target, kExcAddressLoad, nullptr);
      if (rd != 0) r[rd] = pc + 8;
      if (run_delay_slot(ctx, pc, target)) return 1;
      if (rd == 31) return interp_call(ctx, pc, target, false, next_pc);
      return interp_jalr_plain(ctx, pc, target);
    }
    case 0x0C: {  // SYSCALL
      uint32_t& cause = ctx->cop0[kCop0Cause];
      cause = slot ? cause | kCauseBranchDelay : cause & ~kCauseBranchDelay;
      ctx->pc = slot ? slot->branch_pc : pc;
      psx_exc_syscall(ctx, (word >> 6) & 0xFFFFF);
      return ctx->pc != 0 ? 1 : 0;
    }
    case 0x0D:  // BREAK
      enter_exception(ctx, pc, kExcBreak, slot);
      psx_exc_break(ctx, (word >> 6) & 0xFFFFF, pc);
      return 1;
    case 0x10: psx_cpu_muldiv_wait(ctx); r[rd] = ctx->hi; return 0;
    case 0x11: ctx->hi = r[rs]; return 0;
    case 0x12: psx_cpu_muldiv_wait(ctx); r[rd] = ctx->lo; return 0;
    case 0x13: ctx->lo = r[rs]; return 0;
    case 0x18: {  // MULT
      int64_t product = int64_t(int32_t(r[rs])) * int64_t(int32_t(r[rt]));
      ctx->lo = uint32_t(product);
      ctx->hi = uint32_t(uint64_t(product) >> 32);
      psx_cpu_muldiv_begin(ctx, uint32_t(psx_cpu_mult_latency(int32_t(r[rs]))));
      return 0;
    }
    case 0x19: {  // MULTU
      uint64_t product = uint64_t(r[rs]) * uint64_t(r[rt]);
      ctx->lo = uint32_t(product);
      ctx->hi = uint32_t(product >> 32);
      psx_cpu_muldiv_begin(ctx, uint32_t(psx_cpu_multu_latency(r[rs])));
      return 0;
    }
    case 0x1A: {  // DIV
      int32_t n = int32_t(r[rs]);
      int32_t d = int32_t(r[rt]);
      if (d == 0) {
        ctx->lo = n >= 0 ? 0xFFFFFFFF : 1;
        ctx->hi = uint32_t(n);
      } else if (n == INT32_MIN && d == -1) {
        ctx->lo = 0x80000000;
        ctx->hi = 0;
      } else {
        ctx->lo = uint32_t(n / d);
        ctx->hi = uint32_t(n % d);
      }
      psx_cpu_muldiv_begin(ctx, kDivLatency);
      return 0;
    }
    case 0x1B: {  // DIVU
      uint32_t n = r[rs];
      uint32_t d = r[rt];
      if (d == 0) {
        ctx->lo = 0xFFFFFFFF;
        ctx->hi = n;
      } else {
        ctx->lo = n / d;
        ctx->hi = n % d;
      }
      psx_cpu_muldiv_begin(ctx, kDivLatency);
      return 0;
    }
    // The CPU raises no overflow exception here: ADD and SUB wrap.
    case 0x20:
    case 0x21: r[rd] = r[rs] + r[rt]; return 0;
    case 0x22:
    case 0x23: r[rd] = r[rs] - r[rt]; return 0;
    case 0x24: r[rd] = r[rs] & r[rt]; return 0;
    case 0x25: r[rd] = r[rs] | r[rt]; return 0;
    case 0x26: r[rd] = r[rs] ^ r[rt]; return 0;
    case 0x27: r[rd] = ~(r[rs] | r[rt]); return 0;
    case 0x2A: r[rd] = int32_t(r[rs]) < int32_t(r[rt]); return 0;
    case 0x2B: r[rd] = r[rs] < r[rt]; return 0;
    default: return 0;  // not a MIPS I operation: nothing happens
  }
}

int32_t execute_regimm(GuestContext* ctx, uint32_t pc, uint32_t word) {
  uint32_t* r = ctx->gpr;
  const uint32_t rs = (word >> 21) & 31;
  const uint32_t rt = (word >> 16) & 31;
  if ((rt & 0x0E) != 0) {
    interp_refuse(pc, word, kInterpRefusedRegimm);
    return 1;
  }
  bool taken = ((int32_t(r[rs]) < 0) != bool(rt & 1));  // rt bit 0: BGEZ forms
  if (rt & 0x10) r[31] = pc + 8;                         // linking forms link either way
  uint32_t offset = uint32_t(int32_t(int16_t(word))) << 2;
  return branch(ctx, pc, taken ? pc + 4 + offset : pc + 8);
}

int32_t execute_cop0(GuestContext* ctx, uint32_t pc, uint32_t word, uint32_t cop0_value, const DelaySlot* slot) {
  uint32_t* r = ctx->gpr;
  const uint32_t rt = (word >> 16) & 31;
  const uint32_t rd = (word >> 11) & 31;
  uint32_t& sr = ctx->cop0[kCop0Sr];
  uint32_t& cause = ctx->cop0[kCop0Cause];
  switch ((word >> 21) & 31) {
    case 0x00:
    case 0x02:  // MFC0, CFC0: the value lands with an empty load window
      r[rt] = cop0_value;
      ctx->load_pending_target = uint8_t(rt);
      ctx->load_latency = 0;
      return 0;
    case 0x04:
    case 0x06:  // MTC0, CTC0: only the software interrupt bits of Cause are writable
      if (rd == kCop0Cause) {
        cause = (cause & ~0x300u) | (r[rt] & 0x300);
      } else {
        ctx->cop0[rd] = r[rt];
      }
      if ((rd == kCop0Cause || rd == kCop0Sr) && (cause & sr & 0x300) && (sr & kSrIec)) {
        return software_interrupt(ctx, pc, slot);
      }
      return 0;
    case 0x10:
      if ((word & 0x3F) != 0x10) break;
      sr = (sr & ~0xFu) | ((sr >> 2) & 0xF);  // RFE pops the mode stack
      psx_irq_note_rfe();
      return 0;
    default:
      break;
  }
  interp_refuse(pc, word, kInterpRefusedCop0);
  return 1;
}

int32_t execute_cop2(GuestContext* ctx, uint32_t pc, uint32_t word) {
  uint32_t* r = ctx->gpr;
  const uint32_t rs = (word >> 21) & 31;
  const uint32_t rt = (word >> 16) & 31;
  const uint32_t rd = (word >> 11) & 31;
  if (rs >= 0x10) {
    gte_command(ctx, word & 0x1FFFFFF);
    return 0;
  }
  switch (rs) {
    case 0x00:
      psx_cpu_gte_move_wait(ctx, rt);
      r[rt] = gte_read_data(ctx, rd);
      return 0;
    case 0x02:
      psx_cpu_gte_move_wait(ctx, rt);
      r[rt] = gte_read_control(ctx, rd);
      return 0;
    case 0x04:
      psx_cpu_gte_wait(ctx);
      gte_write_data(ctx, rd, r[rt]);
      return 0;
    case 0x06:
      psx_cpu_gte_wait(ctx);
      gte_write_control(ctx, rd, r[rt]);
      return 0;
    default:
      interp_refuse(pc, word, kInterpRefusedCop2);
      return 1;
  }
}

inline int32_t execute(GuestContext* ctx, uint32_t pc, uint32_t word, uint32_t* next_pc, const DelaySlot* slot,
                       uint32_t cop0_value) {
  uint32_t* r = ctx->gpr;
  const uint32_t op = word >> 26;
  const uint32_t rs = (word >> 21) & 31;
  const uint32_t rt = (word >> 16) & 31;
  const uint32_t simm = uint32_t(int32_t(int16_t(word)));
  const uint32_t imm = word & 0xFFFF;
  const uint32_t address = r[rs] + simm;
  const uint32_t base_mask = 1u << rs;
  switch (op) {
    case 0x00: return execute_special(ctx, pc, word, next_pc, slot);
    case 0x01: return execute_regimm(ctx, pc, word);
    case 0x02: return branch(ctx, pc, ((pc + 4) & 0xF0000000) | ((word & 0x3FFFFFF) << 2));
    case 0x03: {  // JAL
      uint32_t target = ((pc + 4) & 0xF0000000) | ((word & 0x3FFFFFF) << 2);
      r[31] = pc + 8;
      if (run_delay_slot(ctx, pc, target)) return 1;
      return interp_call(ctx, pc, target, true, next_pc);
    }
    case 0x04: return branch(ctx, pc, r[rs] == r[rt] ? pc + 4 + (simm << 2) : pc + 8);
    case 0x05: return branch(ctx, pc, r[rs] != r[rt] ? pc + 4 + (simm << 2) : pc + 8);
    case 0x06: return branch(ctx, pc, int32_t(r[rs]) <= 0 ? pc + 4 + (simm << 2) : pc + 8);
    case 0x07: return branch(ctx, pc, int32_t(r[rs]) > 0 ? pc + 4 + (simm << 2) : pc + 8);
    case 0x08:
    case 0x09: r[rt] = r[rs] + simm; return 0;
    case 0x0A: r[rt] = int32_t(r[rs]) < int32_t(simm); return 0;
    case 0x0B: r[rt] = r[rs] < simm; return 0;
    case 0x0C: r[rt] = r[rs] & imm; return 0;
    case 0x0D: r[rt] = r[rs] | imm; return 0;
    case 0x0E: r[rt] = r[rs] ^ imm; return 0;
    case 0x0F: r[rt] = imm << 16; return 0;
    case 0x10: return execute_cop0(ctx, pc, word, cop0_value, slot);
    case 0x12: return execute_cop2(ctx, pc, word);
    case 0x20: r[rt] = uint32_t(int32_t(int8_t(psx_mem_read8_timed(ctx, address, rt, base_mask)))); return 0;
    case 0x21:
      if (address & 1) return address_error(ctx, pc, address, kExcAddressLoad, slot);
      r[rt] = uint32_t(int32_t(int16_t(psx_interp_load16(ctx, address, rt, base_mask))));
      return 0;
    case 0x22: {
      uint32_t shift = (address & 3) * 8;
      r[rt] = load_left(r[rt], psx_interp_load32(ctx, address & ~3u, rt, base_mask), shift);
      return 0;
    }
    case 0x23:
      if (address & 3) return address_error(ctx, pc, address, kExcAddressLoad, slot);
      r[rt] = psx_interp_load32(ctx, address, rt, base_mask);
      return 0;
    case 0x24: r[rt] = psx_mem_read8_timed(ctx, address, rt, base_mask) & 0xFF; return 0;
    case 0x25:
      if (address & 1) return address_error(ctx, pc, address, kExcAddressLoad, slot);
      r[rt] = psx_interp_load16(ctx, address, rt, base_mask) & 0xFFFF;
      return 0;
    case 0x26: {
      uint32_t shift = (address & 3) * 8;
      r[rt] = load_right(r[rt], psx_interp_load32(ctx, address & ~3u, rt, base_mask), shift);
      return 0;
    }
    case 0x28:
      last_store_pc = pc;
      ctx->write8(address, r[rt] & 0xFF);
      return 0;
    case 0x29:
      if (address & 1) return address_error(ctx, pc, address, kExcAddressStore, slot);
      last_store_pc = pc;
      ctx->write16(address, r[rt] & 0xFFFF);
      return 0;
    case 0x2A: {
      last_store_pc = pc;
      uint32_t aligned = address & ~3u;
      ctx->write32(aligned, store_left(ctx->read32(aligned), r[rt], (address & 3) * 8));
      return 0;
    }
    case 0x2B:
      if (address & 3) return address_error(ctx, pc, address, kExcAddressStore, slot);
      last_store_pc = pc;
      ctx->write32(address, r[rt]);
      return 0;
    case 0x2E: {
      last_store_pc = pc;
      uint32_t aligned = address & ~3u;
      ctx->write32(aligned, store_right(ctx->read32(aligned), r[rt], (address & 3) * 8));
      return 0;
    }
    case 0x32:  // LWC2
      psx_cpu_gte_wait(ctx);
      gte_write_data(ctx, rt, psx_mem_read32_cop2(ctx, address));
      return 0;
    case 0x3A:  // SWC2
      psx_cpu_gte_wait(ctx);
      last_store_pc = pc;
      ctx->write32(address, gte_read_data(ctx, rt));
      pgxp_sxy_write_hook(address, rt);
      return 0;
    default:
      interp_refuse(pc, word, kInterpRefusedPrimary);
      return 1;
  }
}

int32_t step(GuestContext* ctx, uint32_t pc, uint32_t word, uint32_t* next_pc, const DelaySlot* slot) {
  uint32_t* r = ctx->gpr;
  const uint32_t op = word >> 26;
  const uint32_t rs = (word >> 21) & 31;
  const uint32_t rt = (word >> 16) & 31;
  const uint32_t rd = (word >> 11) & 31;
  InterpPendingLoad& pending = psx_interp_pending_load;

  // A load issued two instructions ago lands now; LWL/LWR merge into it at once.
  if (pending.pending) [[unlikely]] {
    if (pending.expired || ((op == 0x22 || op == 0x26) && int32_t(rt) == pending.reg)) {
      psx_interp_pending_load_commit(ctx);
    } else {
      pending.expired = 1;
    }
  }
  if (mod_instruction_hooks_registered) [[unlikely]] mod_dispatch_instruction_hooks(ctx, pc, word);

  // Kernel and BIOS code relies on the load delay slot; game code does not.
  const uint32_t phys = pc & 0x1FFFFFFF;
  const bool is_load = op - 0x20 <= 0x06;
  const bool delayed_load = is_load && rt != 0 && (phys < kKernelAreaEnd || phys - kBiosRomBase < kBiosRomBytes);
  const uint32_t value_before = r[rt];

  capture_executed(pc, phys);
  *next_pc = pc + 4;
  const uint32_t cop0_value = op == 0x10 ? ctx->cop0[rd] : 0;
  icache_fetch(ctx, pc);
  if (!is_load) psx_load_delay_instruction_step(ctx, touched_registers(word, op, rs, rt, rd));

  int32_t result = execute(ctx, pc, word, next_pc, slot, cop0_value);
  r[0] = 0;

  if (delayed_load && r[rt] != value_before) [[unlikely]] {
    uint32_t loaded = r[rt];
    if (pending.pending && pending.reg != int32_t(rt)) psx_interp_pending_load_commit(ctx);
    r[rt] = value_before;
    pending = {int32_t(rt), int32_t(loaded), 0, 1};
  }
  return result;
}

}  // namespace

int32_t psx_interp_step(GuestContext* ctx, uint32_t pc, uint32_t word, uint32_t* next_pc) {
  return step(ctx, pc, word, next_pc, nullptr);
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
