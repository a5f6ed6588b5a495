// One translated function as C++: the entry and resume switch, block starts,
// the scoreboard step, instruction fetches, transfers with their delay slots,
// block ends and the common exit.
#include <algorithm>

#include "tools/recompiler/function_emitter.h"

namespace VarnlodeV4 {

namespace {

// Register number of the return address. emit_transfer_end() takes an unlinked jump through it as
// a return and gives other unlinked register jumps a switch over known targets.
constexpr std::uint32_t kRa = 31;

// Whether a REC_INTO or REC_ON of the text goes on into the fast path at `start`.
bool entered_into(const std::string& text, std::uint32_t start) {
  // REC_ON has the address as its sole argument, so the whole text can be searched for. REC_INTO
  // has the owed amount in front, and its address must be picked out.
  if (text.find(fmt::format("REC_ON({:08X});", start)) != std::string::npos) return true;
  const std::string tail = fmt::format(", {:08X}", start);
  for (auto at = text.find("REC_INTO("); at != std::string::npos; at = text.find("REC_INTO(", at + 1)) {
    // The address is the second argument, so the compare starts at the first comma, and the owed
    // text before it must hold none. For start 0x80010000 both REC_INTO(5, 80010000) and
    // REC_INTO(5, 80010000, true) match, by the closing parenthesis or comma that has to follow.
    const std::size_t pc = text.find(',', at);
    if (text.compare(pc, tail.size(), tail) == 0 && (text[pc + tail.size()] == ')' || text[pc + tail.size()] == ',')) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Block starts are the labels, the function's start and its entries together. blocks_ decides
// where emit_code() writes labels and forgets scoreboard state, and which targets is_internal()
// accepts, so an address missing here cannot be reached by a goto.
FunctionEmitter::FunctionEmitter(const Recompiler& rec, const FunctionPlan& f)
    : rec_(rec), f_(f), bios_(rec.options().profile == Profile::kBios) {
  blocks_ = f.labels;
  blocks_.insert(f.start);
  blocks_.insert(f.entries.begin(), f.entries.end());
  // A shared body is looked up by the start of its stretch, other functions by their own start.
  // The answer selects the form of return in emit_transfer_end().
  listed_ = rec.plan().leaves_on_return.count(f.shared_body ? f.stretch_start : f.start) != 0;
  known_values_ = known_register_values(rec, f);
}

std::string FunctionEmitter::emit() {
  // The first pass learns which blocks have a fast path, so that fast
  // paths can run on into one another's.
  std::string body;
  out_ = &body;
  emit_code();
  body.clear();
  // general_label_if_used() prints a label for each name in this set. Names left over from the
  // first pass could give the final text labels that nothing jumps to.
  deopt_labels_.clear();
  emit_code();
  // A fast path that nothing enters past its guard tests the guard and its
  // lines in one condition.
  for (const auto& entry : fast_blocks_) {
    const std::uint32_t start = entry.first;
    if (body.find(fmt::format("goto {};", fast_label(start))) != std::string::npos || entered_into(body, start)) {
      continue;
    }
    // This must match, character for character, the end of the guard, the fast label and the start
    // of the line test as the fast path writes them. If it is not found the block keeps its two
    // separate tests, which is still valid text.
    const std::string entered = fmt::format(");\n{}: ;\n  REC_LINES({}, ", fast_label(start),
                                            bios_ ? general_label('G', start, start) : slice_label(start));
    if (const auto at = body.find(entered); at != std::string::npos) {
      body.replace(at, entered.size(), ", ");
      // A block that loops on itself is then entered past its guard only
      // past its line tests: that place is its fast path's label.
      const std::string looped = looped_label(start), fast = fast_label(start);
      // The search resumes at the place just replaced, so it ends only as long as the fast label's
      // text does not itself contain the looped one.
      for (auto l = body.find(looped); l != std::string::npos; l = body.find(looped, l)) {
        body.replace(l, looped.size(), fast);
      }
    }
  }
  std::string text;
  // The body is finished and patched before the head is written. From here out_ collects the head,
  // then the body is appended, and the closing lines follow.
  out_ = &text;
  const std::string name = function_symbol(rec_, f_);
  // The locals, a block's transfer words among them (its fast path may
  // leave for its general code inside a transfer), live at function scope.
  if (f_.shared_body) {
    line("void {}(GuestContext* ctx, uint32_t entry) {{", name);
    line("  REC_BODY_LOCALS;");
    emit_resume_switch(true);
    line("  switch (entry) {{");
    // Each goto needs its label in the body. The constructor puts the entries into blocks_, and
    // emit_code() labels even the function's start when the body is shared.
    for (std::uint32_t e : f_.entries) line("    case {}: goto {};", hex(rec_.run_address(e)), label(e));
    line("    default: return;");
    line("  }}");
  } else {
    line("void {}(GuestContext* ctx) {{", name);
    line("  REC_ENTER;");
    // A BIOS unit sets the current function, by its table key, ahead of the resume switch. A game
    // unit sets it after the switch, by its run address.
    if (bios_) line("  psx_exec_current_function = {};", hex(rec_.table_key(f_.start)));
    emit_resume_switch(bios_);
    if (!bios_) line("  psx_exec_current_function = {};", hex(rec_.run_address(f_.start)));
  }
  text += body;
  line("{};", f_.shared_body ? "REC_BODY_LEAVE" : "REC_LEAVE");
  line("}}");
  // Translated code is read by the compiler far more than by people: its
  // lines go without indentation or trailing blanks.
  std::string bare;
  bare.reserve(text.size());
  // Copies the text line by line without outer blanks: two spaces, a statement and a trailing
  // space become the bare statement. A line of blanks alone gives first == newline and leaves just
  // its line break. A last line without a break gets one.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t newline = std::min(text.find('\n', at), text.size());
    const std::size_t first = std::min(text.find_first_not_of(' ', at), newline);
    if (first < newline) bare.append(text, first, text.find_last_not_of(' ', newline - 1) + 1 - first);
    bare += '\n';
    at = newline + 1;
  }
  return bare;
}

// Lists the addresses at which the function can be resumed. With no key nothing is written unless
// the caller asks for the empty switch, as shared bodies and BIOS units do.
void FunctionEmitter::emit_resume_switch(bool always) {
  std::vector<std::uint32_t> keys;
  for (std::uint32_t l : f_.labels) {
    // Entries of a shared body are left out here because the entry switch that follows already has
    // a case for them.
    if (!f_.shared_body || std::find(f_.entries.begin(), f_.entries.end(), l) == f_.entries.end()) keys.push_back(l);
  }
  if (keys.empty() && !always) return;
  line("  REC_RESUME {{");
  for (std::uint32_t l : keys) line("    REC_CASE({:08X});", l);
  line("  }}");
}

// closed_ has one bit per register whose window is known to be closed. pending_ is the register of
// the load not yet committed: 0 to 31 clears that one bit (8 clears 0x100), 32 means no load and
// clears nothing, and a negative value means the register is unknown, so all of the knowledge
// goes.
void FunctionEmitter::forget_pending_window() {
  if (pending_ < 0) {
    closed_ = 0;
  } else if (pending_ < 32) {
    closed_ &= ~(1u << pending_);
  }
}

// True when the edge can be a goto inside this function. Calls leave it even if they aim at one of
// its blocks. The way back through run() rejects a target that maps to a block here but would
// execute at another address.
bool FunctionEmitter::is_internal(std::uint32_t target_run, bool call) const {
  if (call) return false;
  const std::uint32_t c = rec_.compile_address(target_run);
  return blocks_.count(c) != 0 && run(c) == target_run;
}

// Counts the instructions from start up to the next block start or the function's end. A reserved
// word ends the count and is included. A transfer brings its delay slot with it, even if the slot
// is a block start: an ALU word, a branch and its slot give 3.
std::uint32_t FunctionEmitter::block_length(std::uint32_t start) const {
  std::uint32_t n = 0;
  for (std::uint32_t a = start; a < f_.end; a += 4) {
    if (a != start && blocks_.count(a)) break;
    ++n;
    const Insn insn = decode_insn(rec_.word_at(a));
    if (insn.kind == InsnKind::kReserved) break;
    // The slot may lie just past the function's end; it still counts if the image holds it.
    if (insn_has_delay_slot(insn)) return n + (a + 4 < f_.end || rec_.in_image(a + 4) ? 1 : 0);
  }
  return n;
}

// Walks the stretch word by word. At a block start the fast path comes first and the general code
// after it. runs_on tells whether control can reach the next word; when it cannot, words are
// skipped until the next block start.
void FunctionEmitter::emit_code() {
  bool runs_on = true;
  for (std::uint32_t a = f_.start; a < f_.end;) {
    const bool block_start = blocks_.count(a) != 0;
    if (block_start) {
      scoreboard_ = Scoreboard::kUnknown;  // reached from elsewhere
      closed_ = 0;
      pending_ = -1;
      if (a != f_.start || f_.shared_body || referenced_entry()) line("{}:", label(a));
      // The labels and runs of the general code are named after block_, so it has to be set before
      // anything of the block is generated.
      block_ = a;
      const std::string fast = emit_fast_block(a);
      *out_ += fast;
      if (!bios_) {
        // The slice label is a target for the fast path's guard, so a block without a fast path
        // gets none.
        const std::string slice = fast.empty() ? std::string() : slice_label(a) + ": ";
        if (decode_insn(rec_.word_at(a)).kind == InsnKind::kReserved) {
          // A word that is no instruction is not fetched.
          line("{}if (psx_exec_precise_slice_enabled && psx_exec_precise_slice(ctx, {}, 1, 0)) goto rec_exit;",
               slice, hex(run(a)));
        } else {
          if (run(a) == a) {
            line("REC_BLOCK({:08X}, {});", a, block_length(a));
          } else {
            line("{}REC_BLOCK_START({}, {});", slice, hex(run(a)), block_length(a));
          }
        }
      }
    } else if (!runs_on) {
      a += 4;  // unreachable: no block start after a transfer
      continue;
    }
    // In this statement run is the span found and hides the member function run(). The span is
    // written whole at its first instruction and then stepped over, so its later words do not come
    // up here again.
    if (const std::optional<GeneralRun> run = bios_ ? std::nullopt : general_run(a); run && run->start == a) {
      emit_run(*run);
      a += run->count * 4;
      runs_on = true;
      continue;
    }
    const Insn insn = decode_insn(rec_.word_at(a));
    runs_on = emit_instruction(a, insn, block_start);
    // A transfer has already written its delay slot, hence the step of 8. If a branch at 0x100 has
    // a block start in its slot, a goes to 0x108 and back to 0x104.
    a += insn_has_delay_slot(insn) ? 8 : 4;
    // A delay slot that is also a block start is translated again as its own block.
    if (insn_has_delay_slot(insn) && blocks_.count(a - 4)) a -= 4, runs_on = false;
  }
  // Needed only when the last word written can fall through. After a transfer both ways out have
  // been emitted already.
  if (runs_on) emit_run_off_end(f_.end);
}

// Decides whether the function's start needs a label in a body that is not shared. Linking jumps
// and branches do not count, because emit_edge() treats them as calls and leaves the function
// instead of using a goto.
bool FunctionEmitter::referenced_entry() const {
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

// Control falls past the last word. A BIOS unit ends its block and exits with pc set. A game unit
// calls the function planned to start right there, if there is one and its entry is still valid
// when the code runs; otherwise it hands the address on in pc.
void FunctionEmitter::emit_run_off_end(std::uint32_t e) {
  const std::uint32_t target = run(e);
  line("  // runs off the end into 0x{:08X}", target);
  if (bios_) {
    line("  rec_unit_end(ctx, {});", hex(target));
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

// Moves the translator's picture of the scoreboard on by one step and returns the form that step
// may take: 0 from unknown, 1 from idle, 2 once settled. Three steps in a row after a load
// therefore come out as _mask, _idle and _settled.
int FunctionEmitter::advance_step(std::uint32_t mask) {
  // The mask goes in before the pending window is forgotten. With load target 8 pending and mask
  // 0x300, closed_ gains 0x300 and then loses bit 8, so the next instruction that uses register 8
  // names it again.
  closed_ |= mask & ~1u;
  if (scoreboard_ == Scoreboard::kUnknown) {
    scoreboard_ = Scoreboard::kIdle;
    // The commit opens the window of the pending load's target.
    forget_pending_window();
    pending_ = 32;
    return 0;
  }
  if (scoreboard_ == Scoreboard::kIdle) {
    scoreboard_ = Scoreboard::kSettled;
    return 1;
  }
  return 2;
}

void FunctionEmitter::emit_step(std::uint32_t mask) {
  // Worked out before advance_step() adds the mask to closed_, or nothing would be left to close.
  // Mask 0x108 with 0x100 already closed leaves 0x8. Register 0 is never listed.
  const std::uint32_t close = mask & ~closed_ & ~1u;
  static const char* const forms[] = {"_mask", "_idle", "_settled"};
  line("  rec_unit_step{}(ctx, {});", forms[advance_step(mask)], hex(close));
}

bool FunctionEmitter::fetches(std::uint32_t a, bool block_start) const {
  return insn_fetch_modelled(run(a), block_start);
}

void FunctionEmitter::emit_fetch(std::uint32_t a, bool block_start) {
  const std::uint32_t pc = run(a);
  // The guard stands ahead of the fetch, so a patched range is left before the instruction has had
  // any effect.
  if (bios_ && rec_.in_patch_range(pc)) emit_patch_guard(pc);
  // A game block's first fetch is made with its precise-slice test.
  if (fetches(a, block_start) && (bios_ || !block_start)) {
    line("  rec_unit_fetch(ctx, {});", hex(pc));
  }
}

// Compares the whole patch range in memory with the words that were translated and leaves at pc if
// they differ. A range from 0x100 to 0x110 gives a table of 4 words. The outer braces keep
// kTranslated local, since the guard is repeated for each instruction in the range.
void FunctionEmitter::emit_patch_guard(std::uint32_t pc) {
  for (const auto& [start, end] : rec_.options().patch_ranges) {
    if (pc < start || pc >= end) continue;
    std::string words;
    for (std::uint32_t w = start; w < end; w += 4) {
      words += fmt::format("{}{}", words.empty() ? "" : ", ", hex(rec_.word_at(rec_.compile_address(w))));
    }
    line("  {{");
    line("    static const uint32_t kTranslated[] = {{{}}};", words);
    line("    if (!rec_unit_range_intact(ctx, {}, kTranslated, {})) {{", hex(start), (end - start) / 4);
    emit_exit(hex(pc), std::nullopt, "      ");
    line("    }}");
    line("  }}");
  }
}

// Kinds that rec_unit_run() may take over as raw words. They are the ones without a transfer or an
// exit of their own, and the choice is open to game units alone.
bool FunctionEmitter::runnable(const Insn& insn) const {
  switch (insn.kind) {
    case InsnKind::kNop:
    case InsnKind::kAlu:
    case InsnKind::kAluTrap:
    case InsnKind::kLoad:
    case InsnKind::kLoadUnaligned:
    case InsnKind::kStore:
    case InsnKind::kStoreUnaligned:
      return !bios_;
    default:
      return false;
  }
}

// Finds the longest stretch of runnable instructions around a inside the current block, or nothing
// if it is shorter than kMinRun. It rescans from block_ each time, so the same span comes back for
// every address within it.
std::optional<FunctionEmitter::GeneralRun> FunctionEmitter::general_run(std::uint32_t a) const {
  GeneralRun run{block_, 0};
  for (std::uint32_t b = block_; b < f_.end && (b == block_ || !blocks_.count(b)); b += 4) {
    const Insn insn = decode_insn(rec_.word_at(b));
    if (runnable(insn)) {
      if (run.count == 0) run.start = b;
      ++run.count;
      continue;
    }
    // A word that cannot join closes the span before it. The span is the answer if a lies in it;
    // otherwise counting starts afresh behind that word. A transfer or reserved word ends the
    // search, so delay slots never become part of a run.
    if (run.count >= kMinRun && a >= run.start && a < b) return run;
    run.count = 0;
    if (insn_has_delay_slot(insn) || insn.kind == InsnKind::kReserved) return std::nullopt;
  }
  if (run.count >= kMinRun && a >= run.start && a < run.start + run.count * 4) return run;
  return std::nullopt;
}

// Writes the span as a table of words and one call that executes them. The first fetch is
// requested only when the span starts later than its block, because the block's opening line has
// made it otherwise.
void FunctionEmitter::emit_run(const GeneralRun& span) {
  std::string words;
  for (std::uint32_t i = 0; i < span.count; ++i) {
    words += fmt::format("{}{}", i ? ", " : "", hex(rec_.word_at(span.start + i * 4)));
  }
  const std::string l = run_label(block_, span.start);
  line("  static constexpr uint32_t kW{}[] = {{{}}};", l, words);
  const bool fetch_first = span.start != block_;
  if (deopt_labels_.count(l)) {
    // gi is the index at which the run begins. It is cleared ahead of the label, so that falling
    // in starts at 0 while a jump to the label keeps the index it has set.
    line("  gi = 0;");
    line("{}: rec_unit_run(ctx, kW{}, {}, gi, {}, {:d});", l, l, hex(run(span.start)), span.count, fetch_first);
  } else {
    line("  rec_unit_run(ctx, kW{}, {}, 0, {}, {:d});", l, hex(run(span.start)), span.count, fetch_first);
  }
  // The run leaves the scoreboard as the general code's full steps do.
  scoreboard_ = Scoreboard::kUnknown;
  closed_ = 0;
  pending_ = -1;
  general_label_if_used('N', span.start + (span.count - 1) * 4);
}

// G marks the place before an instruction and N the place after it. A name has to be in
// deopt_labels_ by the time the general code gets there, which is why emit_code() generates the
// fast path first.
void FunctionEmitter::general_label_if_used(char where, std::uint32_t a) {
  const std::string l = general_label(where, block_, a);
  if (deopt_labels_.count(l)) line("{}: ;", l);
}

// Returns whether the next word can be reached. SYSCALL and BREAK count as going on, so the words
// behind them are translated too.
bool FunctionEmitter::emit_instruction(std::uint32_t a, const Insn& insn, bool block_start) {
  const std::uint32_t pc = run(a);
  general_label_if_used('G', a);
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

// Writes the slot as part of the transfer at a, with no block start of its own, so its fetch is
// handled like one in mid-block. A slot outside the image adds nothing.
void FunctionEmitter::emit_delay_slot(std::uint32_t a) {
  if (!rec_.in_image(a + 4)) return;
  const Insn ds = decode_insn(rec_.word_at(a + 4));
  const std::uint32_t pc = run(a + 4);
  general_label_if_used('G', a + 4);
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

// The call that makes a block end. An empty fast_owed means general code; a value means the fast
// path, which also passes what it still owes.
std::string FunctionEmitter::service(const std::string& target, const std::optional<std::uint32_t>& fast_owed) const {
  if (fast_owed) return fmt::format("rec_unit_end_plain(ctx, {}, {}, calm)", owed_text(*fast_owed), target);
  return fmt::format("rec_unit_end(ctx, {})", target);
}

// Writes one way out of a block: to a block of this function by label or macro, to anything else
// by emit_exit(). fast_owed is set when the edge belongs to a fast path.
void FunctionEmitter::emit_edge(std::uint32_t target, bool call, const char* indent,
                                const std::optional<std::uint32_t>& fast_owed) {
  if (is_internal(target, call)) {
    const std::uint32_t c = rec_.compile_address(target);
    // Nothing ran since the guard: the next block's fast path needs no
    // guard of its own, and a block looping on itself no line tests.
    const bool into = fast_owed && runs_on_fast(c);
    if (c == target && !(into && c == block_)) {
      if (into) {
        line("{}REC_INTO({}, {:08X}{});", indent, owed_text(*fast_owed), c, board_->sink_holds_latency() ? ", true" : "");
      } else if (fast_owed) {
        line("{}REC_END_PLAIN({}, {:08X});", indent, owed_text(*fast_owed), c);
      } else {
        line("{}REC_END({:08X});", indent, c);
      }
      return;
    }
    if (into) {
      // A block that repeats alone makes the block ends of its next runs at once.
      const bool spins = c == block_ && spins_ && *fast_owed > 0 && !batch_empty_;
      // The spin form needs a block that loops on itself, a positive owed amount and a batch that
      // is not empty. Otherwise the choice hangs on whether the sink holds the latency.
      const char* const end = spins ? "spin" : board_->sink_holds_latency() ? "plain" : "into";
      // Without its quiet turns apart a loop counts none.
      if (c == block_ && quiet_loop_) {
        turn_total_ = turn_cycles_ + *fast_owed;
        std::string args = stepped_group_args();
        // The mark stands in the text in place of the turn cost. When there are no stepped
        // arguments an empty pair of braces fills their position, so the ones after it keep
        // theirs.
        if (ahead_) {
          args = fmt::format("{}, {}{}", args.empty() ? std::string(", {}") : args, kTurnCostMark, store_range_args());
        }
        line("{}if (rec_unit_end_turn<{}>(ctx, {}, {}, calm, turns, {}, {:d}{})) goto {};", indent,
             board_->sink_holds_latency(), owed_text(*fast_owed), hex(target), *turn_total_, guard_.stores, args,
             quiet_label(c));
      } else {
        line("{}if (rec_unit_end_{}(ctx, {}, {}, calm)) goto {};", indent, end, owed_text(*fast_owed), hex(target),
             c == block_ ? looped_label(c) : fast_label(c));
      }
    } else {
      line("{}{};", indent, service(hex(target), fast_owed));
    }
    // Also the way on when the test just above answers false: the next block is then entered at
    // its general label, guard included.
    line("{}goto {};", indent, label(c));
    return;
  }
  emit_exit(hex(target), fast_owed, indent);
}

// Both addresses must run where they were compiled, the target must start a planned function, and
// the return address must be a label here, since the resume switch is built from those labels.
bool FunctionEmitter::quiet_call(std::uint32_t target, std::uint32_t link) const {
  if (bios_ || f_.shared_body || rec_.compile_address(target) != target || rec_.compile_address(link) != link) {
    return false;
  }
  return rec_.plan().function_at.count(target) != 0 && f_.labels.count(link) != 0;
}

void FunctionEmitter::emit_exit(const std::string& target, const std::optional<std::uint32_t>& fast_owed,
                                const char* indent) {
  if (fast_owed) {
    line("{}REC_EXIT_PLAIN({}, {});", indent, owed_text(*fast_owed), target);
  } else {
    line("{}REC_EXIT({});", indent, target);
  }
}

// The combined step and NOP leaves no gap between the two, so a slot that needs a fetch, a patch
// guard or a label in front of it cannot use it.
bool FunctionEmitter::slot_is_plain_nop(std::uint32_t a) const {
  return rec_.in_image(a + 4) && decode_insn(rec_.word_at(a + 4)).kind == InsnKind::kNop && !fetches(a + 4, false) &&
         !(bios_ && rec_.in_patch_range(run(a + 4))) && !deopt_labels_.count(general_label('G', block_, a + 4));
}

void FunctionEmitter::emit_step_and_nop(std::uint32_t mask) {
  const std::uint32_t close = mask & ~closed_ & ~1u;
  const int form = advance_step(mask);
  // Accounts for the NOP's own step. The form passed on is that of the first step; from unknown it
  // is 0 and the state ends up settled.
  advance_step(0);
  line("  rec_unit_step_and_nop<{}>(ctx, {});", form, hex(close));
}

void FunctionEmitter::emit_transfer(std::uint32_t a, const Insn& insn) {
  // The steps do not touch the registers the branch tests.
  const bool nop_slot = slot_is_plain_nop(a);
  if (nop_slot) {
    emit_step_and_nop(insn.mask);
  } else {
    emit_step(insn.mask);
  }
  line("  {{");
  // The condition or target is taken before the slot runs, because the slot may overwrite the
  // register it depends on. The edges come after the slot.
  emit_transfer_head(a, insn);
  if (nop_slot) {
    general_label_if_used('N', a + 4);
  } else {
    emit_delay_slot(a);
  }
  emit_transfer_end(a, insn);
  line("  }}");
}

void FunctionEmitter::emit_transfer_head(std::uint32_t a, const Insn& insn) {
  // The return address lies behind the delay slot: a call at 0x80010000 links 0x80010008.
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
      // For the remaining branches bit 0 of rt picks the test, set for >= 0 and clear for < 0.
      default:
        condition = fmt::format("int32_t({}) {} 0", s, (insn.rt & 1) ? ">=" : "<");
    }
    line("  taken = {};", condition);
    // Written whether or not the branch is taken, and after the condition, which may itself read
    // register 31.
    if (insn.links) line("  r[31] = {};", hex(link));
  } else if (insn.kind == InsnKind::kJump) {
    if (insn.links) line("  r[31] = {};", hex(link));
  } else {
    // Read before the link is written, so a jump whose rs and rd are the same register still goes
    // to the old value.
    line("  target = {};", reg(insn.rs));
    if (insn.links && insn.rd) line("  r[{}] = {};", insn.rd, hex(link));
  }
}

void FunctionEmitter::emit_transfer_end(std::uint32_t a, const Insn& insn,
                                        const std::optional<std::uint32_t>& fast_owed) {
  const std::uint32_t pc = run(a);
  const std::uint32_t link = pc + 8;
  // Each edge's block end flushes: nothing runs between the transfer and it.
  if (insn.kind == InsnKind::kBranch) {
    // A taken edge of one statement goes without braces.
    std::string edge;
    // The taken edge is written to a string of its own so that its lines can be counted. out_ must
    // be put back before the rest is written.
    std::string* const outer = std::exchange(out_, &edge);
    emit_edge(insn_static_target(insn, pc), insn.links, "", fast_owed);
    out_ = outer;
    if (std::count(edge.begin(), edge.end(), '\n') == 1) {
      *out_ += "  if (taken) " + edge;
    } else {
      line("  if (taken) {{");
      *out_ += edge;
      line("  }}");
    }
    // Where a loop's quiet turns leave it, their block end on this edge.
    if (fast_owed && quiet_loop_) line("{}: ;", leave_label(block_));
    emit_edge(link, false, "  ", fast_owed);
  } else if (insn.kind == InsnKind::kJump) {
    const std::uint32_t target = insn_static_target(insn, pc);
    if (insn.links && fast_owed && quiet_call(target, link)) {
      line("  REC_CALL({}, {}, {:08X});", owed_text(*fast_owed), hex(target), link);
    } else {
      emit_edge(target, insn.links, "  ", fast_owed);
    }
  } else {
    // Known targets inside the function are tried first. Those not in the switch fall through to
    // the exit below.
    if (!insn.links && insn.rs != kRa) emit_target_switch(fast_owed);
    if (listed_ && !insn.links && insn.rs == kRa) {
      line("  {};", fast_owed ? fmt::format("rec_unit_end_plain_exit(ctx, {}, target, calm)", owed_text(*fast_owed))
                             : std::string("rec_unit_end_exit(ctx, target)"));
      line("  psx_irq_leave_on_return();");
      line("  goto rec_exit;");
    } else {
      emit_exit("target", fast_owed, "  ");
    }
  }
}

// Gives a register jump direct edges to the code pointers that are block starts here. The cases
// are keyed by run address and have no break, so each edge has to leave the switch by itself.
void FunctionEmitter::emit_target_switch(const std::optional<std::uint32_t>& fast_owed) {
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

// With the name game and start 0x80010000 this gives rec_game_80010000, or rec_game_body_80010000
// for a shared body, so the two can exist side by side.
std::string function_symbol(const Recompiler& rec, const FunctionPlan& f) {
  return fmt::format("rec_{}_{}{:08X}", rec.options().name, f.shared_body ? "body_" : "", f.start);
}

std::string entry_wrapper_symbol(const Recompiler& rec, std::uint32_t entry) {
  return fmt::format("rec_{}_entry_{:08X}", rec.options().name, entry);
}

std::string emit_function(const Recompiler& rec, const FunctionPlan& f) { return FunctionEmitter(rec, f).emit(); }

}  // namespace VarnlodeV4
