// Finding what to translate: function starts (symbols, or a walk from the
// entry points over calls and pointer tables), the reachable extent of each
// function, its block starts, and the shared bodies of extra entries.
#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <stdexcept>

#include "core/core.h"
#include "tools/recompiler/recompiler.h"

namespace VarnlodeV4 {

namespace {

constexpr std::uint32_t kResetVector = 0xBFC00000;
constexpr std::uint32_t kBootExceptionVector = 0xBFC00180;
constexpr std::uint32_t kExceptionVector = 0x80000080;

struct Walk {
  std::uint32_t end = 0;
  std::set<std::uint32_t> labels;
  std::set<std::uint32_t> calls;     // compile addresses of call targets in the image
  std::set<std::uint32_t> branches;  // compile addresses of branch and jump targets anywhere
};

}  // namespace

Recompiler::Recompiler(GuestInput input, RecompilerOptions options)
    : input_(std::move(input)), options_(std::move(options)) {
  analyse();
}

std::uint32_t Recompiler::run_address(std::uint32_t compile) const {
  for (const CodeRegion& r : options_.regions) {
    if (compile - r.compile_start < r.size) return r.run_start + (compile - r.compile_start);
  }
  return compile;
}

std::uint32_t Recompiler::compile_address(std::uint32_t run) const {
  // Any segment of an address reaches the same copy.
  for (const CodeRegion& r : options_.regions) {
    const std::uint32_t offset = (run & 0x1FFFFFFF) - (r.run_start & 0x1FFFFFFF);
    if (offset < r.size) return r.compile_start + offset;
  }
  return run;
}

bool Recompiler::in_image(std::uint32_t compile) const {
  return (compile & 3) == 0 && compile - plan_.load_address < plan_.words.size() * 4;
}

std::uint32_t Recompiler::word_at(std::uint32_t compile) const {
  return plan_.words[(compile - plan_.load_address) / 4];
}

std::uint32_t Recompiler::table_key(std::uint32_t compile) const {
  if (options_.profile == Profile::kGame) return run_address(compile);
  for (const CodeRegion& r : options_.regions) {
    // Code running low in RAM (the kernel) is keyed by its RAM address; code
    // copied higher (the shell) by its copy in the ROM.
    if (compile - r.compile_start < r.size && (r.run_start & 0x1FFFFFFF) < 0x10000)
      return run_address(compile) & 0x1FFFFFFF;
  }
  return compile & 0x1FFFFFFF;
}

bool Recompiler::in_patch_range(std::uint32_t run) const {
  for (const auto& [start, end] : options_.patch_ranges) {
    if (run >= start && run < end) return true;
  }
  return false;
}

void Recompiler::apply_patches() {
  constexpr std::uint32_t kPhysical = 0x1FFFFFFF;
  for (const InstructionPatch& p : options_.patches) {
    const std::uint32_t offset = (p.address & kPhysical) - (plan_.load_address & kPhysical);
    if ((p.address & 3) != 0 || offset >= plan_.words.size() * 4) {
      throw std::runtime_error(fmt::format("patch '{}' at 0x{:08X} is outside the image (0x{:08X}, {} bytes)", p.id,
                                           p.address, plan_.load_address, plan_.words.size() * 4));
    }
    std::uint32_t& word = plan_.words[offset / 4];
    if (word != p.expected) {
      throw std::runtime_error(fmt::format("patch '{}' expects 0x{:08X} at 0x{:08X}, the image holds 0x{:08X}", p.id,
                                           p.expected, p.address, word));
    }
    word = p.replacement;
  }
}

void Recompiler::analyse() {
  plan_.load_address = input_.load_address;
  plan_.words.resize(input_.bytes.size() / 4);
  for (std::size_t i = 0; i < plan_.words.size(); ++i) {
    const std::uint8_t* p = input_.bytes.data() + i * 4;
    plan_.words[i] =
        std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
  }
  psx_code_image_digest(plan_.load_address, input_.bytes.data(), std::uint32_t(plan_.words.size() * 4),
                        plan_.image_digest.data());
  apply_patches();
  const std::uint32_t image_end = plan_.load_address + std::uint32_t(plan_.words.size() * 4);

  // Entry points, as run addresses.
  std::vector<std::uint32_t> entries = options_.extra_entries;
  if (options_.profile == Profile::kBios) {
    entries.insert(entries.end(), {kResetVector, kBootExceptionVector, kExceptionVector});
  }
  entries.push_back(input_.entry);
  for (const auto& [table, count] : options_.pointer_tables) {
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t at = compile_address(table + i * 4);
      if (in_image(at)) entries.push_back(word_at(at));
    }
  }

  // Words of the image that point into its code (jump tables, function
  // pointers, the kernel's call tables): places reached by computed jumps.
  std::set<std::uint32_t>& code_pointers = plan_.code_pointers;
  for (std::uint32_t w : plan_.words) {
    if (w < 0x80000000u) continue;
    const std::uint32_t c = compile_address(w);
    if (in_image(c) && decode_insn(word_at(c)).kind != InsnKind::kReserved) code_pointers.insert(c);
  }

  const bool symbol_mode = !input_.functions.empty();
  std::set<std::uint32_t> starts;
  for (std::uint32_t run : entries) {
    const std::uint32_t c = compile_address(run);
    if (in_image(c)) starts.insert(c);
  }
  for (const GuestSymbol& s : input_.functions) {
    const std::uint32_t c = compile_address(s.address);
    if (in_image(c)) starts.insert(c);
  }
  // Limits of a function: the next start, the end of its region or the image.
  const auto limit_of = [&](std::uint32_t start) {
    auto next = starts.upper_bound(start);
    std::uint32_t limit = next == starts.end() ? image_end : *next;
    for (const CodeRegion& r : options_.regions) {
      if (start - r.compile_start < r.size)
        limit = std::min(limit, r.compile_start + r.size);
      else if (r.compile_start > start)
        limit = std::min(limit, r.compile_start);
    }
    return limit;
  };

  const auto walk = [&](std::uint32_t start, std::uint32_t limit) {
    Walk w;
    w.end = start;
    std::vector<std::uint32_t> work{start};
    for (auto p = code_pointers.upper_bound(start); p != code_pointers.end() && *p < limit; ++p) {
      work.push_back(*p);
      w.labels.insert(*p);
    }
    std::set<std::uint32_t> seen;
    while (!work.empty()) {
      std::uint32_t a = work.back();
      work.pop_back();
      while (a >= start && a < limit && seen.insert(a).second) {
        const Insn insn = decode_insn(word_at(a));
        if (insn.kind == InsnKind::kReserved) {
          w.end = std::max(w.end, a + 4);
          break;
        }
        if (!insn_has_delay_slot(insn)) {
          w.end = std::max(w.end, a + 4);
          a += 4;
          continue;
        }
        const std::uint32_t run = run_address(a);
        w.end = std::max(w.end, std::min(a + 8, limit));
        if (insn.kind != InsnKind::kJumpRegister) {
          const std::uint32_t target = compile_address(insn_static_target(insn, run));
          if (in_image(target)) {
            if (insn.links) {
              w.calls.insert(target);
            } else {
              w.branches.insert(target);
              if (target >= start && target < limit) {
                w.labels.insert(target);
                work.push_back(target);
              }
            }
          }
        }
        if (insn.links || insn.kind == InsnKind::kBranch) w.labels.insert(a + 8);
        if (insn_ends_flow(insn) && !insn.links) break;
        a += 8;
      }
    }
    return w;
  };

  // Grow the set of starts until every call target (without symbols) and
  // every branch, call or pointer target that no function reaches has a
  // function of its own. A new start shortens only the function before it,
  // so only that one and the new one are walked again.
  std::map<std::uint32_t, Walk> walks;
  const auto covered = [&](std::uint32_t t) {
    auto owner = starts.upper_bound(t);
    return owner != starts.begin() && t < walks[*std::prev(owner)].end;
  };
  const auto wanted = [&](const Walk& w, std::set<std::uint32_t>& out) {
    for (std::uint32_t t : w.branches) {
      if (!covered(t)) out.insert(t);
    }
    for (std::uint32_t t : w.calls) {
      if (!symbol_mode || !covered(t)) out.insert(t);
    }
  };
  std::set<std::uint32_t> dirty = starts;
  while (!dirty.empty()) {
    for (std::uint32_t s : dirty) walks[s] = walk(s, limit_of(s));
    std::set<std::uint32_t> found;
    for (std::uint32_t s : dirty) wanted(walks[s], found);
    if (found.empty()) {
      // Converged locally: one full pass, as shortened functions may have
      // uncovered targets of others.
      for (const auto& [s, w] : walks) wanted(w, found);
      for (std::uint32_t t : code_pointers) {
        if (!covered(t)) found.insert(t);
      }
    }
    dirty.clear();
    for (std::uint32_t t : found) {
      if (!starts.insert(t).second) continue;
      dirty.insert(t);
      auto before = starts.find(t);
      if (before != starts.begin()) dirty.insert(*std::prev(before));
    }
  }

  // Branch targets from anywhere become labels of the function that holds them.
  std::set<std::uint32_t> all_targets;
  std::set<std::uint32_t> all_calls;
  for (const auto& [s, w] : walks) {
    all_targets.insert(w.branches.begin(), w.branches.end());
    all_calls.insert(w.calls.begin(), w.calls.end());
  }
  std::map<std::uint32_t, std::vector<std::uint32_t>> extra_entries;
  for (const auto& [s, w] : walks) {
    FunctionPlan f;
    f.start = s;
    f.end = w.end;
    if (f.end <= f.start) f.end = f.start + 4;
    const Insn first = decode_insn(word_at(s));
    if (first.kind == InsnKind::kReserved && options_.profile == Profile::kBios) {
      plan_.no_code_entries.insert(s);
      continue;
    }
    for (std::uint32_t l : w.labels) {
      if (l > s && l < f.end) f.labels.insert(l);
    }
    for (auto t = all_targets.lower_bound(s + 4); t != all_targets.end() && *t < f.end; ++t) f.labels.insert(*t);
    // Code after an unconditional transfer is reached only through a label,
    // and an exception handler's return after SYSCALL or BREAK through one.
    for (std::uint32_t a = s; a + 4 < f.end; a += 4) {
      const Insn insn = decode_insn(word_at(a));
      if (insn_has_delay_slot(insn) && insn_ends_flow(insn) && !insn.links && a + 8 < f.end) f.labels.insert(a + 8);
      if (insn.kind == InsnKind::kSyscall || insn.kind == InsnKind::kBreak) f.labels.insert(a + 4);
    }
    // Guarded kernel ranges: every instruction a block start, and the first after.
    for (std::uint32_t a = s; a < f.end; a += 4) {
      if (!in_patch_range(run_address(a))) continue;
      if (a != s) f.labels.insert(a);
      const std::uint32_t after = a + 4;
      if (!in_patch_range(run_address(after)) && after < f.end) {
        const Insn insn = decode_insn(word_at(a));
        f.labels.insert(insn_has_delay_slot(insn) ? after + 4 : after);
      }
    }
    for (auto it = f.labels.begin(); it != f.labels.end();)
      it = (*it >= f.end || (*it & 3)) ? f.labels.erase(it) : std::next(it);
    if (symbol_mode) {
      for (auto c = all_calls.lower_bound(s + 4); c != all_calls.end() && *c < f.end; ++c)
        extra_entries[s].push_back(*c);
    }
    plan_.functions.push_back(std::move(f));
  }

  for (const FunctionPlan& f : plan_.functions) {
    bool ra_from_buffer = false, sp_from_buffer = false;
    for (std::uint32_t a = f.start; a < f.end; a += 4) {
      const Insn insn = decode_insn(word_at(a));
      if (insn.op == 0x23 && insn.rs == 4) {
        ra_from_buffer |= insn.rt == 31;
        sp_from_buffer |= insn.rt == 29;
      }
    }
    if ((ra_from_buffer && sp_from_buffer) || options_.leave_on_return.count(run_address(f.start))) {
      plan_.leaves_on_return.insert(f.start);
    }
  }

  // Long game functions become pieces cut at block starts; a piece runs off
  // its end into the next without a block end, as game functions do. A
  // listed function's pieces are all listed. Functions with shared bodies
  // stay whole. A loop across a cut goes by the dispatcher on every turn, so
  // a piece ends at the first block start past the bound that no loop
  // spans, when one lies within twice the bound.
  if (const std::uint32_t bound = options_.piece_instructions; bound && options_.profile == Profile::kGame) {
    std::vector<FunctionPlan> pieces;
    for (FunctionPlan& f : plan_.functions) {
      if ((f.end - f.start) / 4 <= bound || extra_entries.count(f.start)) {
        pieces.push_back(std::move(f));
        continue;
      }
      // in_loop[i]: a branch at or after instruction i goes back before it.
      std::vector<int> in_loop((f.end - f.start) / 4 + 1, 0);
      for (std::uint32_t a = f.start; a < f.end; a += 4) {
        const Insn insn = decode_insn(word_at(a));
        if (insn.links || (insn.kind != InsnKind::kBranch && insn.kind != InsnKind::kJump)) continue;
        const std::uint32_t target = compile_address(insn_static_target(insn, run_address(a)));
        if (target < f.start || target >= a) continue;
        ++in_loop[(target - f.start) / 4 + 1];
        --in_loop[(a - f.start) / 4 + 1];
      }
      for (std::size_t i = 1; i < in_loop.size(); ++i) in_loop[i] += in_loop[i - 1];
      const auto spanned = [&](std::uint32_t l) { return in_loop[(l - f.start) / 4] != 0; };

      const bool listed = plan_.leaves_on_return.count(f.start) != 0;
      const std::vector<std::uint32_t> labels(f.labels.begin(), f.labels.end());
      FunctionPlan piece;
      piece.start = f.start;
      for (std::size_t i = 0; i < labels.size(); ++i) {
        const std::uint32_t l = labels[i];
        if ((l - piece.start) / 4 < bound || (f.end - l) / 4 < bound / 4) {
          piece.labels.insert(l);
          continue;
        }
        std::size_t cut = i;
        for (std::size_t j = i; j < labels.size() && (labels[j] - piece.start) / 4 < 2 * bound &&
                                (f.end - labels[j]) / 4 >= bound / 4;
             ++j) {
          if (!spanned(labels[j])) {
            cut = j;
            break;
          }
        }
        for (; i < cut; ++i) piece.labels.insert(labels[i]);
        piece.end = labels[cut];
        pieces.push_back(std::move(piece));
        piece = FunctionPlan();
        piece.start = labels[cut];
        if (listed) plan_.leaves_on_return.insert(piece.start);
      }
      piece.end = f.end;
      pieces.push_back(std::move(piece));
    }
    plan_.functions = std::move(pieces);
  }

  // Shared bodies: one per function entered in its middle by calls.
  const std::size_t ordinary = plan_.functions.size();
  for (std::size_t i = 0; i < ordinary; ++i) plan_.function_at[plan_.functions[i].start] = i;
  for (std::size_t i = 0; i < ordinary; ++i) {
    const FunctionPlan& f = plan_.functions[i];
    auto found = extra_entries.find(f.start);
    if (found == extra_entries.end()) continue;
    FunctionPlan body;
    body.shared_body = true;
    body.entries = found->second;
    body.start = body.entries.front();
    body.end = f.end;
    for (std::uint32_t l : f.labels) {
      if (l >= body.start) body.labels.insert(l);
    }
    for (std::uint32_t e : body.entries) body.labels.erase(e);
    body.stretch_start = f.start;
    plan_.functions.push_back(std::move(body));
  }
}

}  // namespace VarnlodeV4
