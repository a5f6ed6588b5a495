// One translated function as C++: the entry and resume switch, block starts,
// the per-instruction sequences, transfers with their delay slots, block ends
// and the common exit.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>

#include "tools/recompiler/emit.h"
#include "tools/recompiler/known_scoreboard.h"

namespace VarnlodeV4 {

namespace {

constexpr std::uint32_t kUncachedStart = 0xA0000000;
constexpr std::uint32_t kUncachedEnd = 0xC0000000;
constexpr std::uint32_t kRa = 31;

std::string reg(std::uint32_t n) { return n == 0 ? std::string("0u") : fmt::format("ctx->gpr[{}]", n); }
std::string hex(std::uint32_t v) { return fmt::format("0x{:08X}u", v); }
std::string label(std::uint32_t compile) { return fmt::format("L_{:08X}", compile); }
// A block's fast path after its guard, and its precise-slice check in front
// of the general code.
std::string fast_label(std::uint32_t compile) { return fmt::format("F_{:08X}", compile); }
std::string slice_label(std::uint32_t compile) { return fmt::format("S_{:08X}", compile); }
// Where a block's fast path leaves for its general code: before (G) or after
// (N) the instruction at `compile`.
std::string general_label(char where, std::uint32_t block, std::uint32_t compile) {
  return fmt::format("{}_{:08X}_{:08X}", where, block, compile);
}

bool data_read_direct(std::uint32_t r) {
  return r == 0 || r == 2 || r == 4 || r == 6 || (r >= 12 && r <= 14) || (r >= 20 && r <= 27) || r == 30;
}
bool data_write_direct(std::uint32_t r) { return r == 0 || r == 2 || r == 4 || r == 6 || (r >= 20 && r <= 27); }
bool control_direct(std::uint32_t r) {
  return !(r == 4 || r == 12 || r == 20 || r == 26 || r == 27 || r == 29 || r == 30 || r == 31);
}

class FunctionEmitter {
 public:
  FunctionEmitter(const Recompiler& rec, const FunctionPlan& f)
      : rec_(rec), f_(f), bios_(rec.options().profile == Profile::kBios) {
    blocks_ = f.labels;
    blocks_.insert(f.start);
    blocks_.insert(f.entries.begin(), f.entries.end());
    listed_ = rec.plan().leaves_on_return.count(f.shared_body ? f.stretch_start : f.start) != 0;
  }

  std::string emit() {
    // The first pass learns which blocks have a fast path, so that fast
    // paths can run on into one another's.
    std::string body;
    out_ = &body;
    emit_code();
    body.clear();
    deopt_labels_.clear();
    emit_code();
    for (const auto& entry : fast_blocks_) {
      const std::uint32_t start = entry.first;
      if (body.find(fmt::format("goto {};", fast_label(start))) == std::string::npos) {
        const std::string l = fmt::format("{}: ;\n", fast_label(start));
        if (const auto at = body.find(l); at != std::string::npos) body.erase(at, l.size());
      }
    }
    std::string text;
    out_ = &text;
    const std::string name = function_symbol(rec_, f_);
    if (f_.shared_body) {
      line("void {}(GuestContext* ctx, uint32_t entry) {{", name);
      emit_resume_switch(true);
      line("  switch (entry) {{");
      for (std::uint32_t e : f_.entries) line("    case {}: goto {};", hex(rec_.run_address(e)), label(e));
      line("    default: return;");
      line("  }}");
    } else {
      line("void {}(GuestContext* ctx) {{", name);
      line("  ++psx_scheduler.unit_depth;");
      if (bios_) line("  psx_exec_current_function = {};", hex(rec_.table_key(f_.start)));
      emit_resume_switch(bios_);
      if (!bios_) line("  psx_exec_current_function = {};", hex(rec_.run_address(f_.start)));
    }
    // A block's fast path may leave for its general code inside a transfer,
    // so the transfer's words live at function scope.
    if (body.find("taken = ") != std::string::npos) line("  bool taken;");
    if (body.find("target = ") != std::string::npos) line("  uint32_t target;");
    text += body;
    if (body.find("goto rec_exit;") != std::string::npos) {
      line("rec_exit:");
      line("{}", f_.shared_body ? "  return;" : "  rec_unit_leave();");
    } else if (!f_.shared_body) {
      line("  rec_unit_leave();");
    }
    line("}}");
    return text;
  }

 private:
  template <typename... Args>
  void line(fmt::format_string<Args...> format, Args&&... args) {
    *out_ += fmt::format(format, std::forward<Args>(args)...);
    *out_ += '\n';
  }

  std::uint32_t run(std::uint32_t compile) const { return rec_.run_address(compile); }

  void emit_resume_switch(bool always) {
    std::vector<std::uint32_t> keys;
    for (std::uint32_t l : f_.labels) {
      if (!f_.shared_body || std::find(f_.entries.begin(), f_.entries.end(), l) == f_.entries.end()) keys.push_back(l);
    }
    if (keys.empty() && !always) return;
    line("  if (const uint32_t k = ctx->pc) {{");
    line("    ctx->pc = 0;");
    if (!keys.empty()) {
      line("    switch (k) {{");
      for (std::uint32_t l : keys) line("      case {}: goto {};", hex(l), label(l));
      line("      default: break;");
      line("    }}");
    }
    line("  }}");
  }

  void forget_pending_window() {
    if (pending_ < 0) {
      closed_ = 0;
    } else if (pending_ < 32) {
      closed_ &= ~(1u << pending_);
    }
  }

  bool is_internal(std::uint32_t target_run, bool call) const {
    if (call) return false;
    const std::uint32_t c = rec_.compile_address(target_run);
    return blocks_.count(c) != 0 && run(c) == target_run;
  }

  // Instructions from a block start through the delay slot of the transfer
  // that ends it, or up to the next block start.
  std::uint32_t block_length(std::uint32_t start) const {
    std::uint32_t n = 0;
    for (std::uint32_t a = start; a < f_.end; a += 4) {
      if (a != start && blocks_.count(a)) break;
      ++n;
      const Insn insn = decode_insn(rec_.word_at(a));
      if (insn.kind == InsnKind::kReserved) break;
      if (insn_has_delay_slot(insn)) return n + (a + 4 < f_.end || rec_.in_image(a + 4) ? 1 : 0);
    }
    return n;
  }

  void emit_code() {
    bool runs_on = true;
    for (std::uint32_t a = f_.start; a < f_.end;) {
      const bool block_start = blocks_.count(a) != 0;
      if (block_start) {
        scoreboard_ = Scoreboard::kUnknown;  // reached from elsewhere
        closed_ = 0;
        pending_ = -1;
        if (a != f_.start || f_.shared_body || referenced_entry()) line("{}:", label(a));
        block_ = a;
        const std::string fast = emit_fast_block(a);
        *out_ += fast;
        if (!bios_) {
          if (!fast.empty()) line("{}: ;", slice_label(a));
          line("  if (psx_exec_precise_slice_enabled && psx_exec_precise_slice(ctx, {}, {}, 0)) goto rec_exit;",
               hex(run(a)), block_length(a));
        }
      } else if (!runs_on) {
        a += 4;  // unreachable: no block start after a transfer
        continue;
      }
      const Insn insn = decode_insn(rec_.word_at(a));
      runs_on = emit_instruction(a, insn, block_start);
      a += insn_has_delay_slot(insn) ? 8 : 4;
      // A delay slot that is also a block start is translated again as its own block.
      if (insn_has_delay_slot(insn) && blocks_.count(a - 4)) a -= 4, runs_on = false;
    }
    if (runs_on) emit_run_off_end(f_.end);
  }

  bool referenced_entry() const {
    // Loops back to the entry jump to its label.
    for (std::uint32_t a = f_.start; a < f_.end; a += 4) {
      const Insn insn = decode_insn(rec_.word_at(a));
      if ((insn.kind == InsnKind::kBranch || (insn.kind == InsnKind::kJump && !insn.links)) &&
          insn_static_target(insn, run(a)) == run(f_.start) && !(insn.kind == InsnKind::kBranch && insn.links)) {
        return true;
      }
    }
    return false;
  }

  void emit_run_off_end(std::uint32_t e) {
    const std::uint32_t target = run(e);
    line("  // runs off the end into 0x{:08X}", target);
    if (bios_) {
      line("  rec_cycles_flush();");
      line("  rec_unit_service_at(ctx, {});", hex(target));
      line("  ctx->pc = {};", hex(target));
      line("  goto rec_exit;");
      return;
    }
    const auto found = rec_.plan().function_at.find(e);
    if (found != rec_.plan().function_at.end()) {
      const FunctionPlan* next = &rec_.plan().functions[found->second];
      line("  if (rec_game_entry_valid({})) {{", hex(target));
      line("    {}(ctx);", function_symbol(rec_, *next));
      line("  }} else {{");
      line("    ctx->pc = {};", hex(target));
      line("  }}");
    } else {
      line("  ctx->pc = {};", hex(target));
    }
    line("  goto rec_exit;");
  }

  // The scoreboard step on one line. What the function knows of the
  // scoreboard shortens it: a window closed earlier in the block stays closed
  // until a load to that register commits; after a commit nothing is
  // pending, and after a second one the sink slot and last target already
  // hold what a further commit would write.
  void emit_step(std::uint32_t mask) {
    std::string text = "  rec_unit_issue(ctx);";
    for (std::uint32_t r = 1; r < 32; ++r) {
      if (!(mask & (1u << r)) || (closed_ & (1u << r))) continue;
      text += fmt::format(" ctx->load_delay[{}] = 0;", r);
      closed_ |= 1u << r;
    }
    if (scoreboard_ == Scoreboard::kUnknown) {
      text += " rec_unit_commit(ctx);";
      scoreboard_ = Scoreboard::kIdle;
      // The commit opens the window of the pending load's target.
      forget_pending_window();
      pending_ = 32;
    } else if (scoreboard_ == Scoreboard::kIdle) {
      text += " rec_unit_commit_idle(ctx);";
      scoreboard_ = Scoreboard::kSettled;
    }
    line("{}", text);
  }

  bool fetches(std::uint32_t a, bool block_start) const {
    const std::uint32_t pc = run(a);
    return block_start || (pc & 15) == 0 || (pc >= kUncachedStart && pc < kUncachedEnd);
  }

  void emit_fetch(std::uint32_t a, bool block_start) {
    const std::uint32_t pc = run(a);
    if (bios_ && rec_.in_patch_range(pc)) emit_patch_guard(pc);
    if (fetches(a, block_start)) {
      line("  rec_unit_fetch(ctx, {});", hex(pc));
    }
  }

  void emit_patch_guard(std::uint32_t pc) {
    for (const auto& [start, end] : rec_.options().patch_ranges) {
      if (pc < start || pc >= end) continue;
      std::string words;
      for (std::uint32_t w = start; w < end; w += 4) {
        words += fmt::format("{}{}", words.empty() ? "" : ", ", hex(rec_.word_at(rec_.compile_address(w))));
      }
      line("  {{");
      line("    static const uint32_t kTranslated[] = {{{}}};", words);
      line("    if (!rec_unit_range_intact(ctx, {}, kTranslated, {})) {{", hex(start), (end - start) / 4);
      line("      rec_cycles_flush();");
      line("      rec_unit_service_at(ctx, {});", hex(pc));
      line("      ctx->pc = {};", hex(pc));
      line("      goto rec_exit;");
      line("    }}");
      line("  }}");
    }
  }

  // Emits one instruction; false when execution does not run on past it.
  void general_label_if_used(char where, std::uint32_t a) {
    const std::string l = general_label(where, block_, a);
    if (deopt_labels_.count(l)) line("{}: ;", l);
  }

  bool emit_instruction(std::uint32_t a, const Insn& insn, bool block_start) {
    const std::uint32_t pc = run(a);
    general_label_if_used('G', a);
    line("  // {:08X} {}", pc, insn_text(insn, pc));
    if (insn.kind == InsnKind::kReserved) {
      line("  rec_unit_reserved(ctx, {});", hex(pc));
      line("  goto rec_exit;");
      return false;
    }
    emit_fetch(a, block_start);
    switch (insn.kind) {
      case InsnKind::kBranch:
      case InsnKind::kJump:
      case InsnKind::kJumpRegister:
        emit_transfer(a, insn);
        return false;
      default:
        emit_simple(a, insn);
        general_label_if_used('N', a);
        return true;
    }
  }

  void emit_delay_slot(std::uint32_t a) {
    if (!rec_.in_image(a + 4)) return;
    const Insn ds = decode_insn(rec_.word_at(a + 4));
    const std::uint32_t pc = run(a + 4);
    general_label_if_used('G', a + 4);
    line("  // {:08X} {} (delay slot)", pc, insn_text(ds, pc));
    if (ds.kind == InsnKind::kReserved) {
      line("  rec_unit_reserved(ctx, {});", hex(pc));
      line("  goto rec_exit;");
      return;
    }
    emit_fetch(a + 4, false);
    if (insn_has_delay_slot(ds)) {
      emit_step(ds.mask);  // a transfer in a delay slot only costs its cycle
    } else {
      emit_simple(a + 4, ds);
      general_label_if_used('N', a + 4);
    }
  }

  // The service point at a block end: in the general code after the flush;
  // on a fast path (`fast_owed` cycles not yet in the batch) flush and
  // service in one.
  std::string service(const std::string& target, const std::optional<std::uint32_t>& fast_owed) const {
    if (fast_owed) return fmt::format("rec_unit_end_plain(ctx, {}u, {})", *fast_owed, target);
    return fmt::format("rec_unit_service_at(ctx, {})", target);
  }

  void emit_edge(std::uint32_t target, bool call, const char* indent, const std::optional<std::uint32_t>& fast_owed) {
    if (is_internal(target, call)) {
      const std::uint32_t c = rec_.compile_address(target);
      if (fast_owed && runs_on_fast(c)) {
        // Nothing ran since the guard: the next block's fast path needs no guard of its own.
        line("{}if ({}) goto {};", indent, service(hex(target), fast_owed), fast_label(c));
      } else {
        line("{}{};", indent, service(hex(target), fast_owed));
      }
      line("{}goto {};", indent, label(c));
      return;
    }
    line("{}{};", indent, service(hex(target), fast_owed));
    line("{}ctx->pc = {};", indent, hex(target));
    line("{}goto rec_exit;", indent);
  }

  // Whether the fast path being emitted may go on into the fast path of the
  // block at `c` past its guard: the scoreboard as known here meets that
  // guard, and this block's guard tested the words that one needs.
  bool runs_on_fast(std::uint32_t c) const {
    const auto found = fast_blocks_.find(c);
    if (found == fast_blocks_.end()) return false;
    const FastGuard& needs = found->second;
    return board_->meets_guard(needs.loads) && (!needs.loads || guard_.loads) && (!needs.stores || guard_.stores);
  }

  void emit_transfer(std::uint32_t a, const Insn& insn) {
    emit_step(insn.mask);
    line("  {{");
    emit_transfer_head(a, insn);
    emit_delay_slot(a);
    emit_transfer_end(a, insn);
    line("  }}");
  }

  // Before the delay slot: the condition or the target read, the link written.
  void emit_transfer_head(std::uint32_t a, const Insn& insn) {
    const std::uint32_t link = run(a) + 8;
    if (insn.kind == InsnKind::kBranch) {
      const std::string s = reg(insn.rs), t = reg(insn.rt);
      std::string condition;
      switch (insn.op) {
        case 0x04:
          condition = fmt::format("{} == {}", s, t);
          break;
        case 0x05:
          condition = fmt::format("{} != {}", s, t);
          break;
        case 0x06:
          condition = fmt::format("int32_t({}) <= 0", s);
          break;
        case 0x07:
          condition = fmt::format("int32_t({}) > 0", s);
          break;
        default:
          condition = fmt::format("int32_t({}) {} 0", s, (insn.rt & 1) ? ">=" : "<");
      }
      line("  taken = {};", condition);
      if (insn.links) line("  ctx->gpr[31] = {};", hex(link));
    } else if (insn.kind == InsnKind::kJump) {
      if (insn.links) line("  ctx->gpr[31] = {};", hex(link));
    } else {
      line("  target = {};", reg(insn.rs));
      if (insn.links && insn.rd) line("  ctx->gpr[{}] = {};", insn.rd, hex(link));
    }
  }

  // After the delay slot: the link written again, the flush and the edges.
  // On a fast path `fast_owed` holds the cycles not yet in the batch.
  void emit_transfer_end(std::uint32_t a, const Insn& insn, const std::optional<std::uint32_t>& fast_owed = {}) {
    const std::uint32_t pc = run(a);
    const std::uint32_t link = pc + 8;
    const auto flush = [&] {
      if (!fast_owed) line("  rec_cycles_flush();");
    };
    if (insn.kind == InsnKind::kBranch) {
      flush();
      line("  if (taken) {{");
      emit_edge(insn_static_target(insn, pc), insn.links, "    ", fast_owed);
      line("  }}");
      emit_edge(link, false, "  ", fast_owed);
    } else if (insn.kind == InsnKind::kJump) {
      if (insn.links) line("  ctx->gpr[31] = {};", hex(link));
      flush();
      emit_edge(insn_static_target(insn, pc), insn.links, "  ", fast_owed);
    } else {
      if (insn.links && insn.rd) line("  ctx->gpr[{}] = {};", insn.rd, hex(link));
      flush();
      if (!insn.links && insn.rs != kRa) emit_target_switch(fast_owed);
      line("  {};", service("target", fast_owed));
      line("  ctx->pc = target;");
      if (listed_ && !insn.links && insn.rs == kRa) line("  psx_irq_leave_on_return();");
      line("  goto rec_exit;");
    }
  }

  // A computed jump to one of the function's own code pointers (a jump
  // table) continues inside the function.
  void emit_target_switch(const std::optional<std::uint32_t>& fast_owed) {
    std::vector<std::uint32_t> targets;
    const auto& pointers = rec_.plan().code_pointers;
    // The entry itself has a label only when a branch loops back to it.
    for (auto p = pointers.upper_bound(f_.start); p != pointers.end() && *p < f_.end; ++p) {
      if (blocks_.count(*p)) targets.push_back(*p);
    }
    if (targets.empty()) return;
    line("  switch (target) {{");
    for (std::uint32_t t : targets) {
      line("    case {}:", hex(run(t)));
      emit_edge(run(t), false, "      ", fast_owed);
    }
    line("    default: break;");
    line("  }}");
  }

  void emit_alu(const Insn& insn) {
    std::string a, b, v;
    const std::uint32_t rd = insn_written_register(insn);
    if (insn.op == 0) {
      switch (insn.funct) {
        case 0x00:
          a = reg(insn.rt);
          b = fmt::format("{}u", insn.sa);
          v = "a << b";
          break;
        case 0x02:
          a = reg(insn.rt);
          b = fmt::format("{}u", insn.sa);
          v = "a >> b";
          break;
        case 0x03:
          a = reg(insn.rt);
          b = fmt::format("{}u", insn.sa);
          v = "uint32_t(int32_t(a) >> b)";
          break;
        case 0x04:
          a = reg(insn.rt);
          b = reg(insn.rs);
          v = "a << (b & 31)";
          break;
        case 0x06:
          a = reg(insn.rt);
          b = reg(insn.rs);
          v = "a >> (b & 31)";
          break;
        case 0x07:
          a = reg(insn.rt);
          b = reg(insn.rs);
          v = "uint32_t(int32_t(a) >> (b & 31))";
          break;
        default: {
          a = reg(insn.rs);
          b = reg(insn.rt);
          static const std::pair<std::uint32_t, const char*> ops[] = {
              {0x20, "a + b"},          {0x21, "a + b"},    {0x22, "a - b"},
              {0x23, "a - b"},          {0x24, "a & b"},    {0x25, "a | b"},
              {0x26, "a ^ b"},          {0x27, "~(a | b)"}, {0x2A, "uint32_t(int32_t(a) < int32_t(b))"},
              {0x2B, "uint32_t(a < b)"}};
          for (const auto& [funct, text] : ops) {
            if (funct == insn.funct) v = text;
          }
        }
      }
    } else {
      a = reg(insn.rs);
      const bool zero_extended = insn.op >= 0x0C && insn.op <= 0x0E;
      b = hex(zero_extended ? insn.imm : static_cast<std::uint32_t>(insn.simm));
      switch (insn.op) {
        case 0x08:
        case 0x09:
          v = "a + b";
          break;
        case 0x0A:
          v = "uint32_t(int32_t(a) < int32_t(b))";
          break;
        case 0x0B:
          v = "uint32_t(a < b)";
          break;
        case 0x0C:
          v = "a & b";
          break;
        case 0x0D:
          v = "a | b";
          break;
        case 0x0E:
          v = "a ^ b";
          break;
        default:
          a = "0u";
          b = "0u";
          v = hex(insn.imm << 16);
      }
    }
    const bool trap = bios_ && insn.kind == InsnKind::kAluTrap;
    if (rd == 0 && !trap) return;  // no result, no hook
    std::string text = fmt::format("  {{ const uint32_t a = {}, b = {}, v = {};", a, b, v);
    if (trap) {
      const bool subtract = insn.op == 0 && insn.funct == 0x22;
      text += fmt::format(" if (({}) & (a ^ v)) >> 31) {{ ctx->pc = {}; psx_exc_overflow(ctx); goto rec_exit; }}",
                          subtract ? "((a ^ b)" : "(~(a ^ b)", hex(pc_));
    }
    if (rd != 0) text += fmt::format(" ctx->gpr[{}] = v;", rd);
    if (rd != 0 && hooks_) text += fmt::format(" pgxp_cpu_alu(ctx, {}, v, a, b);", hex(insn.word));
    line("{} }}", text);
  }

  void emit_alignment_check(std::uint32_t width) {
    if (!bios_ || width == 1) return;
    line("  if (address & {}u) {{", width - 1);
    line("    psx_exc_address_error(ctx, address, {});", hex(pc_));
    line("    goto rec_exit;");
    line("  }}");
  }

  void emit_load(const Insn& insn) {
    line("  {{ const uint32_t address = {} + {};", reg(insn.rs), hex(static_cast<std::uint32_t>(insn.simm)));
    std::string value;
    const std::uint32_t mask = insn.mask;
    switch (insn.op) {
      case 0x20:
        value = fmt::format("uint32_t(int32_t(int8_t(psx_mem_read8_timed_inline(ctx, address, {}, {}))))", insn.rt,
                            hex(mask));
        break;
      case 0x24:
        value = fmt::format("psx_mem_read8_timed_inline(ctx, address, {}, {}) & 0xFFu", insn.rt, hex(mask));
        break;
      case 0x21:
        value = fmt::format("uint32_t(int32_t(int16_t(rec_unit_read16(ctx, address, {}, {}))))", insn.rt, hex(mask));
        break;
      case 0x25:
        value = fmt::format("rec_unit_read16(ctx, address, {}, {}) & 0xFFFFu", insn.rt, hex(mask));
        break;
      case 0x22:
        value = fmt::format("rec_unit_lwl(ctx, address, {}, {}, {})", reg(insn.rt), insn.rt, hex(mask));
        break;
      case 0x26:
        value = fmt::format("rec_unit_lwr(ctx, address, {}, {}, {})", reg(insn.rt), insn.rt, hex(mask));
        break;
      default:
        value = fmt::format("rec_unit_read32(ctx, address, {}, {})", insn.rt, hex(mask));
    }
    if (insn.kind == InsnKind::kLoad)
      emit_alignment_check(insn.op == 0x23 ? 4 : (insn.op == 0x21 || insn.op == 0x25) ? 2 : 1);
    if (insn.rt == 0) {
      line("  (void)({}); }}", value);
    } else {
      line("  const uint32_t v = {}; ctx->gpr[{}] = v; pgxp_cpu_load(ctx, {}, address, v); }}", value, insn.rt,
           hex(insn.word));
    }
    // The load's own step commits the load before it (and, on every path,
    // closes that window again at once); then this load is pending.
    forget_pending_window();
    scoreboard_ = Scoreboard::kUnknown;
    pending_ = static_cast<int>(insn.rt);
  }

  void emit_store(const Insn& insn) {
    emit_step(insn.mask);
    line("  {{ const uint32_t address = {} + {}, v = {};", reg(insn.rs), hex(static_cast<std::uint32_t>(insn.simm)),
         reg(insn.rt));
    std::string access;
    switch (insn.op) {
      case 0x28:
        access = "psx_mem_store8_inline(ctx, address, v & 0xFFu);";
        break;
      case 0x29:
        emit_alignment_check(2);
        access = "psx_mem_store16_inline(ctx, address, v & 0xFFFFu);";
        break;
      case 0x2A:
        access = "rec_unit_swl(ctx, address, v);";
        break;
      case 0x2E:
        access = "rec_unit_swr(ctx, address, v);";
        break;
      default:
        emit_alignment_check(4);
        access = "psx_mem_store32_inline(ctx, address, v);";
    }
    line("  last_store_pc = {}; {} pgxp_cpu_store(ctx, {}, address, v); }}", hex(pc_), access, hex(insn.word));
  }

  std::string gte_data_read(std::uint32_t r) {
    return data_read_direct(r) ? fmt::format("ctx->gte_data[{}]", r) : fmt::format("gte_read_data(ctx, {})", r);
  }
  void gte_data_write(std::uint32_t r, const char* value) {
    if (data_write_direct(r)) {
      line("  ctx->gte_data[{}] = {};", r, value);
    } else {
      line("  gte_write_data(ctx, {}, {});", r, value);
    }
  }

  void emit_gte(const Insn& insn) {
    emit_step(0);
    // Register moves out of the GTE and LWC2 leave a load pending.
    if (insn.kind == InsnKind::kGteLoad || (insn.kind == InsnKind::kGteMove && insn.rs < 4)) {
      scoreboard_ = Scoreboard::kUnknown;
      pending_ = insn.kind == InsnKind::kGteLoad ? -1 : static_cast<int>(insn.rt);
    }
    const std::string word = hex(insn.word);
    switch (insn.kind) {
      case InsnKind::kGteCommand:
        line("  gte_command(ctx, {});", hex(insn.word & 0x01FFFFFF));
        return;
      case InsnKind::kGteMove:
        line("  {{");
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
          if (insn.rt) line("  ctx->gpr[{}] = v;", insn.rt);
        }
        line("  pgxp_cpu_cop2(ctx, {}, v, 0);", word);
        line("  }}");
        return;
      case InsnKind::kGteLoad:
        line("  {{");
        line("  psx_cpu_gte_wait(ctx);");
        line("  const uint32_t address = {} + {};", reg(insn.rs), hex(static_cast<std::uint32_t>(insn.simm)));
        line("  const uint32_t v = psx_mem_read32_cop2(ctx, address);");
        gte_data_write(insn.rt, "v");
        line("  pgxp_cpu_cop2(ctx, {}, v, address);", word);
        line("  }}");
        return;
      default:
        line("  {{");
        line("  psx_cpu_gte_wait(ctx);");
        line("  last_store_pc = {};", hex(pc_));
        line("  const uint32_t address = {} + {};", reg(insn.rs), hex(static_cast<std::uint32_t>(insn.simm)));
        line("  const uint32_t v = {};", gte_data_read(insn.rt));
        line("  psx_mem_store32_inline(ctx, address, v);");
        line("  pgxp_sxy_write_hook(address, {});", insn.rt);
        line("  pgxp_cpu_cop2(ctx, {}, v, address);", word);
        line("  }}");
    }
  }

  void emit_muldiv(const Insn& insn) {
    emit_step(insn.mask);
    const std::string word = hex(insn.word);
    line("  {{");
    line("  const uint32_t a = {};", reg(insn.rs));
    line("  const uint32_t b = {};", reg(insn.rt));
    switch (insn.funct) {
      case 0x18:
        line("  const uint64_t p = uint64_t(int64_t(int32_t(a)) * int64_t(int32_t(b)));");
        line("  ctx->hi = uint32_t(p >> 32);");
        line("  ctx->lo = uint32_t(p);");
        line("  psx_cpu_muldiv_begin(ctx, uint32_t(psx_cpu_mult_latency(int32_t(a))));");
        break;
      case 0x19:
        line("  const uint64_t p = uint64_t(a) * uint64_t(b);");
        line("  ctx->hi = uint32_t(p >> 32);");
        line("  ctx->lo = uint32_t(p);");
        line("  psx_cpu_muldiv_begin(ctx, uint32_t(psx_cpu_multu_latency(a)));");
        break;
      case 0x1A:
        line("  rec_unit_div(ctx, a, b);");
        line("  psx_cpu_muldiv_begin(ctx, kDivLatency);");
        break;
      default:
        line("  rec_unit_divu(ctx, a, b);");
        line("  psx_cpu_muldiv_begin(ctx, kDivLatency);");
    }
    line("  pgxp_cpu_muldiv(ctx, {}, ctx->hi, ctx->lo, a, b);", word);
    line("  }}");
  }

  void emit_hilo(const Insn& insn) {
    emit_step(insn.mask);
    const char* which = (insn.funct == 0x10 || insn.funct == 0x11) ? "hi" : "lo";
    line("  {{");
    if (insn.funct == 0x10 || insn.funct == 0x12) {
      line("  const uint32_t v = ctx->{};", which);
      if (insn.rd) line("  ctx->gpr[{}] = v;", insn.rd);
      line("  psx_cpu_muldiv_wait(ctx);");
      if (insn.rd) {
        line("  pgxp_cpu_alu(ctx, {}, v, v, 0);", hex(insn.word));
      } else {
        line("  (void)v;");
      }
    } else {
      line("  const uint32_t v = {};", reg(insn.rs));
      line("  ctx->{} = v;", which);
      line("  pgxp_cpu_alu(ctx, {}, v, v, 0);", hex(insn.word));
    }
    line("  }}");
  }

  void emit_simple(std::uint32_t a, const Insn& insn) {
    pc_ = run(a);
    switch (insn.kind) {
      case InsnKind::kNop:
        emit_step(0);
        return;
      case InsnKind::kAlu:
      case InsnKind::kAluTrap:
        emit_step(insn.mask);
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
        pending_ = static_cast<int>(insn.rt);
        line("  {{");
        line("  const uint32_t v = ctx->cop0[{}];", insn.rd);
        if (insn.rt) line("  ctx->gpr[{}] = v;", insn.rt);
        line("  ctx->load_latency = 0;");
        line("  ctx->load_pending_target = {};", insn.rt);
        if (insn.rt) {
          line("  pgxp_cpu_alu(ctx, {}, v, 0, 0);", hex(insn.word));
        } else {
          line("  (void)v;");
        }
        line("  }}");
        return;
      case InsnKind::kMtc0:
        emit_step(0);
        if (insn.rd == 13) {
          // Only the two software-interrupt bits of Cause are writable.
          line("  ctx->cop0[13] = (ctx->cop0[13] & ~0x300u) | ({} & 0x300u);", reg(insn.rt));
        } else {
          line("  ctx->cop0[{}] = {};", insn.rd, reg(insn.rt));
        }
        return;
      case InsnKind::kRfe:
        emit_step(0);
        // Pops the interrupt-enable/mode stack; bits 4 and 5 stay as they are.
        line("  ctx->cop0[12] = (ctx->cop0[12] & ~0x0Fu) | ((ctx->cop0[12] >> 2) & 0x0Fu);");
        line("  psx_irq_note_rfe();");
        return;
      default:
        emit_gte(insn);
    }
  }


  // ---- A block's fast path ----
  //
  // In front of the general code of a game block: when the guard finds plain
  // charging and a scoreboard state translation can work from, the block's
  // scoreboard steps are done at translation time, its cycles are added to
  // the batch as constants where something could see them, and RAM word and
  // halfword loads and RAM stores are made inline. Whatever the fast path
  // cannot follow (a cache miss, a load or store off the RAM path, a changed
  // charging mode) brings the context up to date and continues in the general
  // code at that instruction, which does the same work step by step.

  // Whether the instruction at a has a fast form. In the BIOS form, ADD, ADDI
  // and SUB trap, guarded kernel words are compared before they run and
  // uncached code fetches every instruction: none of those has one.
  bool fast_supported(std::uint32_t a, const Insn& insn) const {
    const std::uint32_t pc = run(a);
    if (bios_ && (rec_.in_patch_range(pc) || (pc >= kUncachedStart && pc < kUncachedEnd))) return false;
    switch (insn.kind) {
      case InsnKind::kAluTrap:
        return !bios_;
      case InsnKind::kNop:
      case InsnKind::kAlu:
      case InsnKind::kLoad:
      case InsnKind::kStore:
      case InsnKind::kBranch:
      case InsnKind::kJump:
      case InsnKind::kJumpRegister:
        return true;
      default:
        return false;
    }
  }

  // The block's instructions with a fast form (a transfer with its delay
  // slot), up to the first without one, where the fast path hands over to
  // the general code (`hands_over_at`, else 0). `runs_on_into` is the address
  // the block runs on into when it ends without a transfer, else 0.
  std::vector<std::uint32_t> fast_block_addresses(std::uint32_t start, std::uint32_t& runs_on_into,
                                                  std::uint32_t& hands_over_at) const {
    std::vector<std::uint32_t> list;
    runs_on_into = 0;
    hands_over_at = 0;
    for (std::uint32_t a = start;; a += 4) {
      if (a >= f_.end || (a != start && blocks_.count(a))) {
        runs_on_into = a;
        return list;
      }
      const Insn insn = decode_insn(rec_.word_at(a));
      const bool slot_fast = !insn_has_delay_slot(insn) || !rec_.in_image(a + 4) ||
                             fast_supported(a + 4, decode_insn(rec_.word_at(a + 4)));
      if (!fast_supported(a, insn) || !slot_fast) {
        hands_over_at = a;
        return list;
      }
      list.push_back(a);
      if (!insn_has_delay_slot(insn)) continue;
      if (rec_.in_image(a + 4)) list.push_back(a + 4);
      return list;
    }
  }

  std::string emit_fast_block(std::uint32_t start) {
    std::uint32_t runs_on_into = 0, hands_over_at = 0;
    const std::vector<std::uint32_t> list = fast_block_addresses(start, runs_on_into, hands_over_at);
    if (list.empty()) return {};
    bool loads = false, stores = false;
    for (std::uint32_t a : list) {
      loads |= decode_insn(rec_.word_at(a)).kind == InsnKind::kLoad;
      stores |= decode_insn(rec_.word_at(a)).kind == InsnKind::kStore;
    }
    std::string text;
    std::string* const general = out_;
    out_ = &text;
    KnownScoreboard board(loads);
    board_ = &board;
    owed_ = 0;
    const std::set<std::string> labels_before = deopt_labels_;
    // In a game unit the guard fails over to the precise-slice check in front
    // of the general code.
    line("  if (!rec_unit_fast_block(ctx, {}, {})) goto {};", loads, stores,
         bios_ ? deopt('G', start) : slice_label(start));
    line("{}: ;", fast_label(start));
    guard_ = {loads, stores};
    hooks_ = false;
    for (std::size_t i = 0; i < list.size() && board.known(); ++i) {
      const std::uint32_t a = list[i];
      const Insn insn = decode_insn(rec_.word_at(a));
      fast_fetch(a, a == start);
      if (!insn_has_delay_slot(insn)) {
        fast_simple(a, insn);
        continue;
      }
      owed_ += board.step(insn.mask);
      line("  {}{{", board.take_immediate());
      emit_transfer_head(a, insn);
      if (i + 1 < list.size()) {
        const std::uint32_t d = list[++i];
        const Insn ds = decode_insn(rec_.word_at(d));
        fast_fetch(d, false);
        if (insn_has_delay_slot(ds)) {
          owed_ += board.step(ds.mask);
          line("  {}", board.take_immediate());
        } else {
          fast_simple(d, ds);
        }
      }
      // Charging is still plain here: the flush needs no mode tests.
      const std::uint32_t owed = owed_;
      owed_ = 0;
      if (std::string known = board.stores(); !known.empty()) line("  {}", known);
      emit_transfer_end(a, insn, owed);
      line("  }}");
    }
    if (hands_over_at && board.known()) line("  {}", leave_for('G', hands_over_at));
    if (runs_on_into && board.known()) {
      line("  {}{}", board.stores(), settle());
      if (runs_on_into < f_.end) {
        line("  goto {};", label(runs_on_into));
      } else {
        emit_run_off_end(f_.end);
      }
    }
    out_ = general;
    board_ = nullptr;
    hooks_ = true;
    if (!board.known()) {
      deopt_labels_ = labels_before;
      return {};
    }
    fast_blocks_[start] = {loads, stores};
    return text;
  }

  std::string deopt(char where, std::uint32_t a) {
    std::string l = general_label(where, block_, a);
    deopt_labels_.insert(l);
    return l;
  }

  // The cycles owed so far, added to the batch.
  std::string settle() {
    if (owed_ == 0) return {};
    std::string text = fmt::format("psx_scheduler.batch += {}u; ", owed_);
    owed_ = 0;
    return text;
  }

  // The context brought up to date on a branch that leaves for the general
  // code; the fast path's own knowledge and owed cycles stay as they are for
  // the path that goes on.
  std::string handover() const {
    return board_->stores() + (owed_ ? fmt::format("psx_scheduler.batch += {}u; ", owed_) : std::string());
  }

  std::string leave_for(char where, std::uint32_t a) { return fmt::format("{}goto {};", handover(), deopt(where, a)); }

  void fast_fetch(std::uint32_t a, bool block_start) {
    if (!fetches(a, block_start)) return;
    line("  if (!rec_unit_fetch_cached({})) [[unlikely]] {{ {} }}", hex(run(a)), leave_for('G', a));
  }

  void fast_simple(std::uint32_t a, const Insn& insn) {
    pc_ = run(a);
    switch (insn.kind) {
      case InsnKind::kNop:
        owed_ += board_->step(0);
        if (std::string s = board_->take_immediate(); !s.empty()) line("  {}", s);
        return;
      case InsnKind::kLoad:
        fast_load(a, insn);
        return;
      case InsnKind::kStore:
        fast_store(a, insn);
        return;
      default:
        owed_ += board_->step(insn.mask);
        if (std::string s = board_->take_immediate(); !s.empty()) line("  {}", s);
        emit_alu(insn);
    }
  }

  void fast_load(std::uint32_t a, const Insn& insn) {
    const std::string address =
        fmt::format("  {{ const uint32_t address = {} + {};", reg(insn.rs), hex(static_cast<std::uint32_t>(insn.simm)));
    // The slow branch leaves for the general code, so it makes the hook call
    // that the general code would have made.
    const std::string hook =
        insn.rt ? fmt::format(" ctx->gpr[{}] = v; pgxp_cpu_load(ctx, {}, address, v);", insn.rt, hex(insn.word))
                : std::string(" (void)v;");
    const std::string write = insn.rt ? fmt::format(" ctx->gpr[{}] = v;", insn.rt) : std::string(" (void)v;");
    if (insn.op == 0x20 || insn.op == 0x24) {
      // The runtime's byte-load path: its RAM case with the step worked out
      // here and its charges folded into the counter as the runtime's own
      // load charge does; when that ran events the general code goes on.
      const std::string slow = fmt::format(
          "{}const uint32_t v = {};{} goto {};", handover(),
          extend_byte(insn, fmt::format("psx_mem_read8_timed(ctx, address, {}, {})", insn.rt, hex(insn.mask))), hook,
          deopt('N', a));
      const std::uint32_t cycles = board_->ram_load(insn.rt, insn.mask);
      line("{}", address);
      line("  if (!psx_mem_read_is_plain_ram<1>(address)) [[unlikely]] {{ {} }}", slow);
      line("  {}const bool quiet = rec_unit_load_charge_plain({}u);", board_->take_immediate(), owed_ + cycles);
      owed_ = 0;
      line("  const uint32_t v = {};{}", extend_byte(insn, "psx_memory_map.ram[address & psx_memory_map.ram_mask]"),
           write);
      line("  if (!quiet) [[unlikely]] {{ {}{} goto {}; }} }}", board_->stores(),
           insn.rt ? fmt::format("pgxp_cpu_load(ctx, {}, address, v);", hex(insn.word)) : std::string(),
           deopt('N', a));
      return;
    }
    const bool word = insn.op == 0x23;
    line("{}", address);
    fast_alignment_check(a, word ? 4 : 2);
    const std::string timed =
        fmt::format("psx_mem_read{}_timed(ctx, address, {}, {})", word ? 32 : 16, insn.rt, hex(insn.mask));
    const std::string direct = word ? std::string("psx_load32(rec_unit_ram_at(address, 4))")
                                    : std::string("psx_load16(rec_unit_ram_at(address, 2))");
    auto extend = [&](const std::string& value) {
      if (insn.op == 0x21) return fmt::format("uint32_t(int32_t(int16_t({})))", value);
      if (insn.op == 0x25) return fmt::format("({} & 0xFFFFu)", value);
      return value;
    };
    // The slow branch leaves with the state before this load's step.
    const std::string slow =
        fmt::format("{}const uint32_t v = {};{} goto {};", handover(), extend(timed), hook, deopt('N', a));
    owed_ += board_->ram_load(insn.rt, insn.mask);
    line("  if (!rec_unit_in_ram(address)) [[unlikely]] {{ {} }}", slow);
    line("  {}const uint32_t v = {};{} }}", board_->take_immediate(), extend(direct), write);
  }

  // A misaligned access in a unit that checks alignment: the general code
  // makes the instruction's step and reports the address error.
  void fast_alignment_check(std::uint32_t a, std::uint32_t width) {
    if (!bios_ || width == 1) return;
    line("  if (address & {}u) [[unlikely]] {{ {} }}", width - 1, leave_for('G', a));
  }

  static std::string extend_byte(const Insn& insn, const std::string& value) {
    return insn.op == 0x20 ? fmt::format("uint32_t(int32_t(int8_t({})))", value) : fmt::format("({} & 0xFFu)", value);
  }

  void fast_store(std::uint32_t a, const Insn& insn) {
    const std::uint32_t width = insn.op == 0x28 ? 1 : insn.op == 0x29 ? 2 : 4;
    const std::string value = width == 1 ? "v & 0xFFu" : width == 2 ? "v & 0xFFFFu" : "v";
    const std::string hook = fmt::format("pgxp_cpu_store(ctx, {}, address, v);", hex(insn.word));
    line("  {{ const uint32_t address = {} + {}, v = {};", reg(insn.rs), hex(static_cast<std::uint32_t>(insn.simm)),
         reg(insn.rt));
    fast_alignment_check(a, width);
    owed_ += board_->step(insn.mask);
    if (std::string s = board_->take_immediate(); !s.empty()) line("  {}", s);
    line("  last_store_pc = {};", hex(pc_));
    line("  if (rec_unit_in_ram(address) && address < 0xC0000000u) [[likely]] {{");
    line("    psx_mem_bus_store_ram(address & 0x1FFFFFFFu, {}, {});", value, width);
    line("  }} else {{");
    line("    {}ctx->write{}(address, {}); {} goto {};", handover(), width * 8, value, hook, deopt('N', a));
    line("  }}");
    line("  }}");
  }

  KnownScoreboard* board_ = nullptr;
  // What a fast path's guard tests beyond the common words: the words of
  // loads, the words of stores.
  struct FastGuard {
    bool loads = false;
    bool stores = false;
  };
  FastGuard guard_;                               // of the fast path being emitted
  std::map<std::uint32_t, FastGuard> fast_blocks_;  // blocks with a fast path
  bool hooks_ = true;  // the fast path runs only while precision tracking is off
  std::uint32_t owed_ = 0;  // cycles the fast path has charged and not yet added to the batch

  const Recompiler& rec_;
  const FunctionPlan& f_;
  const bool bios_;
  std::uint32_t block_ = 0;               // start of the block being emitted
  std::set<std::string> deopt_labels_;    // general-code labels a fast path jumps to
  bool listed_ = false;
  std::set<std::uint32_t> blocks_;
  std::string* out_ = nullptr;
  std::uint32_t pc_ = 0;
  enum class Scoreboard { kUnknown, kIdle, kSettled };
  Scoreboard scoreboard_ = Scoreboard::kUnknown;
  std::uint32_t closed_ = 0;  // registers whose load windows are known to be 0
  int pending_ = -1;          // register of the pending load: 32 none, -1 unknown
};

}  // namespace

std::string function_symbol(const Recompiler& rec, const FunctionPlan& f) {
  return fmt::format("rec_{}_{}{:08X}", rec.options().name, f.shared_body ? "body_" : "", f.start);
}

std::string entry_wrapper_symbol(const Recompiler& rec, std::uint32_t entry) {
  return fmt::format("rec_{}_entry_{:08X}", rec.options().name, entry);
}

std::string emit_function(const Recompiler& rec, const FunctionPlan& f) { return FunctionEmitter(rec, f).emit(); }

}  // namespace VarnlodeV4
