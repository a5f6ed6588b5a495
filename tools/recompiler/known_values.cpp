// Forward flow of register constants through one function.
#include "tools/recompiler/known_values.h"

#include <vector>

namespace VarnlodeV4 {

namespace {

// Registers a call leaves as they were: s0-s7, sp and fp.
constexpr std::uint32_t kKeptByCalls = 0xFF0000u | (1u << 29) | (1u << 30);

KnownValues nothing_known() {
  KnownValues v{};
  v[0] = 0;
  return v;
}

void follow(KnownValues& v, const Insn& insn) {
  const std::uint32_t w = insn_written_register(insn);
  if (w == 0) return;
  const std::optional<std::uint32_t> rs = v[insn.rs];
  std::optional<std::uint32_t> result;
  if (insn.kind == InsnKind::kAlu && insn.op == 0x0F) {
    result = insn.imm << 16;
  } else if (insn.kind == InsnKind::kAlu && insn.op == 0x09 && rs) {
    result = *rs + std::uint32_t(insn.simm);
  } else if (insn.kind == InsnKind::kAlu && insn.op == 0x0D && rs) {
    result = *rs | insn.imm;
  }
  v[w] = result;
}

void forget_call(KnownValues& v) {
  for (std::uint32_t r = 1; r < 32; ++r) {
    if (!((kKeptByCalls >> r) & 1)) v[r].reset();
  }
}

// Merges `v` into what `at` knows before `a`; true when that changed.
bool meet(std::map<std::uint32_t, KnownValues>& at, std::uint32_t a, const KnownValues& v) {
  auto [it, fresh] = at.emplace(a, v);
  if (fresh) return true;
  bool changed = false;
  for (std::uint32_t r = 1; r < 32; ++r) {
    if (it->second[r] && it->second[r] != v[r]) {
      it->second[r].reset();
      changed = true;
    }
  }
  return changed;
}

}  // namespace

std::map<std::uint32_t, KnownValues> known_register_values(const Recompiler& rec, const FunctionPlan& f) {
  // Block starts and their successors in `at`, delay slots run with their
  // transfer in `slots` (one may be a block of its own too).
  std::map<std::uint32_t, KnownValues> at, slots;
  std::vector<std::uint32_t> work;
  const auto inside = [&](std::uint32_t a) { return a >= f.start && a < f.end && rec.in_image(a); };
  const auto reach = [&](std::uint32_t a, const KnownValues& v) {
    if (inside(a) && meet(at, a, v)) work.push_back(a);
  };
  reach(f.start, nothing_known());
  for (std::uint32_t e : f.entries) reach(e, nothing_known());
  while (!work.empty()) {
    const std::uint32_t a = work.back();
    work.pop_back();
    KnownValues v = at.at(a);
    const Insn insn = decode_insn(rec.word_at(a));
    follow(v, insn);
    if (!insn_has_delay_slot(insn)) {
      reach(a + 4, v);
      continue;
    }
    if (!rec.in_image(a + 4)) continue;
    meet(slots, a + 4, v);
    follow(v, decode_insn(rec.word_at(a + 4)));
    const std::uint32_t run = rec.run_address(a);
    if (insn.links) {
      forget_call(v);
      reach(a + 8, v);
    } else if (insn.kind == InsnKind::kBranch) {
      reach(insn_static_target(insn, run) - run + a, v);
      reach(a + 8, v);
    } else if (insn.kind == InsnKind::kJump) {
      reach(insn_static_target(insn, run) - run + a, v);
    }
  }
  for (const auto& [a, v] : slots) meet(at, a, v);
  return at;
}

}  // namespace VarnlodeV4
