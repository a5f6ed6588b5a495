// The shard profile: guest functions of captured overlay bytes as one
// self-contained translation unit of a native overlay shard, with its
// ".ranges" manifest. A shard binds no runtime symbol: it reaches the runtime
// only through the host services table handed to overlay_init (by slot) and
// through the guest context's bus functions, so a shard of another build is
// refused by the loader's export checks instead of failing to map.
#include <fmt/format.h>

#include <optional>
#include <stdexcept>

#include "core/core.h"
#include "tools/recompiler/known_scoreboard.h"
#include "tools/recompiler/recompiler.h"

namespace VarnlodeV4 {

namespace {

// What overlay_abi returns: the runtime's ABI value (overlay/native_abi.h,
// which the generated unit includes and checks this against).
constexpr std::uint32_t kShardAbi = 0x2001E;
// Physical addresses below it are the kernel area.
constexpr std::uint32_t kKernelAreaEnd = 0x10000;

struct Word {
  std::uint32_t op, rs, rt, rd, sa, funct, imm;
  std::int32_t simm;
};

Word fields(std::uint32_t w) {
  return {w >> 26,         (w >> 21) & 31, (w >> 16) & 31,
          (w >> 11) & 31,  (w >> 6) & 31,  w & 63,
          w & 0xFFFF,      static_cast<std::int32_t>(static_cast<std::int16_t>(w & 0xFFFF))};
}

enum class Flow { kPlain, kBranch, kJump, kJumpLink, kJumpReg, kJumpRegLink, kStop };

bool is_load(const Word& f) { return f.op == 0x20 || f.op == 0x21 || f.op == 0x23 || f.op == 0x24 || f.op == 0x25; }
bool is_store(const Word& f) { return f.op == 0x28 || f.op == 0x29 || f.op == 0x2B; }

// How the shard treats the instruction. Whatever it cannot run natively
// (traps, coprocessors, system calls, unaligned accesses) is a stop: the
// function hands the guest to the interpreter at that word.
Flow flow_of(std::uint32_t word) {
  const Word f = fields(word);
  switch (f.op) {
    case 0x00:
      switch (f.funct) {
        case 0x00: case 0x02: case 0x03: case 0x04: case 0x06: case 0x07:
        case 0x10: case 0x11: case 0x12: case 0x13: case 0x18: case 0x19: case 0x1A: case 0x1B:
        case 0x21: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27: case 0x2A: case 0x2B:
          return Flow::kPlain;
        case 0x08:
          return Flow::kJumpReg;
        case 0x09:
          return Flow::kJumpRegLink;
        default:
          return Flow::kStop;
      }
    case 0x01: {
      const std::uint32_t kind = f.rt & 0x1E;
      return kind == 0x00 || kind == 0x10 ? Flow::kBranch : Flow::kStop;
    }
    case 0x02:
      return Flow::kJump;
    case 0x03:
      return Flow::kJumpLink;
    case 0x04: case 0x05: case 0x06: case 0x07:
      return Flow::kBranch;
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x0F:
      return Flow::kPlain;
    default:
      return is_load(f) || is_store(f) ? Flow::kPlain : Flow::kStop;
  }
}

bool has_delay_slot(Flow flow) { return flow != Flow::kPlain && flow != Flow::kStop; }

std::string hex(std::uint32_t v) { return fmt::format("0x{:08X}u", v); }
std::string reg(std::uint32_t r) { return r == 0 ? std::string("0u") : fmt::format("ctx->gpr[{}]", r); }

// One guest function: every word reached from its entry without following
// calls, as one code range from the lowest to the highest.
struct ShardFunction {
  std::uint32_t entry = 0;
  std::set<std::uint32_t> words;
  std::set<std::uint32_t> resumes;  // return points of calls
};

class ShardEmitter {
 public:
  explicit ShardEmitter(const GuestInput& input) : input_(input) {}

  bool in_image(std::uint32_t pc) const {
    return pc >= input_.load_address && pc - input_.load_address + 4 <= input_.bytes.size() && (pc & 3) == 0;
  }
  std::uint32_t word_at(std::uint32_t pc) const {
    const std::uint8_t* b = input_.bytes.data() + (pc - input_.load_address);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
  }
  // The word's flow on its own. A load in the kernel area stops: the
  // interpreter gives loads there their delay slot.
  Flow word_flow(std::uint32_t pc) const {
    if (is_load(fields(word_at(pc))) && (pc & 0x1FFFFFFFu) < kKernelAreaEnd) return Flow::kStop;
    return flow_of(word_at(pc));
  }
  // A branch whose delay slot cannot run natively stops at the branch.
  Flow effective_flow(std::uint32_t pc) const {
    const Flow flow = word_flow(pc);
    if (!has_delay_slot(flow)) return flow;
    if (!in_image(pc + 4) || word_flow(pc + 4) != Flow::kPlain) return Flow::kStop;
    return flow;
  }
  std::uint32_t branch_target(std::uint32_t pc) const {
    return pc + 4 + (static_cast<std::uint32_t>(fields(word_at(pc)).simm) << 2);
  }
  std::uint32_t jump_target(std::uint32_t pc) const {
    return ((pc + 4) & 0xF0000000u) | ((word_at(pc) & 0x03FFFFFFu) << 2);
  }

  // Empty when the entry's first word cannot run natively.
  std::optional<ShardFunction> discover(std::uint32_t entry) const {
    if (!in_image(entry) || effective_flow(entry) == Flow::kStop) return std::nullopt;
    ShardFunction fn;
    fn.entry = entry;
    std::vector<std::uint32_t> work = {entry};
    while (!work.empty()) {
      const std::uint32_t pc = work.back();
      work.pop_back();
      if (!in_image(pc) || !fn.words.insert(pc).second) continue;
      const Flow flow = effective_flow(pc);
      if (flow == Flow::kStop) continue;
      if (flow == Flow::kPlain) {
        work.push_back(pc + 4);
        continue;
      }
      fn.words.insert(pc + 4);
      if (flow == Flow::kBranch) {
        work.push_back(branch_target(pc));
        work.push_back(pc + 8);
      } else if (flow == Flow::kJump) {
        work.push_back(jump_target(pc));
      } else if (flow == Flow::kJumpLink || flow == Flow::kJumpRegLink) {
        fn.resumes.insert(pc + 8);
        work.push_back(pc + 8);
      }
    }
    return fn;
  }

  std::string emit_function(const ShardFunction& fn) const {
    std::string out = fmt::format("extern \"C\" SHARD_EXPORT void func_{:08X}(GuestContext* ctx) {{\n", fn.entry);
    std::string body;
    const std::set<std::uint32_t> entered = entered_words(fn);
    const std::set<std::uint32_t> starts = stretch_starts(fn, entered);
    std::map<std::uint32_t, std::string> stretches;
    std::set<std::uint32_t> handovers;
    for (std::uint32_t start : starts) stretches[start] = emit_stretch(fn, start, entered, starts, handovers);
    // A word not reached by falling through from the one before: control
    // that would fall into it from an unreached word leaves for the guest
    // (a stop has left already).
    std::uint32_t previous = 0;
    bool falls_on = false;
    for (std::uint32_t pc : fn.words) {
      if (falls_on && previous + 4 != pc) body += leave(previous + 4);
      if (starts.count(pc)) body += fmt::format("L_{:08X}:\n", pc) + stretches[pc];
      if (handovers.count(pc)) body += fmt::format("G_{:08X}:\n", pc);
      body += emit_word(fn, pc, entered.count(pc) != 0);
      previous = pc;
      falls_on = effective_flow(pc) != Flow::kStop;
    }
    if (falls_on) body += leave(previous + 4);
    bool transfers = false, register_targets = false;
    for (std::uint32_t pc : fn.words) {
      const Flow flow = effective_flow(pc);
      transfers |= has_delay_slot(flow);
      register_targets |= flow == Flow::kJumpReg || flow == Flow::kJumpRegLink;
    }
    if (transfers) out += "  uint32_t take = 0;\n";
    if (register_targets) out += "  uint32_t jt = 0;\n";
    out += "  switch (ctx->pc) {\n    case 0u:\n";
    out += fmt::format("    case {}:\n      goto L_{:08X};\n", hex(fn.entry), fn.entry);
    for (std::uint32_t r : fn.resumes) {
      if (r != fn.entry && fn.words.count(r)) out += fmt::format("    case {}:\n      goto L_{:08X};\n", hex(r), r);
    }
    out += "    default:\n      shard_services->overlay_svc_bail_to_interp(ctx, ctx->pc, 1);\n      return;\n  }\n";
    out += body;
    out += "}\n\n";
    return out;
  }


  // Where stretches start: the words control enters other than by falling
  // through, and those a branch falls through to.
  std::set<std::uint32_t> stretch_starts(const ShardFunction& fn, const std::set<std::uint32_t>& entered) const {
    std::set<std::uint32_t> starts = entered;
    for (std::uint32_t pc : fn.words) {
      if (effective_flow(pc) == Flow::kBranch && fn.words.count(pc + 8)) starts.insert(pc + 8);
    }
    return starts;
  }

  // What a stretch from `start` covers, worked out before its text: the
  // cycles it charges and the words whose fetches it models.
  struct StretchPlan {
    std::uint32_t cycles = 0;
    std::vector<std::uint32_t> lines;
    bool loads = false;
  };

  // The stretch of straight-line code from `start` with its charges worked
  // out here: its guard, then each word without a service call, up to a
  // transfer and its delay slot, the next stretch or a word it cannot make,
  // where it stores what it knows of the scoreboard and hands over to the
  // general code (a G_ label, noted in `handovers`). Made twice: the first
  // run plans what the guard tests.
  std::string emit_stretch(const ShardFunction& fn, std::uint32_t start, const std::set<std::uint32_t>& entered,
                           const std::set<std::uint32_t>& starts, std::set<std::uint32_t>& handovers) const {
    StretchPlan plan;
    std::set<std::uint32_t> unused;
    stretch_text(fn, start, entered, starts, unused, plan, nullptr);
    StretchPlan made;
    const std::string text = stretch_text(fn, start, entered, starts, handovers, made, &plan);
    std::string lines;
    for (std::uint32_t pc : plan.lines) lines += ", " + hex(pc);
    return fmt::format("  SHARD_STRETCH(G_{:08X}, {}, {}u{});\n", start, plan.loads, plan.cycles, lines) + text;
  }

  std::string stretch_text(const ShardFunction& fn, std::uint32_t start, const std::set<std::uint32_t>& entered,
                           const std::set<std::uint32_t>& starts, std::set<std::uint32_t>& handovers,
                           StretchPlan& made, const StretchPlan* plan) const {
    handovers.insert(start);
    KnownScoreboard board(true, "shard");
    std::string out;
    std::uint32_t owed = 0;
    auto settle = [&](std::uint32_t cycles) {
      return board.stores(0) + (cycles ? fmt::format("shard_owe({}u); ", cycles) : std::string());
    };
    auto hand_over = [&](std::uint32_t pc) {
      handovers.insert(pc);
      return fmt::format("{{ {}goto G_{:08X}; }}", settle(owed), pc);
    };
    auto fetch = [&](std::uint32_t pc) {
      if (insn_fetch_modelled(pc, entered.count(pc) != 0)) made.lines.push_back(pc);
    };
    // The rest of the stretch after a store still runs as planned.
    auto still = [&](std::uint32_t next) {
      if (!plan) return std::string();
      const std::uint32_t rest = plan->cycles - made.cycles;
      std::string lines;
      for (std::uint32_t pc : plan->lines) {
        if (pc >= next) lines += ", " + hex(pc);
      }
      if (rest == 0 && lines.empty()) return std::string();
      handovers.insert(next);
      return fmt::format("  if (!SHARD_STILL({}u{})) {{ {}goto G_{:08X}; }}\n", rest, lines, board.stores(0), next);
    };
    // One word that is not a transfer; false when the stretch hands over there.
    auto simple = [&](std::uint32_t pc, bool in_slot) {
      const Insn insn = decode_insn(word_at(pc));
      const Word f = fields(insn.word);
      const KnownScoreboard before = board;
      if (is_load(f)) {
        const std::uint32_t align = insn_access_width(insn) - 1;
        const std::string head = fmt::format("  {{ const uint32_t a = {} + {}; if ({}!shard_in_ram(a)) {} ", reg(f.rs),
                                             hex(static_cast<std::uint32_t>(f.simm)),
                                             align ? fmt::format("(a & {}u) || ", align) : "", hand_over(pc));
        const std::uint32_t cycles = board.ram_load(f.rt, insn.mask);
        if (!board.known()) return board = before, false;
        owed += cycles;
        made.cycles += cycles;
        made.loads = true;
        out += head + fmt::format("{}shard_ram_load<{:#x}>(a); }}\n", f.rt ? fmt::format("ctx->gpr[{}] = ", f.rt) : "",
                                  f.op);
        return true;
      }
      if (is_store(f)) {
        const std::uint32_t align = insn_access_width(insn) - 1;
        std::string head = fmt::format("  {{ const uint32_t a = {} + {};", reg(f.rs), hex(static_cast<std::uint32_t>(f.simm)));
        if (align) head += fmt::format(" if (a & {}u) {}", align, hand_over(pc));
        const std::uint32_t cycles = board.step(insn.mask);
        if (!board.known()) return board = before, false;
        owed += cycles;
        made.cycles += cycles;
        out += head + fmt::format(" {}shard_store<{:#x}>(ctx, a, {}, {}); }}\n",
                                  owed ? fmt::format("shard_owe({}u); ", owed) : "", f.op, reg(f.rt), hex(pc));
        owed = 0;
        if (!in_slot) out += still(pc + 4);
        return true;
      }
      const bool alu = insn.kind == InsnKind::kNop || insn.kind == InsnKind::kAlu ||
                       (f.op == 0 && (f.funct == 0x11 || f.funct == 0x13));
      if (!alu) return false;
      const std::uint32_t cycles = board.step(insn.mask);
      if (!board.known()) return board = before, false;
      owed += cycles;
      made.cycles += cycles;
      out += plain(pc, true);
      return true;
    };
    for (std::uint32_t pc = start;; pc += 4) {
      if (!fn.words.count(pc)) {
        out += fmt::format("  {}SHARD_LEAVE({});\n", settle(owed), hex(pc));
        return out;
      }
      if (pc != start && starts.count(pc)) {
        out += fmt::format("  {}goto L_{:08X};\n", settle(owed), pc);
        return out;
      }
      const Flow flow = effective_flow(pc);
      if (flow == Flow::kStop) {
        out += "  " + hand_over(pc) + "\n";
        return out;
      }
      if (flow == Flow::kPlain) {
        fetch(pc);
        if (!simple(pc, false)) {
          if (!made.lines.empty() && made.lines.back() == pc) made.lines.pop_back();
          out += "  " + hand_over(pc) + "\n";
          return out;
        }
        continue;
      }
      // A transfer: its head, its delay slot, then where it goes.
      const std::uint32_t slot = pc + 4;
      const Insn insn = decode_insn(word_at(pc));
      const Insn slot_insn = decode_insn(word_at(slot));
      const bool slot_made = slot_insn.kind == InsnKind::kNop || slot_insn.kind == InsnKind::kAlu ||
                             is_load(fields(slot_insn.word)) || is_store(fields(slot_insn.word));
      const KnownScoreboard before = board;
      board.step(insn.mask);
      const bool head_known = board.known();
      board = before;
      if (starts.count(slot) || !slot_made || !head_known) {
        out += "  " + hand_over(pc) + "\n";
        return out;
      }
      fetch(pc);
      if (flow == Flow::kJumpReg || flow == Flow::kJumpRegLink) {
        out += fmt::format("  jt = {}; if (jt & 3u) {}\n", reg(insn.rs), hand_over(pc));
      }
      const std::uint32_t cycles = board.step(insn.mask);
      owed += cycles;
      made.cycles += cycles;
      out += head(pc, true);
      fetch(slot);
      if (!simple(slot, true)) {
        if (!made.lines.empty() && made.lines.back() == slot) made.lines.pop_back();
        out += "  " + hand_over(slot) + "\n";
        return out;
      }
      out += "  " + settle(owed) + "\n";
      out += "  " + stretch_transfer(fn, pc, flow) + "\n";
      return out;
    }
  }

  // Where a stretch's transfer goes once its delay slot ran, with the
  // interrupt check the interpreter makes at every transfer that stays in
  // the function.
  std::string stretch_transfer(const ShardFunction& fn, std::uint32_t pc, Flow flow) const {
    switch (flow) {
      case Flow::kBranch: {
        const std::string on = fn.words.count(pc + 8)
                                   ? fmt::format("shard_end(ctx, {}); goto L_{:08X};", hex(pc + 8), pc + 8)
                                   : fmt::format("SHARD_LEAVE({});", hex(pc + 8));
        return fmt::format("if (take == 1u) {{ take = 0; {} }} take = 0; {}", transfer(fn, branch_target(pc)), on);
      }
      case Flow::kJump:
        return fmt::format("take = 0; {}", transfer(fn, jump_target(pc)));
      case Flow::kJumpLink:
        return fmt::format("take = 0; SHARD_LEAVE({});", hex(jump_target(pc)));
      default:
        return "take = 0; SHARD_LEAVE(jt);";
    }
  }

 private:
  static std::string leave(std::uint32_t target) { return fmt::format("  SHARD_LEAVE({});\n", hex(target)); }
  static std::string step(const Insn& insn) { return fmt::format("shard_step(ctx, {:#x}u);", insn.mask); }

  // Words that control reaches other than from the word before: the entry,
  // the return points of calls and the targets of the function's own
  // transfers. Their fetch goes to the cache model wherever they lie in a line.
  std::set<std::uint32_t> entered_words(const ShardFunction& fn) const {
    std::set<std::uint32_t> entered(fn.resumes.begin(), fn.resumes.end());
    entered.insert(fn.entry);
    for (std::uint32_t pc : fn.words) {
      if (!fn.words.count(pc - 4)) entered.insert(pc);
      const Flow flow = effective_flow(pc);
      if (flow == Flow::kBranch) entered.insert(branch_target(pc));
      if (flow == Flow::kJump) entered.insert(jump_target(pc));
    }
    return entered;
  }

  // Where a taken transfer goes: inside the function after the interrupt
  // check the interpreter makes at every transfer, else to the dispatcher.
  std::string transfer(const ShardFunction& fn, std::uint32_t target) const {
    if (fn.words.count(target)) return fmt::format("{{ shard_end(ctx, {}); goto L_{:08X}; }}", hex(target), target);
    return fmt::format("SHARD_LEAVE({});", hex(target));
  }

  // The body of a non-transfer word, in the interpreter's order: an ALU
  // result before its step, a store's step before the store, a load's step
  // in its timed read. Loads land at once, as the interpreter makes them
  // outside the kernel area.
  // A stretch passes `charged` for the ALU forms, whose step it works out
  // itself.
  std::string plain(std::uint32_t pc, bool charged = false) const {
    const Insn insn = decode_insn(word_at(pc));
    const Word f = fields(insn.word);
    const std::string rs = reg(f.rs), rt = reg(f.rt);
    const std::string stepped = charged ? std::string() : step(insn);
    auto write = [&](std::uint32_t r, const std::string& value) {
      if (r == 0) return fmt::format("  {}\n", stepped);
      return fmt::format("  ctx->gpr[{}] = {}; {}\n", r, value, stepped);
    };
    const std::string address = fmt::format("{} + {}", rs, hex(static_cast<std::uint32_t>(f.simm)));
    switch (f.op) {
      case 0x00:
        switch (f.funct) {
          case 0x00: return write(f.rd, fmt::format("{} << {}", rt, f.sa));
          case 0x02: return write(f.rd, fmt::format("{} >> {}", rt, f.sa));
          case 0x03: return write(f.rd, fmt::format("uint32_t(int32_t({}) >> {})", rt, f.sa));
          case 0x04: return write(f.rd, fmt::format("{} << ({} & 31)", rt, rs));
          case 0x06: return write(f.rd, fmt::format("{} >> ({} & 31)", rt, rs));
          case 0x07: return write(f.rd, fmt::format("uint32_t(int32_t({}) >> ({} & 31))", rt, rs));
          case 0x10: case 0x12: {
            const std::string move = f.rd ? fmt::format(" ctx->gpr[{}] = ctx->{};", f.rd, f.funct == 0x10 ? "hi" : "lo") : "";
            return fmt::format("  {} shard_muldiv_wait(ctx);{}\n", step(insn), move);
          }
          case 0x11: return fmt::format("  ctx->hi = {}; {}\n", rs, stepped);
          case 0x13: return fmt::format("  ctx->lo = {}; {}\n", rs, stepped);
          case 0x18: case 0x19: case 0x1A: case 0x1B:
            return fmt::format("  {{ const uint32_t a = {}, b = {}; {} shard_muldiv<{:#x}>(ctx, a, b); }}\n", rs, rt,
                               step(insn), f.funct);
          case 0x21: return write(f.rd, fmt::format("{} + {}", rs, rt));
          case 0x23: return write(f.rd, fmt::format("{} - {}", rs, rt));
          case 0x24: return write(f.rd, fmt::format("{} & {}", rs, rt));
          case 0x25: return write(f.rd, fmt::format("{} | {}", rs, rt));
          case 0x26: return write(f.rd, fmt::format("{} ^ {}", rs, rt));
          case 0x27: return write(f.rd, fmt::format("~({} | {})", rs, rt));
          case 0x2A: return write(f.rd, fmt::format("uint32_t(int32_t({}) < int32_t({}))", rs, rt));
          case 0x2B: return write(f.rd, fmt::format("uint32_t({} < {})", rs, rt));
        }
        break;
      case 0x09: return write(f.rt, address);
      case 0x0A: return write(f.rt, fmt::format("uint32_t(int32_t({}) < {})", rs, f.simm));
      case 0x0B: return write(f.rt, fmt::format("uint32_t({} < {})", rs, hex(static_cast<std::uint32_t>(f.simm))));
      case 0x0C: return write(f.rt, fmt::format("{} & {}", rs, hex(f.imm)));
      case 0x0D: return write(f.rt, fmt::format("{} | {}", rs, hex(f.imm)));
      case 0x0E: return write(f.rt, fmt::format("{} ^ {}", rs, hex(f.imm)));
      case 0x0F: return write(f.rt, hex(f.imm << 16));
      case 0x20: case 0x21: case 0x23: case 0x24: case 0x25: {
        const std::uint32_t align = insn_access_width(insn) - 1;
        const std::string load = fmt::format("shard_load<{:#x}>(ctx, a, {}, {:#x}u)", f.op, f.rt, insn.mask);
        return fmt::format("  {{ const uint32_t a = {};{} {}{}; }}\n", address,
                           align ? fmt::format(" if (a & {}u) SHARD_LEAVE({});", align, hex(pc)) : std::string(),
                           f.rt ? fmt::format("ctx->gpr[{}] = ", f.rt) : std::string(), load);
      }
      case 0x28: case 0x29: case 0x2B: {
        const std::uint32_t align = insn_access_width(insn) - 1;
        return fmt::format("  {{ const uint32_t a = {};{} {} shard_store<{:#x}>(ctx, a, {}, {}); }}\n", address,
                           align ? fmt::format(" if (a & {}u) SHARD_LEAVE({});", align, hex(pc)) : std::string(),
                           step(insn), f.op, rt, hex(pc));
      }
    }
    throw std::logic_error(fmt::format("shard: no plain form for {:08X}", insn.word));
  }

  // A transfer's head, in the interpreter's order: a misaligned register
  // target leaves before anything, then the step, the condition or target
  // from the registers before the delay slot, the link. `take` is 1 for a
  // transfer taken, 2 for a branch that falls through. A stretch passes
  // `charged`: it works out the step and tests the register target itself.
  std::string head(std::uint32_t pc, bool charged = false) const {
    const Insn insn = decode_insn(word_at(pc));
    const Word f = fields(insn.word);
    const std::string rs = reg(f.rs), rt = reg(f.rt);
    const std::string stepped = charged ? std::string() : step(insn);
    auto branch = [&](const std::string& cond, bool link) {
      return fmt::format("  {} take = {} ? 1u : 2u;{}\n", stepped, cond,
                         link ? fmt::format(" ctx->gpr[31] = {};", hex(pc + 8)) : std::string());
    };
    switch (f.op) {
      case 0x00:
        return fmt::format("  {}{} take = 1u;{}\n",
                           charged ? std::string() : fmt::format("jt = {}; if (jt & 3u) SHARD_LEAVE({}); ", rs, hex(pc)),
                           stepped,
                           f.funct == 0x09 && f.rd ? fmt::format(" ctx->gpr[{}] = {};", f.rd, hex(pc + 8)) : std::string());
      case 0x01:
        return branch((f.rt & 1) ? fmt::format("int32_t({}) >= 0", rs) : fmt::format("int32_t({}) < 0", rs),
                      (f.rt & 0x1E) == 0x10);
      case 0x02: return fmt::format("  {} take = 1u;\n", stepped);
      case 0x03: return fmt::format("  {} take = 1u; ctx->gpr[31] = {};\n", stepped, hex(pc + 8));
      case 0x04: return branch(fmt::format("{} == {}", rs, rt), false);
      case 0x05: return branch(fmt::format("{} != {}", rs, rt), false);
      case 0x06: return branch(fmt::format("int32_t({}) <= 0", rs), false);
      case 0x07: return branch(fmt::format("int32_t({}) > 0", rs), false);
    }
    throw std::logic_error("shard: no transfer head");
  }

  // The word's general code: every charge through the services.
  std::string emit_word(const ShardFunction& fn, std::uint32_t pc, bool entered) const {
    const Flow flow = effective_flow(pc);
    std::string out;
    if (flow == Flow::kStop) return out + leave(pc);
    if (insn_fetch_modelled(pc, entered)) out += fmt::format("  shard_fetch(ctx, {});\n", hex(pc));
    out += flow == Flow::kPlain ? plain(pc) : head(pc);
    const std::uint32_t from = pc - 4;
    if (!fn.words.count(from) || !has_delay_slot(effective_flow(from))) return out;
    // The transfer of the word before takes effect after this one; a jump
    // straight into the slot finds `take` clear and runs on.
    const Flow before = effective_flow(from);
    std::string go;
    if (before == Flow::kBranch) {
      go = transfer(fn, branch_target(from));
    } else if (before == Flow::kJump) {
      go = transfer(fn, jump_target(from));
    } else if (before == Flow::kJumpLink) {
      go = fmt::format("SHARD_LEAVE({});", hex(jump_target(from)));
    } else {
      go = "SHARD_LEAVE(jt);";
    }
    out += fmt::format("  if (take == 1u) {{ take = 0; {} }}\n", go);
    // A branch that falls through to a word of the function is a transfer
    // too: its check is made there.
    if (before == Flow::kBranch && fn.words.count(pc + 4)) {
      out += fmt::format("  if (take) {{ take = 0; shard_end(ctx, {}); }}\n", hex(pc + 4));
    }
    return out;
  }

  const GuestInput& input_;
};

// The prologue every shard unit starts with: the helpers' header, the ABI
// check and the exports beside the functions.
std::string prologue(const RecompilerOptions& options) {
  return fmt::format(
      "// Native overlay shard \"{0}\". Generated by the recompiler; do not edit.\n"
      "#include \"overlay/shard_unit.h\"\n\n"
      "static_assert(kOverlayAbi == {1}, \"the shard profile writes another ABI than this header's\");\n\n"
      "#define SHARD_EXPORT [[gnu::visibility(\"default\")]]\n\n"
      "extern \"C\" {{\nSHARD_EXPORT uint32_t overlay_abi() {{ return {1}; }}\n"
      "SHARD_EXPORT void overlay_init(const OverlayHostServices* table) {{ shard_bind(table); }}\n"
      "// Every cycle reaches the scheduler as it is charged: nothing waits here.\n"
      "SHARD_EXPORT void overlay_flush_cycles() {{}}\n}}\n\n",
      options.name, hex(kShardAbi));
}

}  // namespace

std::map<std::string, std::string> emit_shard_module(const GuestInput& input, const RecompilerOptions& options) {
  const ShardEmitter emitter(input);
  std::string unit = prologue(options);
  std::string manifest;
  const std::uint32_t segment = input.load_address & 0xE0000000u;
  manifest += fmt::format("S {:08X}\n", segment == 0xA0000000u ? 0xA0000000u : segment == 0x80000000u ? 0x80000000u : 0u);
  std::set<std::uint32_t> entries(options.extra_entries.begin(), options.extra_entries.end());
  std::size_t emitted = 0;
  for (std::uint32_t entry : entries) {
    const std::optional<ShardFunction> fn = emitter.discover(entry);
    if (!fn) continue;
    const std::uint32_t first = *fn->words.begin();
    const std::uint32_t end = *fn->words.rbegin() + 4;
    // The manifest's range reaches one word past the last a delay slot or a
    // call leaves from, never outside the captured bytes.
    const std::uint32_t offset = first - input.load_address;
    const std::uint32_t crc = psx_crc32(input.bytes.data() + offset, end - first);
    manifest += fmt::format("F {:08X} {:08X}\nR {:08X} {:08X}\n", entry, crc, (first & 0x1FFFFFFFu) | 0x80000000u,
                            end - first);
    unit += emitter.emit_function(*fn);
    ++emitted;
  }
  std::map<std::string, std::string> files;
  if (emitted == 0) return files;
  files[options.name + ".cpp"] = unit;
  files[options.name + ".ranges"] = manifest;
  return files;
}

}  // namespace VarnlodeV4
