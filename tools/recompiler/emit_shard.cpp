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
    // A word not reached by falling through from the one before: control
    // that would fall into it from an unreached word leaves for the guest
    // (a stop has left already).
    std::uint32_t previous = 0;
    bool falls_on = false;
    for (std::uint32_t pc : fn.words) {
      if (falls_on && previous + 4 != pc) body += leave(previous + 4);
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
  std::string plain(std::uint32_t pc) const {
    const Insn insn = decode_insn(word_at(pc));
    const Word f = fields(insn.word);
    const std::string rs = reg(f.rs), rt = reg(f.rt);
    auto write = [&](std::uint32_t r, const std::string& value) {
      if (r == 0) return fmt::format("  {}\n", step(insn));
      return fmt::format("  ctx->gpr[{}] = {}; {}\n", r, value, step(insn));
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
          case 0x11: return fmt::format("  ctx->hi = {}; {}\n", rs, step(insn));
          case 0x13: return fmt::format("  ctx->lo = {}; {}\n", rs, step(insn));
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
  // transfer taken, 2 for a branch that falls through.
  std::string head(std::uint32_t pc) const {
    const Insn insn = decode_insn(word_at(pc));
    const Word f = fields(insn.word);
    const std::string rs = reg(f.rs), rt = reg(f.rt);
    auto branch = [&](const std::string& cond, bool link) {
      return fmt::format("  {} take = {} ? 1u : 2u;{}\n", step(insn), cond,
                         link ? fmt::format(" ctx->gpr[31] = {};", hex(pc + 8)) : std::string());
    };
    switch (f.op) {
      case 0x00:
        return fmt::format("  jt = {}; if (jt & 3u) SHARD_LEAVE({}); {} take = 1u;{}\n", rs, hex(pc), step(insn),
                           f.funct == 0x09 && f.rd ? fmt::format(" ctx->gpr[{}] = {};", f.rd, hex(pc + 8)) : std::string());
      case 0x01:
        return branch((f.rt & 1) ? fmt::format("int32_t({}) >= 0", rs) : fmt::format("int32_t({}) < 0", rs),
                      (f.rt & 0x1E) == 0x10);
      case 0x02: return fmt::format("  {} take = 1u;\n", step(insn));
      case 0x03: return fmt::format("  {} take = 1u; ctx->gpr[31] = {};\n", step(insn), hex(pc + 8));
      case 0x04: return branch(fmt::format("{} == {}", rs, rt), false);
      case 0x05: return branch(fmt::format("{} != {}", rs, rt), false);
      case 0x06: return branch(fmt::format("int32_t({}) <= 0", rs), false);
      case 0x07: return branch(fmt::format("int32_t({}) > 0", rs), false);
    }
    throw std::logic_error("shard: no transfer head");
  }

  std::string emit_word(const ShardFunction& fn, std::uint32_t pc, bool entered) const {
    // Only the words control enters other than by falling through are
    // jumped to: only they have a label.
    const Flow flow = effective_flow(pc);
    std::string out = entered ? fmt::format("L_{:08X}:\n", pc) : std::string();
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
      "SHARD_EXPORT void overlay_init(const OverlayHostServices* table) {{ shard_services = table; }}\n"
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
