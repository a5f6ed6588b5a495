// Internal to the recompiler: the emitter of one translated function. Its
// work falls to three files: the function's shape, its blocks and transfers
// (emit_function.cpp), the general sequence of each instruction
// (emit_instruction.cpp) and the blocks' fast paths (emit_fast_path.cpp).
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/recompiler/emit.h"
#include "tools/recompiler/known_scoreboard.h"
#include "tools/recompiler/known_values.h"

namespace VarnlodeV4 {

class FunctionEmitter {
 public:
  FunctionEmitter(const Recompiler& rec, const FunctionPlan& f);
  // The C++ definition of the function.
  std::string emit();

 private:
  static constexpr std::uint32_t kUncachedStart = 0xA0000000;
  static constexpr std::uint32_t kUncachedEnd = 0xC0000000;
  // Physical addresses from here up are outside main RAM's 8 MB window.
  static constexpr std::uint32_t kRamWindowBytes = 0x800000;

  // Registers through the function's `r`, the context's gpr array; in the
  // quiet turns of a block that loops on itself, those the block uses
  // through host locals.
  std::string reg(std::uint32_t n) const {
    if (n == 0) return "0u";
    return quiet_ && (held_ >> n & 1) ? fmt::format("q{}", n) : fmt::format("r[{}]", n);
  }
  // Constants as plain hex literals: every use meets an unsigned operand or
  // parameter, and a literal past int's range is unsigned already.
  static std::string hex(std::uint32_t v) { return fmt::format("0x{:X}", v); }
  static std::string label(std::uint32_t compile) { return fmt::format("L_{:08X}", compile); }
  // A block's fast path after its guard, and its precise-slice check in front
  // of the general code.
  static std::string fast_label(std::uint32_t compile) { return fmt::format("F_{:08X}", compile); }
  static std::string slice_label(std::uint32_t compile) { return fmt::format("S_{:08X}", compile); }
  // A block's fast path past its line tests, where it loops back to itself.
  static std::string looped_label(std::uint32_t compile) { return fmt::format("K_{:08X}", compile); }
  // Where a block's fast path leaves for its general code: before (G) or after
  // (N) the instruction at `compile`, by its index in the block.
  static std::string general_label(char where, std::uint32_t block, std::uint32_t compile) {
    return fmt::format("{}{:08X}_{:X}", where, block, (compile - block) / 4);
  }

  template <typename... Args>
  void line(fmt::format_string<Args...> format, Args&&... args) {
    *out_ += fmt::format(format, std::forward<Args>(args)...);
    *out_ += '\n';
  }

  std::uint32_t run(std::uint32_t compile) const { return rec_.run_address(compile); }

  // ---- The function, its blocks and transfers (emit_function.cpp) ----

  void emit_resume_switch(bool always);
  void forget_pending_window();
  bool is_internal(std::uint32_t target_run, bool call) const;

  // Instructions from a block start through the delay slot of the transfer
  // that ends it, or up to the next block start.
  std::uint32_t block_length(std::uint32_t start) const;
  void emit_code();
  bool referenced_entry() const;
  void emit_run_off_end(std::uint32_t e);

  // The scoreboard step on one line. What the function knows of the
  // scoreboard shortens it: a window closed earlier in the block stays closed
  // until a load to that register commits; after a commit nothing is
  // pending, and after a second one the sink slot and last target already
  // hold what a further commit would write.
  void emit_step(std::uint32_t mask);
  // The scoreboard tracking of a step: the commit it needs (0 full, 1 idle:
  // nothing can be pending, 2 settled: a commit would change nothing).
  int advance_step(std::uint32_t mask);
  // A transfer's delay slot that is a NOP with no fetch, no patch guard and
  // no way in from a fast path: its step joins the transfer's in one call.
  bool slot_is_plain_nop(std::uint32_t a) const;
  void emit_step_and_nop(std::uint32_t mask);
  bool fetches(std::uint32_t a, bool block_start) const;
  void emit_fetch(std::uint32_t a, bool block_start);
  void emit_patch_guard(std::uint32_t pc);

  void general_label_if_used(char where, std::uint32_t a);

  // A run of a game block's general code: instructions that a unit routine
  // makes from their words (NOPs, ALU instructions, loads and stores), long
  // enough that one call and their words are shorter than their code.
  struct GeneralRun {
    std::uint32_t start = 0;
    std::uint32_t count = 0;
  };
  static constexpr std::uint32_t kMinRun = 4;
  bool runnable(const Insn& insn) const;
  // The run of the block being emitted that holds the instruction at `a`.
  std::optional<GeneralRun> general_run(std::uint32_t a) const;
  static std::string run_label(std::uint32_t block, std::uint32_t start) {
    return fmt::format("R{:08X}_{:X}", block, (start - block) / 4);
  }
  void emit_run(const GeneralRun& span);
  // The jump from a fast path to its general code before (G) or after (N)
  // the instruction at `a`: to a label, or into a run at that instruction.
  std::string general_jump(char where, std::uint32_t a);
  // Emits one instruction; false when execution does not run on past it.
  bool emit_instruction(std::uint32_t a, const Insn& insn, bool block_start);
  void emit_delay_slot(std::uint32_t a);

  // The block end for an edge: the flush and the service point in one call;
  // on a fast path with `fast_owed` cycles not yet in the batch. The
  // statements that leave the function for `target` with the block end.
  std::string service(const std::string& target, const std::optional<std::uint32_t>& fast_owed) const;
  void emit_exit(const std::string& target, const std::optional<std::uint32_t>& fast_owed, const char* indent);
  // A call of a function of this module that returns to a label of this
  // function, which the fast path makes quietly where it can (REC_CALL).
  bool quiet_call(std::uint32_t target, std::uint32_t link) const;
  void emit_edge(std::uint32_t target, bool call, const char* indent, const std::optional<std::uint32_t>& fast_owed);
  void emit_transfer(std::uint32_t a, const Insn& insn);

  // Before the delay slot: the condition or the target read, the link written.
  void emit_transfer_head(std::uint32_t a, const Insn& insn);

  // After the delay slot: the link written again, the flush and the edges.
  // On a fast path `fast_owed` holds the cycles not yet in the batch.
  void emit_transfer_end(std::uint32_t a, const Insn& insn, const std::optional<std::uint32_t>& fast_owed = {});

  // A computed jump to one of the function's own code pointers (a jump
  // table) continues inside the function.
  void emit_target_switch(const std::optional<std::uint32_t>& fast_owed);

  // ---- The general sequence of each instruction (emit_instruction.cpp) ----

  void emit_simple(std::uint32_t a, const Insn& insn);
  void emit_alu(const Insn& insn);
  void emit_alignment_check(std::uint32_t width);
  // A loaded value sign- or zero-extended as the load's opcode says.
  static std::string extend_load(const Insn& insn, const std::string& value);
  // Base register plus offset.
  std::string effective_address(const Insn& insn) const;
  void emit_load(const Insn& insn);
  void emit_store(const Insn& insn);
  std::string gte_data_read(std::uint32_t r);
  void gte_data_write(std::uint32_t r, const char* value);
  void emit_gte(const Insn& insn);
  void emit_muldiv(const Insn& insn);
  void emit_hilo(const Insn& insn);

  // ---- A block's fast path (emit_fast_path.cpp) ----
  //
  // In front of the general code of a block: when the guard finds plain
  // charging and a scoreboard state translation can work from, the block's
  // scoreboard steps are done at translation time, its cycles are added to
  // the batch as constants where something could see them, and RAM word and
  // halfword loads and RAM stores are made inline. Whatever the fast path
  // cannot follow (a cache miss, a load or store off the RAM path, a changed
  // charging mode) brings the context up to date and continues in the general
  // code at that instruction, which does the same work step by step.

  // Whether the fast path being emitted may go on into the fast path of the
  // block at `c` past its guard: the scoreboard as known here meets that
  // guard, and this block's guard tested the words that one needs.
  bool runs_on_fast(std::uint32_t c) const;

  // Whether the instruction at a has a fast form. In the BIOS form, ADD, ADDI
  // and SUB trap, guarded kernel words are compared before they run and
  // uncached code fetches every instruction: none of those has one.
  // A load or store that goes outside main RAM for certain (to I/O, say)
  // has one only when aligned (io_access).
  bool fast_supported(std::uint32_t a, const Insn& insn) const;

  // Whether the load or store at `a` reaches outside main RAM whichever of
  // the function's paths led there: its base holds a known value.
  bool off_ram_for_certain(std::uint32_t a, const Insn& insn) const;
  // The address of the load or store at `a` where its base holds a known value.
  std::optional<std::uint32_t> known_address(std::uint32_t a, const Insn& insn) const;
  // Whether the load or store at `a` is an aligned access outside main RAM
  // for certain: its fast form is the general code's own timed access, with
  // the context brought up to date before it and the guard's words tested
  // after it, from which the fast path goes on.
  bool io_access(std::uint32_t a, const Insn& insn) const;

  // The block's instructions with a fast form (a transfer with its delay
  // slot), up to the first without one, where the fast path hands over to
  // the general code (`hands_over_at`, else 0). `runs_on_into` is the address
  // the block runs on into when it ends without a transfer, else 0.
  std::vector<std::uint32_t> fast_block_addresses(std::uint32_t start, std::uint32_t& runs_on_into,
                                                  std::uint32_t& hands_over_at) const;
  std::string emit_fast_block(std::uint32_t start);
  // The fast path's instructions from its guard on, `board` what it knows
  // of the scoreboard.
  void emit_fast_instructions(const std::vector<std::uint32_t>& list, KnownScoreboard& board);
  std::string deopt(char where, std::uint32_t a);

  // The context brought up to date on a branch that leaves for the general
  // code; the fast path's own knowledge and owed cycles stay as they are for
  // the path that goes on.
  std::string handover() const;
  // The stores the fast path made so far noted for whatever runs next: the
  // bus's count and the store-PC word.
  std::string stores_made() const;
  std::string leave_for(char where, std::uint32_t a);
  void fast_simple(std::uint32_t a, const Insn& insn);
  void fast_load(std::uint32_t a, const Insn& insn);

  void fast_store(std::uint32_t a, const Insn& insn);
  // An access of io_access: the general code's timed access, and on from it
  // while the guard's words hold; otherwise the general code after it.
  void fast_io(std::uint32_t a, const Insn& insn);

  // Whether the block's instructions (`list`, all with a fast form) store
  // nothing, load only words and halfwords, link nothing and read no register
  // before they write it that they write: a run of the block that loops on
  // itself then leaves everything as the run before left it, as long as no
  // block end runs anything, so those block ends can be made at once.
  bool repeats_alone(const std::vector<std::uint32_t>& list) const;
  // Whether the transfer of a fast path's instructions `list` goes back to their start.
  bool loops_on_itself(const std::vector<std::uint32_t>& list) const;

  // Loads and stores of a fast path off one base register, with nothing
  // between them that writes it or stores elsewhere: one test at the first
  // of them proves that every byte they reach lies in one page of main RAM
  // (in the BIOS form also that each is aligned), else the general code
  // makes them all, and points `span` at the lowest of those bytes in the
  // RAM store; a group with stores also tests that page for notes once
  // (`clean`), as nothing between them can change the notes. Keyed by the
  // first access's address: the lowest and highest byte offsets the group
  // reaches, the alignment its base needs and whether it stores.
  struct AccessGroup {
    std::int32_t lo = 0;
    std::int32_t hi = 0;
    std::uint32_t align = 0;
    bool stores = false;
  };
  void find_access_groups(const std::vector<std::uint32_t>& list);
  // Whether every store of `list` is in one of those groups, the same one.
  bool stores_in_one_group(const std::vector<std::uint32_t>& list) const;
  // The group's test where the access at `a` opens one; for a grouped
  // access where in the RAM store it reaches, from `span`.
  std::optional<std::string> open_access_group(std::uint32_t a, const Insn& insn);
  std::map<std::uint32_t, AccessGroup> access_groups_;
  std::map<std::uint32_t, std::int32_t> grouped_accesses_;  // each grouped access: its offset from `span`

  // ---- State ----

  KnownScoreboard* board_ = nullptr;
  std::map<std::uint32_t, KnownValues> known_values_;  // known_register_values of the function
  // What a fast path's guard tests beyond the common words: the words of
  // loads, the words of stores.
  struct FastGuard {
    bool loads = false;
    bool stores = false;
  };
  FastGuard guard_;                               // of the fast path being emitted
  std::map<std::uint32_t, FastGuard> fast_blocks_;  // blocks with a fast path
  bool hooks_ = true;  // the fast path runs only while precision tracking is off
  bool spins_ = false;  // the fast path being emitted repeats alone (repeats_alone)
  bool turns_ = false;  // the fast path being emitted loops on itself and does not spin: it counts quiet turns
  std::uint32_t turn_cycles_ = 0;  // cycles its byte loads charged so far in the turn
  bool page_kept_ = false;  // it counts quiet turns and all its stores are in one group
  bool lone_store_kept_ = false;  // it counts quiet turns and has one store, in no group
  // It charges its quiet turns ahead of them (RecTurnCost), `turn_stores_`
  // stores a turn, `turn_total_` cycles once its self block end is made. The
  // cost is written where it is known, in place of the mark.
  bool ahead_ = false;
  std::uint32_t turn_stores_ = 0;
  std::optional<std::uint32_t> turn_total_;
  static constexpr const char* kTurnCostMark = "@turn_cost@";
  // What gives the charges ahead back at a way out of a turn known quiet,
  // `noted` of its stores noted by then; empty unless they go ahead.
  std::string turns_back(std::uint32_t noted) const;
  // Whether the block end to `target` of the fast path being emitted counts
  // its quiet turns: it goes back to the block, past its guard.
  bool counts_turns(std::uint32_t target) const;

  // The turns known quiet of such a block run apart, after its fast path
  // (`quiet_`): from Q_<block>, each from T_<block>, with the registers the
  // block uses (`held_`) in host locals whose address is never taken, so
  // that the compiler keeps them in host registers; those it writes
  // (`held_written_`) go back to the context at every way out. A way out
  // inside a turn gives the charges ahead back and goes to the same test of
  // the fast path, which takes the same way as a turn not known quiet from
  // there; running out of turns goes on at the fast path's start, and
  // leaving the loop at the block end of the fast path's other edge. Empty
  // when the block end counts no turns.
  std::string emit_quiet_turns(const std::vector<std::uint32_t>& list, bool loads);
  void quiet_transfer_end(std::uint32_t a, const Insn& insn, std::uint32_t owed);
  std::string write_back() const;
  static std::string quiet_label(std::uint32_t block) { return fmt::format("Q_{:08X}", block); }
  static std::string turn_label(std::uint32_t block) { return fmt::format("T_{:08X}", block); }
  static std::string leave_label(std::uint32_t block) { return fmt::format("X_{:08X}", block); }
  // The fast path's test of `kind` (s span, p page, a access) at `a`, where a
  // quiet turn leaves: its label in front of that test.
  std::string exit_label(char kind, std::uint32_t a) const {
    return fmt::format("P{:08X}_{:X}{}", block_, (a - block_) / 4, kind);
  }
  // The way out of a failed test: in a quiet turn to that test of the fast
  // path (its label recorded), else to the general code.
  std::string quiet_exit_label(char kind, std::uint32_t a);
  std::string leave_at(char kind, std::uint32_t a);
  // The label in front of such a test of the fast path, when a quiet turn leaves there.
  void exit_site(char kind, std::uint32_t a);
  bool quiet_ = false;
  bool quiet_loop_ = false;  // the fast path being emitted has its quiet turns apart
  bool quiet_counted_ = false;
  std::uint32_t held_ = 0;
  std::uint32_t held_written_ = 0;
  std::set<std::string> quiet_exits_;
  // In such a block, the store group whose base only moves by the same step
  // each turn, after the group: its quiet turns are counted while the group
  // stays in one clean page, and they test neither span nor page.
  struct SteppedGroup {
    std::uint32_t open = 0;  // the address of its first access
    std::uint32_t base = 0;
    std::int32_t stride = 0;
    bool last_span = false;  // no group opens after it in a turn: the next turn finds its span
  };
  std::optional<SteppedGroup> stepped_group_;
  std::optional<SteppedGroup> find_stepped_group(const std::vector<std::uint32_t>& list) const;
  // The group as its block end's turn count takes it, an argument after a comma; empty without one.
  std::string stepped_group_args() const;
  // In such a block with one store in no group, the bytes that store can
  // reach in any turn: a register no instruction of the block writes (0 for
  // none) plus `lo` to `hi`, bounded by what the turn works its address out
  // of. Its quiet turns are counted only while all of them lie in clean pages
  // of main RAM, and then store without a test.
  struct StoreRange {
    std::uint32_t base = 0;
    std::int64_t lo = 0, hi = 0;
  };
  std::optional<StoreRange> store_range_;
  std::optional<StoreRange> find_store_range(const std::vector<std::uint32_t>& list) const;
  // The range as its block end's turn count takes it, an argument after a comma; empty without one.
  std::string store_range_args() const;
  std::uint32_t owed_ = 0;  // cycles the fast path has charged and not yet added to the batch
  bool batch_empty_ = false;  // a byte load of the fast path folded the batch, nothing added since
  std::uint32_t stores_made_ = 0;  // stores of the fast path so far, counted and noted at its ways out
  std::uint32_t last_store_ = 0;   // the pc of the last of them
  // The owed cycles of a fast path's block end, marked when its batch is empty.
  std::string owed_text(std::uint32_t owed) const {
    return batch_empty_ ? fmt::format("RecFolded{{{}}}", owed) : fmt::format("{}", owed);
  }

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

}  // namespace VarnlodeV4
