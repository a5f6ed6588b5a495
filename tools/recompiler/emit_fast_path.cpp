// A block's fast path: the guard, the instructions with a fast form, with
// the scoreboard worked out at translation time, and the branches that hand
// over to the general code.
#include <algorithm>

#include "core/devices/device_table.h"
#include "core/mem/io_wait.h"
#include "core/mem/ram_store.h"
#include "tools/recompiler/function_emitter.h"

namespace VarnlodeV4 {

bool FunctionEmitter::runs_on_fast(std::uint32_t c) const {
  const auto found = fast_blocks_.find(c);
  if (found == fast_blocks_.end()) return false;
  const FastGuard& needs = found->second;
  return board_->meets_guard(needs.loads) && (!needs.loads || guard_.loads) && (!needs.stores || guard_.stores);
}

bool FunctionEmitter::fast_supported(std::uint32_t a, const Insn& insn) const {
  const std::uint32_t pc = run(a);
  if (bios_ && (rec_.in_patch_range(pc) || (pc >= kUncachedStart && pc < kUncachedEnd))) return false;
  switch (insn.kind) {
    case InsnKind::kAluTrap:
      return !bios_;
    case InsnKind::kLoad:
    case InsnKind::kStore:
      return io_access(a, insn) || !off_ram_for_certain(a, insn);
    case InsnKind::kNop:
    case InsnKind::kAlu:
    case InsnKind::kBranch:
    case InsnKind::kJump:
    case InsnKind::kJumpRegister:
      return true;
    default:
      return false;
  }
}

std::optional<std::uint32_t> FunctionEmitter::known_address(std::uint32_t a, const Insn& insn) const {
  const auto known = known_values_.find(a);
  if (known == known_values_.end()) return std::nullopt;
  const std::optional<std::uint32_t> base = known->second[insn.rs];
  if (!base) return std::nullopt;
  return *base + std::uint32_t(insn.simm);
}

bool FunctionEmitter::off_ram_for_certain(std::uint32_t a, const Insn& insn) const {
  const std::optional<std::uint32_t> address = known_address(a, insn);
  return address && (*address & 0x1FFFFFFF) >= kRamWindowBytes;
}

bool FunctionEmitter::io_access(std::uint32_t a, const Insn& insn) const {
  if (insn.kind != InsnKind::kLoad && insn.kind != InsnKind::kStore) return false;
  if (!off_ram_for_certain(a, insn)) return false;
  return *known_address(a, insn) % insn_access_width(insn) == 0;
}

std::vector<std::uint32_t> FunctionEmitter::fast_block_addresses(std::uint32_t start, std::uint32_t& runs_on_into,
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
    // An I/O access leaves for the general code after it, which a delay
    // slot's cannot.
    const auto slot_fast_at = [&](std::uint32_t d) {
      const Insn slot = decode_insn(rec_.word_at(d));
      return fast_supported(d, slot) && !io_access(d, slot);
    };
    const bool slot_fast = !insn_has_delay_slot(insn) || !rec_.in_image(a + 4) || slot_fast_at(a + 4);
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

std::string FunctionEmitter::emit_fast_block(std::uint32_t start) {
  std::uint32_t runs_on_into = 0, hands_over_at = 0;
  const std::vector<std::uint32_t> list = fast_block_addresses(start, runs_on_into, hands_over_at);
  if (list.empty()) return {};
  bool loads = false, stores = false, io = false;
  for (std::uint32_t a : list) {
    const Insn insn = decode_insn(rec_.word_at(a));
    loads |= insn.kind == InsnKind::kLoad;
    stores |= insn.kind == InsnKind::kStore;
    io |= io_access(a, insn);
  }
  std::string text;
  std::string* const general = out_;
  out_ = &text;
  KnownScoreboard board(loads);
  board_ = &board;
  owed_ = 0;
  batch_empty_ = false;
  stores_made_ = 0;
  const std::set<std::string> labels_before = deopt_labels_;
  // In a game unit the guard fails over to the precise-slice check in front
  // of the general code.
  line("  REC_FAST({}, {:d}, {:d});", bios_ ? deopt('G', start) : slice_label(start), loads, stores);
  line("{}: ;", fast_label(start));
  // Every line the fast path fetches is tested at once: nothing on the fast
  // path changes the cache tags, so a line cached here is cached when reached.
  std::string lines;
  for (std::uint32_t a : list) {
    if (fetches(a, a == start)) lines += (lines.empty() ? "" : ", ") + hex(run(a));
  }
  line("  REC_LINES({}, {});", bios_ ? deopt('G', start) : slice_label(start), lines);
  const std::size_t looped_at = text.size();
  guard_ = {loads, stores};
  hooks_ = false;
  // An I/O access may run events and change what a turn sees: no turn of
  // such a block is known to repeat the last.
  spins_ = !io && !hands_over_at && repeats_alone(list);
  turns_ = !io && !spins_ && loops_on_itself(list);
  turn_cycles_ = 0;
  find_access_groups(list);
  page_kept_ = turns_ && stores_in_one_group(list);
  stepped_group_ = page_kept_ ? find_stepped_group(list) : std::nullopt;
  const auto storing = [&](std::uint32_t a) { return decode_insn(rec_.word_at(a)).kind == InsnKind::kStore; };
  const auto stores_a_turn = std::count_if(list.begin(), list.end(), storing);
  lone_store_kept_ = turns_ && !bios_ && !page_kept_ && stores_a_turn == 1;
  store_range_ = lone_store_kept_ ? find_store_range(list) : std::nullopt;
  // Quiet turns that a store with notes may end, or none can: their charges
  // can go ahead of them.
  ahead_ = turns_ && (stores_a_turn == 0 || page_kept_ || lone_store_kept_);
  turn_stores_ = std::uint32_t(stores_a_turn);
  turn_total_.reset();
  // The quiet turns first: the fast path's tests where they leave get labels.
  const std::string quiet = turns_ ? emit_quiet_turns(list, loads) : std::string();
  quiet_loop_ = !quiet.empty();
  board_ = &board;
  emit_fast_instructions(list, board);
  if (hands_over_at && board.known()) line("  {}", leave_for('G', hands_over_at));
  if (runs_on_into && board.known()) {
    line("  {}{}", board.stores(std::exchange(owed_, 0)), stores_made());
    if (runs_on_into < f_.end && runs_on_fast(runs_on_into)) {
      // Nothing ran since the guard and no block end came between: the next
      // block's fast path needs no guard of its own.
      if (board.sink_holds_latency()) {
        line("  goto {};", fast_label(runs_on_into));
      } else {
        line("  REC_ON({:08X});", runs_on_into);
      }
    } else if (runs_on_into < f_.end) {
      line("  goto {};", label(runs_on_into));
    } else {
      emit_run_off_end(f_.end);
    }
  }
  text += quiet;
  if (text.find(fmt::format("goto {};", looped_label(start))) != std::string::npos) {
    text.insert(looped_at, looped_label(start) + ": ;\n");
  }
  for (std::size_t at; (at = text.find(kTurnCostMark)) != std::string::npos;) {
    // A block end that counts no turns leaves none known quiet: its cost is never charged.
    text.replace(at, std::string_view(kTurnCostMark).size(),
                 fmt::format("RecTurnCost{{{}, {}, true}}", turn_total_.value_or(0), turn_stores_));
  }
  out_ = general;
  board_ = nullptr;
  hooks_ = true;
  spins_ = false;
  turns_ = false;
  stepped_group_.reset();
  lone_store_kept_ = false;
  store_range_.reset();
  ahead_ = false;
  quiet_loop_ = false;
  quiet_exits_.clear();
  if (!board.known()) {
    deopt_labels_ = labels_before;
    return {};
  }
  fast_blocks_[start] = {loads, stores};
  return text;
}

void FunctionEmitter::emit_fast_instructions(const std::vector<std::uint32_t>& list, KnownScoreboard& board) {
  owed_ = 0;
  batch_empty_ = false;
  stores_made_ = 0;
  turn_cycles_ = 0;
  for (std::size_t i = 0; i < list.size() && board.known(); ++i) {
    const std::uint32_t a = list[i];
    const Insn insn = decode_insn(rec_.word_at(a));
    if (!insn_has_delay_slot(insn)) {
      fast_simple(a, insn);
      continue;
    }
    owed_ += board.step(insn.mask);
    line("  {{");
    emit_transfer_head(a, insn);
    if (i + 1 < list.size()) {
      const std::uint32_t d = list[++i];
      const Insn ds = decode_insn(rec_.word_at(d));
      if (insn_has_delay_slot(ds)) {
        owed_ += board.step(ds.mask);
      } else {
        fast_simple(d, ds);
      }
    }
    // Charging is still plain here: the flush needs no mode tests.
    const std::uint32_t owed = owed_;
    owed_ = 0;
    // A turn known quiet finds the scoreboard as its block end leaves it:
    // the turn before left it so. The stores of such a turn are noted with
    // its block end, unless they were noted ahead, and then its block end
    // knows that it follows a store from the count.
    const std::string known = quiet_ ? (ahead_ ? std::string() : stores_made()) : board.stores() + stores_made();
    if (!known.empty()) line("  {}", known);
    if (quiet_) {
      quiet_transfer_end(a, insn, owed);
    } else {
      emit_transfer_end(a, insn, owed);
    }
    line("  }}");
  }
}

bool FunctionEmitter::counts_turns(std::uint32_t target) const {
  return turns_ && is_internal(target, false) && rec_.compile_address(target) == block_ && runs_on_fast(block_);
}

std::string FunctionEmitter::emit_quiet_turns(const std::vector<std::uint32_t>& list, bool loads) {
  held_ = held_written_ = 0;
  for (std::uint32_t a : list) {
    Insn insn = decode_insn(rec_.word_at(a));
    const std::uint32_t written = 1u << insn_written_register(insn);
    // A store reads its base and its value; ADD, ADDI and SUB (no trap on
    // a fast path) read what their unchecked forms read.
    if (insn.kind == InsnKind::kAluTrap) insn.kind = InsnKind::kAlu;
    held_ |= (insn.kind == InsnKind::kStore ? 1u << insn.rs | 1u << insn.rt : insn_read_registers(insn)) | written;
    held_written_ |= written;
  }
  held_ &= ~1u;
  held_written_ &= ~1u;
  std::string text;
  std::string* const outer = std::exchange(out_, &text);
  KnownScoreboard board(loads);
  board_ = &board;
  quiet_ = true;
  quiet_counted_ = false;
  line("{}: if (!turns) goto {};", quiet_label(block_), looped_label(block_));
  std::string locals;
  for (std::uint32_t n = 1; n < 32; ++n) {
    if (held_ >> n & 1) locals += fmt::format("{}q{} = r[{}]", locals.empty() ? "uint32_t " : ", ", n, n);
  }
  line("  {{ {};", locals);
  line("{}: ;", turn_label(block_));
  emit_fast_instructions(list, board);
  line("  }}");
  quiet_ = false;
  out_ = outer;
  if (!board.known() || !quiet_counted_) {
    quiet_exits_.clear();
    return {};
  }
  return text;
}

void FunctionEmitter::quiet_transfer_end(std::uint32_t a, const Insn& insn, std::uint32_t owed) {
  const std::uint32_t target = insn_static_target(insn, run(a));
  quiet_counted_ = counts_turns(target);
  if (!quiet_counted_) return;
  // The turns went ahead, charges and all, when they were counted; one
  // write-back serves both edges.
  const std::string end = ahead_ ? std::string("--turns") : fmt::format("rec_unit_turn_end(turns, {})", owed);
  if (insn.kind == InsnKind::kJump) {
    line("  if ({}) goto {};", end, turn_label(block_));
    line("  {}goto {};", write_back(), looped_label(block_));
    return;
  }
  // Leaving the loop leaves none of its quiet turns to the next block.
  line("  if (taken && {}) goto {};", end, turn_label(block_));
  line("  {}if (taken) goto {};", write_back(), looped_label(block_));
  line("  {}goto {};", turns_back(turn_stores_), leave_label(block_));
}

std::string FunctionEmitter::write_back() const {
  std::string numbers, values;
  for (std::uint32_t n = 1; n < 32; ++n) {
    if (!(held_written_ >> n & 1)) continue;
    numbers += fmt::format("{}{}", numbers.empty() ? "" : ", ", n);
    values += fmt::format(", q{}", n);
  }
  return numbers.empty() ? std::string() : fmt::format("rec_unit_put<{}>(r{}); ", numbers, values);
}

std::string FunctionEmitter::quiet_exit_label(char kind, std::uint32_t a) {
  const std::string l = exit_label(kind, a);
  quiet_exits_.insert(l);
  return l;
}

std::string FunctionEmitter::leave_at(char kind, std::uint32_t a) {
  if (!quiet_) return leave_for('G', a);
  return fmt::format("{}{}goto {};", write_back(), turns_back(0), quiet_exit_label(kind, a));
}

void FunctionEmitter::exit_site(char kind, std::uint32_t a) {
  if (quiet_) return;
  const std::string l = exit_label(kind, a);
  if (quiet_exits_.count(l)) line("{}: ;", l);
}

std::string FunctionEmitter::deopt(char where, std::uint32_t a) {
  std::string l = general_label(where, block_, a);
  deopt_labels_.insert(l);
  return l;
}

std::string FunctionEmitter::general_jump(char where, std::uint32_t a) {
  const std::uint32_t at = where == 'G' ? a : a + 4;
  if (const std::optional<GeneralRun> run = bios_ ? std::nullopt : general_run(at)) {
    const std::string l = run_label(block_, run->start);
    deopt_labels_.insert(l);
    return fmt::format("gi = {}; goto {};", (at - run->start) / 4, l);
  }
  return fmt::format("goto {};", deopt(where, a));
}

std::string FunctionEmitter::handover() const { return board_->stores(owed_) + stores_made(); }

std::string FunctionEmitter::turns_back(std::uint32_t noted) const {
  return ahead_ ? fmt::format("rec_unit_turns_back(turns, {}, {}, {}); ", kTurnCostMark, turn_cycles_, noted)
                : std::string();
}

std::string FunctionEmitter::stores_made() const {
  return stores_made_ ? fmt::format("rec_unit_stores_made({}, {}); ", stores_made_, hex(last_store_)) : std::string();
}

std::string FunctionEmitter::leave_for(char where, std::uint32_t a) {
  return handover() + general_jump(where, a);
}

void FunctionEmitter::fast_simple(std::uint32_t a, const Insn& insn) {
  pc_ = run(a);
  if (io_access(a, insn)) return fast_io(a, insn);
  switch (insn.kind) {
    case InsnKind::kNop:
      owed_ += board_->step(0);
      return;
    case InsnKind::kLoad:
      fast_load(a, insn);
      return;
    case InsnKind::kStore:
      fast_store(a, insn);
      return;
    default:
      owed_ += board_->step(insn.mask);
      emit_alu(insn);
  }
}

void FunctionEmitter::fast_load(std::uint32_t a, const Insn& insn) {
  const std::optional<std::string> at = open_access_group(a, insn);
  if (insn.op == 0x20 || insn.op == 0x24) {
    if (!at) exit_site('a', a);
    // A quiet turn's load in a span needs no address of its own.
    const bool addressed = !quiet_ || !at;
    if (addressed) line("  {{ const uint32_t ea = {};", effective_address(insn));
    // The runtime's byte-load path: its RAM case with the step worked out
    // here and its charges folded into the counter as the runtime's own
    // load charge does; when events fall due a cold helper runs them and
    // makes the load, and the general code goes on after it. Off the RAM
    // path the general code makes the whole load.
    if (!at) line("  if (rec_unit_byte_off_ram(ea)) {{ {} }}", leave_at('a', a));
    const std::uint32_t cycles = board_->ram_load(insn.rt, insn.mask);
    if (!quiet_) {
      line("  if (rec_unit_load_due({}u)) [[unlikely]] {{ {}rec_unit_load_late<{:#x}>(ctx, {}, ea); {} }}",
           owed_ + cycles, board_->stores() + stores_made(), insn.op, hex(insn.word), general_jump('N', a));
    } else if (!ahead_) {
      line("  rec_unit_turn_charge({}u);", owed_ + cycles);
    }
    turn_cycles_ += owed_ + cycles;
    owed_ = 0;
    batch_empty_ = true;
    const std::string read = at ? fmt::format("rec_unit_at8({})", *at) : std::string("rec_unit_ram8(ea)");
    const std::string load = insn.rt ? fmt::format("{} = {}; ", reg(insn.rt), extend_load(insn, read)) : "";
    if (addressed) {
      line("  {}}}", load);
    } else if (!load.empty()) {
      line("  {}", load);
    }
    return;
  }
  if (at) {
    if (insn.rt) {
      line("  {} = {};", reg(insn.rt),
           extend_load(insn, fmt::format("rec_unit_at{}({})", insn.op == 0x23 ? 32 : 16, *at)));
    }
  } else {
    // Off RAM (and in the BIOS form unaligned) the general code makes the
    // whole load, from the state before its step.
    exit_site('a', a);
    const std::string form = fmt::format("<{:#x}{}>", insn.op, bios_ ? ", true" : "");
    if (!quiet_) {
      line("  if (!rec_unit_fast_load{}({}, {})) {{ {} }}", form, insn.rt ? fmt::format("r + {}", insn.rt) : "nullptr",
           effective_address(insn), leave_at('a', a));
    } else if (insn.rt) {
      line("  {{ const uint32_t ea = {}; if (rec_unit_fast_load_off{}(ea)) {{ {} }} {} = rec_unit_fast_loaded<{:#x}>(ea); }}",
           effective_address(insn), form, leave_at('a', a), reg(insn.rt), insn.op);
    } else {
      line("  if (rec_unit_fast_load_off{}({})) {{ {} }}", form, effective_address(insn), leave_at('a', a));
    }
  }
  owed_ += board_->ram_load(insn.rt, insn.mask);
}

bool FunctionEmitter::repeats_alone(const std::vector<std::uint32_t>& list) const {
  std::uint32_t written = 0, read_first = 0;
  for (std::uint32_t a : list) {
    const Insn insn = decode_insn(rec_.word_at(a));
    // Byte loads fold the batch part way; stores and links change what the
    // next run sees.
    const bool byte_load = insn.kind == InsnKind::kLoad && (insn.op == 0x20 || insn.op == 0x24);
    if (insn.kind == InsnKind::kStore || insn.links || byte_load) return false;
    // A transfer's operands are read before its delay slot.
    read_first |= insn_read_registers(insn) & ~written;
    written |= 1u << insn_written_register(insn);
  }
  return (read_first & written & ~1u) == 0;
}

bool FunctionEmitter::loops_on_itself(const std::vector<std::uint32_t>& list) const {
  for (auto a = list.rbegin(); a != list.rend(); ++a) {
    const Insn insn = decode_insn(rec_.word_at(*a));
    if (!insn_has_delay_slot(insn)) continue;
    const bool static_target = insn.kind == InsnKind::kBranch || insn.kind == InsnKind::kJump;
    return static_target && !insn.links && rec_.compile_address(insn_static_target(insn, run(*a))) == list.front();
  }
  return false;
}

void FunctionEmitter::find_access_groups(const std::vector<std::uint32_t>& list) {
  access_groups_.clear();
  grouped_accesses_.clear();
  std::vector<std::uint32_t> group;
  AccessGroup span;
  std::uint32_t base = 0;
  const auto close = [&] {
    if (group.size() >= 2) {
      access_groups_[group.front()] = span;
      for (std::uint32_t g : group) grouped_accesses_[g] = decode_insn(rec_.word_at(g)).simm - span.lo;
    }
    group.clear();
  };
  for (std::uint32_t a : list) {
    const Insn insn = decode_insn(rec_.word_at(a));
    // An I/O access may run events, whose DMA can give a page notes.
    if (io_access(a, insn)) {
      close();
      continue;
    }
    const bool access = insn.kind == InsnKind::kLoad || insn.kind == InsnKind::kStore;
    const std::uint32_t width = insn_access_width(insn);
    // In the BIOS form the group's test proves alignment from its base.
    const bool joins = access && (!bios_ || insn.simm % std::int32_t(width) == 0);
    const std::int32_t first = insn.simm, last = insn.simm + std::int32_t(width) - 1;
    if (!group.empty()) {
      const bool same_base = joins && insn.rs == base;
      // A store elsewhere may run the notes, which can change the group's;
      // no page holds a group that reaches further than one.
      if ((insn.kind == InsnKind::kStore && !same_base) ||
          (same_base && std::max(span.hi, last) - std::min(span.lo, first) >= 0x1000)) {
        close();
      }
    }
    if (joins && (group.empty() || insn.rs == base)) {
      if (group.empty()) span = {first, last, 0, false};
      base = insn.rs;
      span.lo = std::min(span.lo, first);
      span.hi = std::max(span.hi, last);
      if (bios_) span.align |= width - 1;
      span.stores |= insn.kind == InsnKind::kStore;
      group.push_back(a);
    }
    if (!group.empty() && insn_written_register(insn) == base) close();
  }
  close();
}

bool FunctionEmitter::stores_in_one_group(const std::vector<std::uint32_t>& list) const {
  const auto storing = [](const auto& group) { return group.second.stores; };
  if (std::count_if(access_groups_.begin(), access_groups_.end(), storing) != 1) return false;
  return std::all_of(list.begin(), list.end(), [&](std::uint32_t a) {
    return decode_insn(rec_.word_at(a)).kind != InsnKind::kStore || grouped_accesses_.count(a);
  });
}

std::optional<FunctionEmitter::SteppedGroup> FunctionEmitter::find_stepped_group(
    const std::vector<std::uint32_t>& list) const {
  const auto storing = std::find_if(access_groups_.begin(), access_groups_.end(),
                                    [](const auto& group) { return group.second.stores; });
  const std::uint32_t open = storing->first;
  const std::uint32_t base = decode_insn(rec_.word_at(open)).rs;
  SteppedGroup stepped{open, base, 0};
  bool after_open = false, stepped_once = false;
  for (std::uint32_t a : list) {
    const Insn insn = decode_insn(rec_.word_at(a));
    after_open |= a == open;
    if (base == 0 || insn_written_register(insn) != base) continue;
    // One ADDIU of the base to itself, after the group: the next turn's
    // group is the same bytes moved by its immediate.
    if (stepped_once || !after_open || insn.kind != InsnKind::kAlu || insn.op != 0x09 || insn.rs != base) {
      return std::nullopt;
    }
    stepped_once = true;
    stepped.stride = insn.simm;
  }
  if (stepped.stride & storing->second.align) return std::nullopt;
  std::uint32_t last_open = 0;
  for (std::uint32_t a : list) {
    if (access_groups_.count(a)) last_open = a;
  }
  stepped.last_span = last_open == open;
  return stepped;
}

std::optional<FunctionEmitter::StoreRange> FunctionEmitter::find_store_range(
    const std::vector<std::uint32_t>& list) const {
  // What a register holds in the turn so far: `base`'s value (0: none) plus
  // an offset from lo to hi; without a base the value itself, which no step
  // wrapped. Registers the block never writes hold their own value.
  struct Bound {
    std::uint32_t base = 0;
    std::int64_t lo = 0, hi = 0;
  };
  constexpr std::int64_t kWord = std::int64_t(1) << 32;
  std::uint32_t written = 0, loaded = 0;
  for (std::uint32_t a : list) {
    const Insn insn = decode_insn(rec_.word_at(a));
    written |= 1u << insn_written_register(insn);
    if (insn.kind == InsnKind::kLoad || insn.kind == InsnKind::kLoadUnaligned) loaded |= 1u << insn.rt;
  }
  std::optional<Bound> held[32];
  for (std::uint32_t r = 0; r < 32; ++r) {
    if (!(written & (1u << r)) || r == 0) held[r] = Bound{r, 0, 0};
  }
  const auto unwrapped = [&](Bound b) -> std::optional<Bound> {
    if (b.base == 0 && (b.lo < 0 || b.hi >= kWord)) return std::nullopt;
    if (b.lo <= -kWord || b.hi >= kWord) return std::nullopt;
    return b;
  };
  for (std::uint32_t a : list) {
    const Insn insn = decode_insn(rec_.word_at(a));
    if (insn.kind == InsnKind::kStore) {
      const std::optional<Bound> at = held[insn.rs];
      if (!at) return std::nullopt;
      const std::int64_t lo = at->lo + insn.simm, hi = at->hi + insn.simm + insn_access_width(insn) - 1;
      // The turn count tests every page of the range once per count.
      if (hi - lo >= 0x10000) return std::nullopt;
      return StoreRange{at->base, lo, hi};
    }
    const std::uint32_t w = insn_written_register(insn);
    if (w == 0) continue;
    std::optional<Bound> v;
    if (!(loaded & (1u << w)) && insn.kind == InsnKind::kAlu) {
      const std::optional<Bound> s = held[insn.rs], t = held[insn.rt];
      if (insn.op == 0x0C) {  // ANDI
        v = Bound{0, 0, insn.imm};
      } else if (insn.op == 0x0F) {  // LUI
        v = Bound{0, std::int64_t(insn.imm) << 16, std::int64_t(insn.imm) << 16};
      } else if (insn.op == 0x09 && s) {  // ADDIU
        v = unwrapped(Bound{s->base, s->lo + insn.simm, s->hi + insn.simm});
      } else if (insn.op == 0 && insn.funct == 0x21 && s && t && (s->base == 0 || t->base == 0)) {  // ADDU
        v = unwrapped(Bound{s->base | t->base, s->lo + t->lo, s->hi + t->hi});
      } else if (insn.op == 0 && insn.funct == 0x00 && t && t->base == 0) {  // SLL
        v = unwrapped(Bound{0, t->lo << insn.sa, t->hi << insn.sa});
      }
    }
    held[w] = v;
  }
  return std::nullopt;
}

std::string FunctionEmitter::store_range_args() const {
  if (!store_range_) return {};
  const std::uint32_t lo = static_cast<std::uint32_t>(store_range_->lo);
  const std::string first = store_range_->base == 0 ? hex(lo)
                            : lo == 0               ? reg(store_range_->base)
                                                    : fmt::format("{} + {}", reg(store_range_->base), hex(lo));
  return fmt::format(", {{true, {}, {}}}, range_at", first,
                     hex(static_cast<std::uint32_t>(store_range_->hi - store_range_->lo + 1)));
}

std::string FunctionEmitter::stepped_group_args() const {
  if (!stepped_group_) return {};
  const AccessGroup& g = access_groups_.at(stepped_group_->open);
  return fmt::format(", {{true, {}, {}, {}, {}, {}}}", reg(stepped_group_->base), g.lo, g.hi, g.align,
                     stepped_group_->stride);
}

std::optional<std::string> FunctionEmitter::open_access_group(std::uint32_t a, const Insn& insn) {
  if (const auto group = access_groups_.find(a); group != access_groups_.end()) {
    const AccessGroup& g = group->second;
    const bool stepped = stepped_group_ && stepped_group_->open == a;
    if (quiet_ && stepped) {
      // The turn count found the spans of these turns in one clean page.
      const bool moved = stepped_group_->last_span && stepped_group_->stride != 0;
      line("  rec_unit_span_turn{}(span, {}, {});", moved ? fmt::format("<{}>", stepped_group_->stride) : "",
           reg(insn.rs), g.lo);
    } else {
      // Off one RAM page the general code makes every access of the group.
      exit_site('s', a);
      line("  if (!rec_unit_span_ram(span, {}, {}, {}{})) {{ {} }}", reg(insn.rs), g.lo, g.hi,
           g.align ? fmt::format(", {}", g.align) : "", leave_at('s', a));
    }
    if (g.stores) {
      const std::string first =
          g.lo == 0 ? reg(insn.rs) : fmt::format("{} + {}", reg(insn.rs), hex(static_cast<std::uint32_t>(g.lo)));
      // A turn known quiet stores to a clean page, or leaves those turns.
      const bool noted = page_kept_ && !stepped;
      if (!quiet_) {
        exit_site('p', a);
        line("  clean = {}({}{});", noted ? "rec_unit_page_clean_turn" : "rec_unit_page_clean", noted ? "span_page, " : "",
             first);
      } else if (!stepped) {
        line("  if ({}({}{})) {{ {} }}", noted ? "rec_unit_page_left" : "!rec_unit_page_clean", noted ? "span_page, " : "",
             first, leave_at('p', a));
      }
    }
  }
  const auto grouped = grouped_accesses_.find(a);
  if (grouped == grouped_accesses_.end()) return std::nullopt;
  return grouped->second ? fmt::format("span + {}", grouped->second) : std::string("span");
}

void FunctionEmitter::fast_store(std::uint32_t a, const Insn& insn) {
  const std::uint32_t width = insn_access_width(insn);
  // The one pc whose word stores the bus may drop takes the bus's path,
  // which runs out of line: a quiet turn writes the registers back first.
  if (quiet_ && width == 4 && psx_mem_stray_store_pc(pc_)) {
    if (const std::string put = write_back(); !put.empty()) line("  {}", put);
  }
  if (const std::optional<std::string> at = open_access_group(a, insn)) {
    line("  rec_unit_span_store<{}>({}, {}, {}, {}, {});", width, hex(pc_), effective_address(insn), reg(insn.rt), *at,
         quiet_ ? "true" : "clean");
  } else if (quiet_ && store_range_) {
    line("  rec_unit_fast_store_ranged<{}>({}, {}, {}, range_at);", width, hex(pc_), effective_address(insn),
         reg(insn.rt));
  } else {
    // Off RAM (and in the BIOS form unaligned) the general code makes the
    // whole store, from the state before its step.
    exit_site('a', a);
    const std::string form = fmt::format("<{}{}>", width, bios_ ? ", true" : "");
    const std::string args = fmt::format("{}, {}, {}", hex(pc_), effective_address(insn), reg(insn.rt));
    if (lone_store_kept_ && !store_range_) {
      line("  if (!rec_unit_fast_store_{}<{}>({}, span_page)) {{ {} }}", quiet_ ? "kept" : "turn", width, args,
           leave_at('a', a));
    } else if (quiet_) {
      // A store to a page with notes runs them out of line, the registers
      // written back first; the turn goes on.
      line("  if (!rec_unit_fast_store_clean{}({})) {{ {}if (!rec_unit_fast_store{}({})) {{ {}goto {}; }} }}", form, args,
           write_back(), form, args, turns_back(0), quiet_exit_label('a', a));
    } else {
      line("  if (!rec_unit_fast_store{}({})) {{ {} }}", form, args, leave_at('a', a));
    }
  }
  owed_ += board_->step(insn.mask);
  ++stores_made_;
  last_store_ = pc_;
}

void FunctionEmitter::fast_io(std::uint32_t a, const Insn& insn) {
  const bool load = insn.kind == InsnKind::kLoad;
  const std::uint32_t width = insn_access_width(insn);
  // The base's known value is what the function's paths make of it: the
  // access itself goes by the register, as in the general code.
  std::string address = effective_address(insn);
  const bool aligned_test = bios_ && width > 1;
  if (aligned_test) {
    line("  {{ const uint32_t ea = {};", address);
    line("  if (ea & {}u) {{ {} }}", width - 1, leave_for('G', a));
    address = "ea";
  }
  if (!load) owed_ += board_->step(insn.mask);
  // The general code's access, with the context as its steps leave it: the
  // batch holds every cycle before the access, as there.
  if (const std::string before = handover(); !before.empty()) line("  {}", before);
  board_->mark_stored();
  owed_ = 0;
  stores_made_ = 0;
  batch_empty_ = false;
  std::string access;
  if (load) {
    const std::uint32_t known = *known_address(a, insn);
    const std::uint32_t latency = psx_io_load_latency(known & 0x1FFFFFFF, width);
    // VRAM read-back loops load GPUREAD word after word, pad and serial
    // polls a status halfword: the port's own road.
    const std::uint32_t port = known & 0x1FFFFFFF;
    const bool direct = known < 0xC0000000;
    const bool halfword = insn.op == 0x21 || insn.op == 0x25;
    if (direct && halfword && device_io_halfword(port)) {
      access = fmt::format("REC_PORT_LOAD({}, {:d}, {:d}, {}, {})", hex(insn.word), guard_.loads, guard_.stores,
                           address, hex(port - kDeviceIoBase));
    } else {
      const bool gpuread = insn.op == 0x23 && direct && port == kGpuReadAddress;
      access = fmt::format("{}({}, {:d}, {:d}, {}, {})", gpuread ? "REC_GPUREAD_LOAD" : "REC_IO_LOAD", hex(insn.word),
                           guard_.loads, guard_.stores, address, latency);
    }
    board_->io_load(insn.rt, insn.mask, latency);
  } else {
    access = fmt::format("REC_IO_STORE({}, {:d}, {:d}, {}, {})", hex(insn.word), guard_.loads, guard_.stores, hex(pc_),
                         address);
  }
  line("  if (!{}) {{ {} }}{}", access, general_jump('N', a), aligned_test ? " }" : "");
}

}  // namespace VarnlodeV4
