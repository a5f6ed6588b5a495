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
  // A branch whose delay slot cannot run natively stops at the branch.
  Flow effective_flow(std::uint32_t pc) const {
    const Flow flow = flow_of(word_at(pc));
    if (!has_delay_slot(flow)) return flow;
    if (!in_image(pc + 4) || flow_of(word_at(pc + 4)) != Flow::kPlain) return Flow::kStop;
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
    out += "  uint32_t dr = 0, dv = 0;\n  bool take = false;\n  uint32_t jt = 0;\n";
    out += "  switch (ctx->pc) {\n    case 0u:\n";
    out += fmt::format("    case {}:\n      goto L_{:08X};\n", hex(fn.entry), fn.entry);
    for (std::uint32_t r : fn.resumes) {
      if (r != fn.entry && fn.words.count(r)) out += fmt::format("    case {}:\n      goto L_{:08X};\n", hex(r), r);
    }
    out += fmt::format("    default:\n      svc_bail(ctx, ctx->pc, 1);\n      return;\n  }}\n");
    std::uint32_t previous = 0;
    bool have_previous = false;
    for (std::uint32_t pc : fn.words) {
      // A word not reached by falling through from the one before: control
      // that would fall into it from an unreached word leaves for the guest.
      if (have_previous && previous + 4 != pc) out += leave(previous + 4);
      out += emit_word(fn, pc);
      previous = pc;
      have_previous = true;
    }
    out += leave(previous + 4);
    out += "}\n\n";
    return out;
  }

 private:
  static std::string leave(std::uint32_t target) { return fmt::format("  LEAVE({});\n", hex(target)); }

  std::string transfer(const ShardFunction& fn, std::uint32_t from, std::uint32_t target) const {
    if (fn.words.count(target)) {
      // Loops give pending interrupts their chance, as the interpreter does.
      if (target <= from) return fmt::format("{{ shard_irq_check(ctx); goto L_{:08X}; }}", target);
      return fmt::format("goto L_{:08X};", target);
    }
    return fmt::format("LEAVE({});", hex(target));
  }

  // The body of a non-transfer word; reads first, then the pending load
  // lands unless this word writes the same register, then its own write.
  std::string plain(std::uint32_t pc) const {
    const Word f = fields(word_at(pc));
    const std::string rs = reg(f.rs), rt = reg(f.rt);
    auto write = [&](std::uint32_t r, const std::string& value) {
      if (r == 0) return fmt::format("    {{ (void)({}); COMMIT(0); }}\n", value);
      return fmt::format("    {{ const uint32_t v = {}; COMMIT({}); ctx->gpr[{}] = v; }}\n", value, r, r);
    };
    auto muldiv = [&](const std::string& hi, const std::string& lo) {
      return fmt::format("    {{ const uint32_t a = {}, b = {}; (void)a; (void)b; const uint32_t h = {}, l = {}; "
                         "COMMIT(0); ctx->hi = h; ctx->lo = l; }}\n",
                         rs, rt, hi, lo);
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
          case 0x10: return write(f.rd, "ctx->hi");
          case 0x12: return write(f.rd, "ctx->lo");
          case 0x11: return fmt::format("    {{ const uint32_t v = {}; COMMIT(0); ctx->hi = v; }}\n", rs);
          case 0x13: return fmt::format("    {{ const uint32_t v = {}; COMMIT(0); ctx->lo = v; }}\n", rs);
          case 0x18:
            return muldiv("uint32_t(uint64_t(int64_t(int32_t(a)) * int32_t(b)) >> 32)",
                          "uint32_t(int64_t(int32_t(a)) * int32_t(b))");
          case 0x19: return muldiv("uint32_t((uint64_t(a) * b) >> 32)", "uint32_t(uint64_t(a) * b)");
          case 0x1A: return muldiv("shard_div_hi(a, b)", "shard_div_lo(a, b)");
          case 0x1B: return muldiv("b ? a % b : a", "b ? a / b : 0xFFFFFFFFu");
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
        static const char* const kRead[] = {"int32_t(int8_t(ctx->read8(a)))", "int32_t(int16_t(ctx->read16(a)))", "",
                                            "ctx->read32(a)", "(ctx->read8(a) & 0xFFu)", "(ctx->read16(a) & 0xFFFFu)"};
        const std::uint32_t align = f.op == 0x23 ? 3 : (f.op == 0x21 || f.op == 0x25) ? 1 : 0;
        return fmt::format("    {{ const uint32_t a = {}; if (a & {}u) LEAVE({}); shard_flush_cycles(); "
                           "const uint32_t v = uint32_t({}); COMMIT(0); dr = {}; dv = v; }}\n",
                           address, align, hex(pc), kRead[f.op - 0x20], f.rt);
      }
      case 0x28: case 0x29: case 0x2B: {
        const char* store = f.op == 0x28 ? "write8" : f.op == 0x29 ? "write16" : "write32";
        const std::uint32_t align = f.op == 0x2B ? 3 : f.op == 0x29 ? 1 : 0;
        return fmt::format("    {{ const uint32_t a = {}, v = {}; if (a & {}u) LEAVE({}); COMMIT(0); "
                           "shard_flush_cycles(); *shard_store_pc() = {}; ctx->{}(a, v); }}\n",
                           address, rt, align, hex(pc), hex(pc), store);
      }
    }
    throw std::logic_error(fmt::format("shard: no plain form for {:08X}", word_at(pc)));
  }

  // A transfer's head: its condition or target from the registers before the
  // delay slot, its link write, the pending load.
  std::string head(std::uint32_t pc) const {
    const Word f = fields(word_at(pc));
    const std::string rs = reg(f.rs), rt = reg(f.rt);
    switch (f.op) {
      case 0x00:
        if (f.funct == 0x08) return fmt::format("    {{ take = true; jt = {}; COMMIT(0); }}\n", rs);
        return fmt::format("    {{ take = true; jt = {}; COMMIT({}); {} }}\n", rs, f.rd,
                           f.rd ? fmt::format("ctx->gpr[{}] = {};", f.rd, hex(pc + 8)) : std::string());
      case 0x01: {
        const bool link = (f.rt & 0x1E) == 0x10;
        const std::string cond = (f.rt & 1) ? fmt::format("int32_t({}) >= 0", rs) : fmt::format("int32_t({}) < 0", rs);
        return fmt::format("    {{ take = {}; COMMIT({}); {} }}\n", cond, link ? 31 : 0,
                           link ? fmt::format("ctx->gpr[31] = {};", hex(pc + 8)) : std::string());
      }
      case 0x02: return "    { take = true; COMMIT(0); }\n";
      case 0x03: return fmt::format("    {{ take = true; COMMIT(31); ctx->gpr[31] = {}; }}\n", hex(pc + 8));
      case 0x04: return fmt::format("    {{ take = {} == {}; COMMIT(0); }}\n", rs, rt);
      case 0x05: return fmt::format("    {{ take = {} != {}; COMMIT(0); }}\n", rs, rt);
      case 0x06: return fmt::format("    {{ take = int32_t({}) <= 0; COMMIT(0); }}\n", rs);
      case 0x07: return fmt::format("    {{ take = int32_t({}) > 0; COMMIT(0); }}\n", rs);
    }
    throw std::logic_error("shard: no transfer head");
  }

  std::string emit_word(const ShardFunction& fn, std::uint32_t pc) const {
    const Flow flow = effective_flow(pc);
    std::string out = fmt::format("L_{:08X}:\n  {}{{\n    const uint32_t pr = dr, pv = dv;\n    dr = 0;\n", pc,
                                  flow == Flow::kStop ? "" : "CYCLES(1);\n  ");
    const bool delay_slot = fn.words.count(pc - 4) && has_delay_slot(effective_flow(pc - 4));
    if (flow == Flow::kStop) {
      out += fmt::format("    COMMIT(0);\n    (void)pr; (void)pv;\n  }}\n  LEAVE({});\n", hex(pc));
      return out;
    }
    out += flow == Flow::kPlain ? plain(pc) : head(pc);
    out += "  }\n";
    if (delay_slot) {
      // The transfer of the word before takes effect after this one; a
      // jump straight into the slot finds `take` clear and runs on.
      const std::uint32_t from = pc - 4;
      const Flow before = effective_flow(from);
      std::string go;
      if (before == Flow::kBranch) {
        go = transfer(fn, from, branch_target(from));
      } else if (before == Flow::kJump) {
        go = transfer(fn, from, jump_target(from));
      } else if (before == Flow::kJumpLink) {
        go = fmt::format("LEAVE({});", hex(jump_target(from)));
      } else {
        go = "LEAVE(jt);";
      }
      out += fmt::format("  if (take) {{ take = false; {} }}\n", go);
    }
    return out;
  }

  const GuestInput& input_;
};

// The prologue every shard unit starts with: the context layout, the services
// by slot, the batched cycle counter and the helpers the bodies use.
std::string prologue(const RecompilerOptions& options) {
  return fmt::format(
      "// Native overlay shard \"{0}\". Generated by the recompiler; do not edit.\n"
      "#include <cstdint>\n\n#include \"overlay/native_abi.h\"\n\n"
      "static_assert(kOverlayAbi == {1}, \"the shard profile writes another ABI than this header's\");\n\n"
      "#define SHARD_EXPORT [[gnu::visibility(\"default\")]]\n\n"
      "namespace {{\n\n"
      "const OverlayHostServices* services = nullptr;\n"
      "uint32_t pending_cycles = 0;\n\n"
      "void shard_flush_cycles() {{\n  if (pending_cycles == 0) return;\n  const uint32_t cycles = pending_cycles;\n"
      "  pending_cycles = 0;\n  services->overlay_svc_add_cycles(cycles);\n}}\n"
      "void shard_irq_check(GuestContext* ctx) {{\n  shard_flush_cycles();\n  services->overlay_svc_irq_check(ctx);\n}}\n"
      "void svc_bail(GuestContext* ctx, uint32_t pc, uint32_t code) {{\n"
      "  services->overlay_svc_bail_to_interp(ctx, pc, code);\n}}\n"
      "uint32_t* shard_store_pc() {{ return services->store_pc; }}\n"
      "uint32_t shard_div_lo(uint32_t a, uint32_t b) {{\n"
      "  if (b == 0) return int32_t(a) < 0 ? 1u : 0xFFFFFFFFu;\n"
      "  if (a == 0x80000000u && b == 0xFFFFFFFFu) return a;\n  return uint32_t(int32_t(a) / int32_t(b));\n}}\n"
      "uint32_t shard_div_hi(uint32_t a, uint32_t b) {{\n"
      "  if (b == 0) return a;\n  if (a == 0x80000000u && b == 0xFFFFFFFFu) return 0;\n"
      "  return uint32_t(int32_t(a) % int32_t(b));\n}}\n\n"
      "}}  // namespace\n\n"
      "// A pending load lands after the word that follows it, unless that word\n"
      "// writes the same register.\n"
      "#define COMMIT(written) do {{ if (pr != 0 && pr != (written)) ctx->gpr[pr] = pv; }} while (0)\n"
      "// Leaving hands the next guest target to the dispatcher; a pending load\n"
      "// lands first.\n"
      "#define LEAVE(target) do {{ if (dr != 0) ctx->gpr[dr] = dv; ctx->pc = (target); shard_flush_cycles(); return; }} "
      "while (0)\n"
      "#define CYCLES(n) (pending_cycles += (n))\n\n"
      "extern \"C\" {{\nSHARD_EXPORT uint32_t overlay_abi() {{ return {1}; }}\n"
      "SHARD_EXPORT void overlay_init(const OverlayHostServices* table) {{ services = table; }}\n"
      "SHARD_EXPORT void overlay_flush_cycles() {{ shard_flush_cycles(); }}\n}}\n\n",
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
