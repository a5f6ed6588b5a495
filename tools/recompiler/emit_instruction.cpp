// The general sequence of each instruction of a translated function: the
// scoreboard step, the operation and its precision hook, by instruction class.
#include "tools/recompiler/function_emitter.h"

namespace VarnlodeV4 {

namespace {

// GTE registers that moves read and write directly in the context.
bool data_read_direct(std::uint32_t r) {
  // Registers not listed here are read through gte_read_data(), which the generated code must call
  // instead of taking the stored word.
  return r == 0 || r == 2 || r == 4 || r == 6 || (r >= 12 && r <= 14) || (r >= 20 && r <= 27) || r == 30;
}
// Narrower than the set for reads: 12 to 14 and 30 are read in place but have to be written
// through gte_write_data().
bool data_write_direct(std::uint32_t r) { return r == 0 || r == 2 || r == 4 || r == 6 || (r >= 20 && r <= 27); }
// One set serves both directions. The eight registers named go through gte_read_control() and
// gte_write_control().
bool control_direct(std::uint32_t r) {
  return !(r == 4 || r == 12 || r == 20 || r == 26 || r == 27 || r == 29 || r == 30 || r == 31);
}

}  // namespace

// Writes one instruction that is not a transfer. pc_ is set first because the overflow, alignment
// and store code take the instruction's address from it; for a delay slot that is the slot's own
// address.
void FunctionEmitter::emit_simple(std::uint32_t a, const Insn& insn) {
  pc_ = run(a);
  switch (insn.kind) {
    case InsnKind::kNop:
      emit_step(0);
      return;
    case InsnKind::kAlu:
    case InsnKind::kAluTrap:
      emit_alu(insn);
      return;
    case InsnKind::kLoad:
    case InsnKind::kLoadUnaligned:
      emit_load(insn);
      return;
    case InsnKind::kStore:
    case InsnKind::kStoreUnaligned:
      emit_store(insn);
      return;
    case InsnKind::kMulDiv:
      emit_muldiv(insn);
      return;
    case InsnKind::kMoveHiLo:
      emit_hilo(insn);
      return;
    case InsnKind::kSyscall:
      emit_step(0);
      scoreboard_ = Scoreboard::kUnknown;  // guest code may run inside
      closed_ = 0;
      pending_ = -1;
      // The handler returns to the SYSCALL's own address; a non-zero
      // answer means execution continues where the service left pc.
      line("  ctx->pc = {};", hex(pc_));
      // A BIOS unit passes the value of register 2, a game unit the 20-bit code field of the word:
      // 0x0000004C gives 1.
      line("  if (psx_exc_syscall(ctx, {}) != 0) goto rec_exit;", bios_ ? reg(2) : hex((insn.word >> 6) & 0xFFFFF));
      return;
    case InsnKind::kBreak:
      emit_step(0);
      line("  psx_exc_break(ctx, {}, {});", hex((insn.word >> 6) & 0xFFFFF), hex(pc_));
      line("  goto rec_exit;");
      return;
    case InsnKind::kMfc0:
      emit_step(0);
      scoreboard_ = Scoreboard::kUnknown;  // a load of latency 0
      // Set after the step, which belongs to the state before this instruction. The next step then
      // reopens the window of rt.
      pending_ = static_cast<int>(insn.rt);
      line("  {{");
      line("  const uint32_t v = ctx->cop0[{}];", insn.rd);
      if (insn.rt) line("  r[{}] = v;", insn.rt);
      line("  ctx->load_latency = 0;");
      line("  ctx->load_pending_target = {};", insn.rt);
      // A move to register 0 writes no register and calls no hook; the cast keeps v from being
      // reported as unused.
      if (insn.rt) {
        line("  pgxp_cpu_alu(ctx, {}, v, 0, 0);", hex(insn.word));
      } else {
        line("  (void)v;");
      }
      line("  }}");
      return;
    case InsnKind::kMtc0:
      emit_step(0);
      // With Cause at 0x400 and all bits set in the source, the result is 0x700: the old bit 10 is
      // kept and just bits 8 and 9 are taken over.
      if (insn.rd == 13) {
        // Only the two software-interrupt bits of Cause are writable.
        line("  ctx->cop0[13] = (ctx->cop0[13] & ~0x300u) | ({} & 0x300u);", reg(insn.rt));
      } else {
        line("  ctx->cop0[{}] = {};", insn.rd, reg(insn.rt));
      }
      return;
    // For example 0x3C becomes 0x3F: 0x30 is kept, and 0x3C shifted right by two supplies the low
    // 0x0F.
    case InsnKind::kRfe:
      emit_step(0);
      // Pops the interrupt-enable/mode stack; bits 4 and 5 stay as they are.
      line("  ctx->cop0[12] = (ctx->cop0[12] & ~0x0Fu) | ((ctx->cop0[12] >> 2) & 0x0Fu);");
      line("  psx_irq_note_rfe();");
      return;
    // Whatever has no case above is taken for a GTE instruction, and emit_gte() in turn treats its
    // own leftovers as a store. A new kind therefore needs a case here.
    default:
      emit_gte(insn);
  }
}

// Picks the operand texts and a formula first and fills them in later, either with the registers
// themselves or, for the trapping form, with the names of local copies.
void FunctionEmitter::emit_alu(const Insn& insn) {
  // The operation as a template over its operands {a} and {b}.
  std::string a, b, v;
  const std::uint32_t rd = insn_written_register(insn);
  if (insn.op == 0) {
    switch (insn.funct) {
      case 0x00:
        a = reg(insn.rt);
        b = fmt::format("{}u", insn.sa);
        v = "{a} << {b}";
        break;
      case 0x02:
        a = reg(insn.rt);
        b = fmt::format("{}u", insn.sa);
        v = "{a} >> {b}";
        break;
      case 0x03:
        a = reg(insn.rt);
        b = fmt::format("{}u", insn.sa);
        v = "uint32_t(int32_t({a}) >> {b})";
        break;
      case 0x04:
        a = reg(insn.rt);
        b = reg(insn.rs);
        // Variable shifts use the low five bits of rs, as the processor does. Without the mask a
        // count of 32 or more would be undefined in C++.
        v = "{a} << ({b} & 31)";
        break;
      case 0x06:
        a = reg(insn.rt);
        b = reg(insn.rs);
        v = "{a} >> ({b} & 31)";
        break;
      case 0x07:
        a = reg(insn.rt);
        b = reg(insn.rs);
        v = "uint32_t(int32_t({a}) >> ({b} & 31))";
        break;
      default: {
        a = reg(insn.rs);
        b = reg(insn.rt);
        static const std::pair<std::uint32_t, const char*> ops[] = {
            {0x20, "{a} + {b}"},          {0x21, "{a} + {b}"},      {0x22, "{a} - {b}"},
            {0x23, "{a} - {b}"},          {0x24, "{a} & {b}"},      {0x25, "{a} | {b}"},
            {0x26, "{a} ^ {b}"},          {0x27, "~({a} | {b})"},   {0x2A, "uint32_t(int32_t({a}) < int32_t({b}))"},
            {0x2B, "uint32_t({a} < {b})"}};
        // A funct that is not in the table leaves the formula empty, so the table has to cover
        // every ALU operation that is not a shift.
        for (const auto& [funct, text] : ops) {
          if (funct == insn.funct) v = text;
        }
      }
    }
  } else {
    a = reg(insn.rs);
    // The three logical immediates are zero-extended, the others sign-extended: 0xFFFF is
    // 0x0000FFFF for op 0x0D but 0xFFFFFFFF for op 0x09.
    const bool zero_extended = insn.op >= 0x0C && insn.op <= 0x0E;
    b = hex(zero_extended ? insn.imm : static_cast<std::uint32_t>(insn.simm));
    switch (insn.op) {
      case 0x08:
      case 0x09:
        v = "{a} + {b}";
        break;
      case 0x0A:
        // The immediate is written as a signed decimal here. An unsigned hex literal such as
        // 0xFFFFFFFF would turn the comparison into an unsigned one.
        v = "uint32_t(int32_t({a}) < {b})";
        b = std::to_string(insn.simm);  // in int's range
        break;
      case 0x0B:
        // Sign-extended first and then compared unsigned, so an immediate of 0xFFFF stands for
        // 0xFFFFFFFF.
        v = "uint32_t({a} < {b})";
        break;
      case 0x0C:
        v = "{a} & {b}";
        break;
      case 0x0D:
        v = "{a} | {b}";
        break;
      case 0x0E:
        v = "{a} ^ {b}";
        break;
      default:
        a = "0u";
        b = "0u";
        // The result is a constant, 0x8001 giving 0x80010000. The formula names no operand, so
        // both are given as zero.
        v = hex(insn.imm << 16);
    }
  }
  // On a fast path the step is worked out already and there is no hook.
  const bool trap = bios_ && insn.kind == InsnKind::kAluTrap;
  // A trapping operation into register 0 has to go on, since it can still overflow. Without hooks
  // not even a step is written.
  if (rd == 0 && !trap) {
    if (hooks_) emit_step(insn.mask);
    return;  // no result, no hook
  }
  if (!trap) {
    const std::string value = fmt::format(fmt::runtime(v), fmt::arg("a", a), fmt::arg("b", b));
    if (hooks_) {
      // The step, the result and the hook in one call.
      line("  rec_unit_alu<{}>(ctx, {}, {});", advance_step(insn.mask), hex(insn.word), value);
    } else {
      line("  {} = {};", reg(rd), value);
    }
    return;
  }
  // Only the trapping form gets here. The operands are copied before the result is stored, so the
  // hook sees the old values even when rd is also a source.
  emit_step(insn.mask);
  std::string text = fmt::format("  {{ const uint32_t a = {}, b = {}, v = {};", a, b,
                                 fmt::format(fmt::runtime(v), fmt::arg("a", "a"), fmt::arg("b", "b")));
  if (trap) {
    // An addition overflows when the operands agree in sign and the result does not: 0x7FFFFFFF +
    // 1 gives 0x80000000, and the masked value 0x80000001 shifts down to 1. A subtraction needs
    // operands of different sign, as in 0x80000000 - 1.
    const bool subtract = insn.op == 0 && insn.funct == 0x22;
    // Either text put in opens one parenthesis more than it closes, and the format string supplies
    // the missing one; change them together.
    text += fmt::format(" if (({}) & (a ^ v)) >> 31) {{ ctx->pc = {}; psx_exc_overflow(ctx); goto rec_exit; }}",
                        subtract ? "((a ^ b)" : "(~(a ^ b)", hex(pc_));
  }
  // Comes after the overflow test, so an operation that traps leaves its destination as it was.
  if (rd != 0) text += fmt::format(" r[{}] = v;", rd);
  if (rd != 0 && hooks_) text += fmt::format(" pgxp_cpu_alu(ctx, {}, v, a, b);", hex(insn.word));
  line("{} }}", text);
}

// Expects a local ea in the generated block around it. The mask is the width less one: 1 for
// halfwords, 3 for words. Bytes and game units get no check.
void FunctionEmitter::emit_alignment_check(std::uint32_t width) {
  if (!bios_ || width == 1) return;
  line("  if (ea & {}u) {{", width - 1);
  line("    psx_exc_address_error(ctx, ea, {});", hex(pc_));
  line("    goto rec_exit;");
  line("  }}");
}

// Widens a loaded value by opcode. The byte 0x80 becomes 0xFFFFFF80 for 0x20 and 0x80 for 0x24;
// opcodes without a case return the value unchanged.
std::string FunctionEmitter::extend_load(const Insn& insn, const std::string& value) {
  switch (insn.op) {
    case 0x20:
      return fmt::format("uint32_t(int32_t(int8_t({})))", value);
    case 0x24:
      return fmt::format("({} & 0xFFu)", value);
    case 0x21:
      return fmt::format("uint32_t(int32_t(int16_t({})))", value);
    case 0x25:
      return fmt::format("({} & 0xFFFFu)", value);
    default:
      return value;
  }
}

std::string FunctionEmitter::effective_address(const Insn& insn) const {
  if (insn.simm == 0) return reg(insn.rs);
  // A negative offset relies on unsigned wraparound: -4 is added as 0xFFFFFFFC.
  return fmt::format("{} + {}", reg(insn.rs), hex(static_cast<std::uint32_t>(insn.simm)));
}

void FunctionEmitter::emit_load(const Insn& insn) {
  // The unit routine makes the access with the load's step, the register
  // write and the hook.
  const std::uint32_t width = insn_access_width(insn);
  // The unaligned kinds accept every address and so skip the check. Here ea is computed once,
  // tested, and handed to the access.
  if (bios_ && insn.kind == InsnKind::kLoad && width > 1) {
    line("  {{ const uint32_t ea = {};", effective_address(insn));
    emit_alignment_check(width);
    line("  rec_unit_load<{:#x}>(ctx, {}, ea); }}", insn.op, hex(insn.word));
  } else {
    line("  rec_unit_load<{:#x}>(ctx, {});", insn.op, hex(insn.word));
  }
  // The load's own step commits the load before it (and, on every path,
  // closes that window again at once); then this load is pending.
  forget_pending_window();
  scoreboard_ = Scoreboard::kUnknown;
  // Set last, because forget_pending_window() above still needs the register of the load before.
  pending_ = static_cast<int>(insn.rt);
}

void FunctionEmitter::emit_store(const Insn& insn) {
  // Unlike a load, a store makes its step separately and ahead of the address check, so a
  // misaligned one has made its step when the exception is raised.
  emit_step(insn.mask);
  const std::uint32_t width = insn_access_width(insn);
  if (bios_ && insn.kind == InsnKind::kStore && width > 1) {
    line("  {{ const uint32_t ea = {};", effective_address(insn));
    emit_alignment_check(width);
    line("  rec_unit_store<{:#x}>(ctx, {}, {}, ea); }}", insn.op, hex(insn.word), hex(pc_));
  } else {
    line("  rec_unit_store<{:#x}>(ctx, {}, {});", insn.op, hex(insn.word), hex(pc_));
  }
}

std::string FunctionEmitter::gte_data_read(std::uint32_t r) {
  return data_read_direct(r) ? fmt::format("ctx->gte_data[{}]", r) : fmt::format("gte_read_data(ctx, {})", r);
}

// value is the text of a C++ expression for the generated line, not a number known during
// translation.
void FunctionEmitter::gte_data_write(std::uint32_t r, const char* value) {
  if (data_write_direct(r)) {
    line("  ctx->gte_data[{}] = {};", r, value);
  } else {
    line("  gte_write_data(ctx, {}, {});", r, value);
  }
}

void FunctionEmitter::emit_gte(const Insn& insn) {
  emit_step(0);
  // Register moves out of the GTE and LWC2 leave a load pending.
  if (insn.kind == InsnKind::kGteLoad || (insn.kind == InsnKind::kGteMove && insn.rs < 4)) {
    scoreboard_ = Scoreboard::kUnknown;
    // The rt of a GTE load names a GTE register, so it must not be taken for a CPU register's
    // window. With -1 the next step forgets all closed windows.
    pending_ = insn.kind == InsnKind::kGteLoad ? -1 : static_cast<int>(insn.rt);
  }
  const std::string word = hex(insn.word);
  switch (insn.kind) {
    case InsnKind::kGteCommand:
      line("  gte_command(ctx, {});", hex(insn.word & 0x01FFFFFF));
      return;
    case InsnKind::kGteMove:
      line("  {{");
      // rs 4 and 6 move into the GTE, to data and control registers; 0 and the rest move out. Both
      // directions wait for the GTE before they touch its registers.
      if (insn.rs == 4 || insn.rs == 6) {
        line("  psx_cpu_gte_wait(ctx);");
        line("  const uint32_t v = {};", reg(insn.rt));
        if (insn.rs == 4) {
          gte_data_write(insn.rd, "v");
        } else if (control_direct(insn.rd)) {
          line("  ctx->gte_ctrl[{}] = v;", insn.rd);
        } else {
          line("  gte_write_control(ctx, {}, v);", insn.rd);
        }
      } else {
        line("  psx_cpu_gte_move_wait(ctx, {});", insn.rt);
        if (insn.rs == 0) {
          line("  const uint32_t v = {};", gte_data_read(insn.rd));
        } else if (control_direct(insn.rd)) {
          line("  const uint32_t v = ctx->gte_ctrl[{}];", insn.rd);
        } else {
          line("  const uint32_t v = gte_read_control(ctx, {});", insn.rd);
        }
        // A move to register 0 drops the value, but the wait and the hook below still take place.
        if (insn.rt) line("  r[{}] = v;", insn.rt);
      }
      line("  pgxp_cpu_cop2(ctx, {}, v, 0);", word);
      line("  }}");
      return;
    case InsnKind::kGteLoad:
      line("  {{");
      line("  psx_cpu_gte_wait(ctx);");
      line("  const uint32_t ea = {} + {};", reg(insn.rs), hex(static_cast<std::uint32_t>(insn.simm)));
      line("  const uint32_t v = psx_mem_read32_cop2(ctx, ea);");
      gte_data_write(insn.rt, "v");
      line("  pgxp_cpu_cop2(ctx, {}, v, ea);", word);
      line("  }}");
      return;
    default:
      line("  {{");
      line("  psx_cpu_gte_wait(ctx);");
      // Recorded before the store is made, so that it already names this instruction while the
      // store runs.
      line("  last_store_pc = {};", hex(pc_));
      line("  const uint32_t ea = {} + {};", reg(insn.rs), hex(static_cast<std::uint32_t>(insn.simm)));
      line("  const uint32_t v = {};", gte_data_read(insn.rt));
      line("  psx_mem_store32_inline(ctx, ea, v);");
      line("  pgxp_sxy_write_hook(ea, {});", insn.rt);
      line("  pgxp_cpu_cop2(ctx, {}, v, ea);", word);
      line("  }}");
  }
}

// The operation is chosen at compile time by funct, and both operands go in as values after the
// step.
void FunctionEmitter::emit_muldiv(const Insn& insn) {
  emit_step(insn.mask);
  line("  rec_unit_muldiv<{:#x}>(ctx, {}, {}, {});", insn.funct, hex(insn.word), reg(insn.rs), reg(insn.rt));
}

void FunctionEmitter::emit_hilo(const Insn& insn) {
  emit_step(insn.mask);
  // 0x10 and 0x12 read HI and LO into a register named by the word; the other two write them and
  // need the value of rs.
  if (insn.funct == 0x10 || insn.funct == 0x12) {
    line("  rec_unit_from_hilo(ctx, {});", hex(insn.word));
  } else {
    line("  rec_unit_to_hilo(ctx, {}, {});", hex(insn.word), reg(insn.rs));
  }
}

}  // namespace VarnlodeV4
