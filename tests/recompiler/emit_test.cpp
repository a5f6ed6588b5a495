// The recompiler's decoding, analysis and emitted shape on small guest programs.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include "tools/recompiler/recompiler.h"

namespace {

using namespace VarnlodeV4;

std::vector<std::uint8_t> file_bytes(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

Recompiler load(const char* path, RecompilerOptions options, std::optional<std::uint32_t> load_address = std::nullopt) {
  std::string error;
  std::optional<GuestInput> input = read_guest_input(file_bytes(path), load_address, error);
  EXPECT_TRUE(input) << error;
  return Recompiler(std::move(*input), std::move(options));
}

// A raw image of hand-assembled words at a load address.
Recompiler from_words(const std::vector<std::uint32_t>& words, RecompilerOptions options,
                      std::uint32_t load = 0xBFC00000) {
  GuestInput input;
  input.load_address = load;
  input.entry = load;
  for (std::uint32_t w : words) {
    for (int i = 0; i < 4; ++i) input.bytes.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  }
  return Recompiler(std::move(input), std::move(options));
}

const FunctionPlan* function_at(const Recompiler& rec, std::uint32_t start) {
  for (const FunctionPlan& f : rec.plan().functions) {
    if (f.start == start && !f.shared_body) return &f;
  }
  return nullptr;
}

std::string all_text(const std::map<std::string, std::string>& files) {
  std::string text;
  for (const auto& [name, contents] : files) text += contents;
  return text;
}

// The text of a game function at 0x80010000 of `words`, then jr ra; nop.
std::string returning_function_text(std::vector<std::uint32_t> words, const char* name) {
  RecompilerOptions options;
  options.name = name;
  words.insert(words.end(), {0x03E00008, 0});
  return all_text(from_words(words, options, 0x80010000).emit());
}

TEST(RecompilerDecode, RegisterMasksFollowTheInstructionFormat) {
  struct Case {
    std::uint32_t word;
    InsnKind kind;
    std::uint32_t mask;
  };
  const Case cases[] = {
      {0x00000000, InsnKind::kNop, 0x1},
      {0x00851021, InsnKind::kAlu, (1u << 4) | (1u << 5) | (1u << 2)},  // addu v0, a0, a1
      {0x8C880004, InsnKind::kLoad, 1u << 4},                           // lw t0, 4(a0): base only
      {0xAC880004, InsnKind::kStore, (1u << 4) | (1u << 8)},            // sw t0, 4(a0)
      {0x0C004000, InsnKind::kJump, 1u << 31},                          // jal
      {0x08004000, InsnKind::kJump, 0},                                 // j
      {0x04910002, InsnKind::kBranch, (1u << 4) | (1u << 31)},          // bgezal a0
      {0x04810002, InsnKind::kBranch, 1u << 4},                         // bgez a0 (rs only)
      {0x0000000C, InsnKind::kSyscall, 0},
      {0x40026000, InsnKind::kMfc0, 0},
      {0x42000010, InsnKind::kRfe, 0},
      {0x48880800, InsnKind::kGteMove, 0},
      {0x4A180001, InsnKind::kGteCommand, 0},
      {0xC8880000, InsnKind::kGteLoad, 0},
      {0x00850018, InsnKind::kMulDiv, (1u << 4) | (1u << 5)},
      {0x00001010, InsnKind::kMoveHiLo, 1u << 2},
      {0xFC000000, InsnKind::kReserved, 0},
  };
  for (const Case& c : cases) {
    const Insn insn = decode_insn(c.word);
    EXPECT_EQ(insn.kind, c.kind) << std::hex << c.word;
    EXPECT_EQ(insn.mask & ~1u, c.mask & ~1u) << std::hex << c.word;  // register 0 is ignored
  }
  EXPECT_EQ(insn_static_target(decode_insn(0x0C004000), 0x80010000), 0x80010000u);
  EXPECT_EQ(insn_static_target(decode_insn(0x1000FFFF), 0x80010010), 0x80010010u);  // b .
}

TEST(RecompilerAnalysis, ElfSymbolsGiveTheFunctionsAndBlockStarts) {
  RecompilerOptions options;
  options.name = "hello";
  const Recompiler rec = load(VARNLODE_HELLO_ELF, options);
  const FunctionPlan* start = function_at(rec, 0x80010000);
  ASSERT_NE(start, nullptr);
  // The return address of the call to hello_main is a block start.
  EXPECT_TRUE(start->labels.count(0x80010010));
  for (const FunctionPlan& f : rec.plan().functions) {
    for (std::uint32_t l : f.labels) {
      EXPECT_GT(l, f.start);
      EXPECT_LT(l, f.end);
    }
  }
}

TEST(RecompilerAnalysis, WalkWithoutSymbolsFindsCallTargetsAndJumpTables) {
  RecompilerOptions options;
  options.name = "workload";
  const Recompiler rec = load(VARNLODE_WORKLOAD_BIN, options, 0x80010000);
  const Recompiler with_symbols = load(VARNLODE_WORKLOAD_ELF, options);
  // Every function the symbols name is found by the walk too.
  for (const FunctionPlan& f : with_symbols.plan().functions) {
    if (f.shared_body) continue;
    bool found = function_at(rec, f.start) != nullptr;
    for (const FunctionPlan& g : rec.plan().functions) found |= g.labels.count(f.start) != 0;
    EXPECT_TRUE(found) << std::hex << f.start;
  }
}

TEST(RecompilerAnalysis, LongGameFunctionsArePiecesCutAtBlockStarts) {
  RecompilerOptions options;
  options.name = "workload";
  const Recompiler whole = load(VARNLODE_WORKLOAD_ELF, options);
  options.piece_instructions = 6;
  const Recompiler cut = load(VARNLODE_WORKLOAD_ELF, options);
  std::set<std::uint32_t> starts;
  std::uint32_t pieces = 0;
  for (const FunctionPlan& f : cut.plan().functions) {
    if (f.shared_body) continue;
    starts.insert(f.start);
    for (std::uint32_t l : f.labels) starts.insert(l);
  }
  for (const FunctionPlan& f : whole.plan().functions) {
    if (f.shared_body) continue;
    // Every block start stays one, and the pieces cover the function without a gap.
    EXPECT_TRUE(starts.count(f.start)) << std::hex << f.start;
    for (std::uint32_t l : f.labels) EXPECT_TRUE(starts.count(l)) << std::hex << l;
    for (std::uint32_t a = f.start; a < f.end;) {
      const FunctionPlan* piece = function_at(cut, a);
      ASSERT_NE(piece, nullptr) << std::hex << a;
      ASSERT_GT(piece->end, a);
      EXPECT_LE(piece->end, f.end);
      pieces += a != f.start;
      a = piece->end;
    }
  }
  EXPECT_GT(pieces, 10u);
  // The BIOS form keeps its functions whole: running off a piece would be a block end there.
  options.profile = Profile::kBios;
  const Recompiler bios = load(VARNLODE_WORKLOAD_ELF, options);
  std::size_t bios_functions = 0, whole_functions = 0;
  for (const FunctionPlan& f : bios.plan().functions) bios_functions += !f.shared_body;
  for (const FunctionPlan& f : whole.plan().functions) whole_functions += !f.shared_body;
  EXPECT_EQ(bios_functions, whole_functions);
}

// A loop from word 9 back to word 2, a forward branch at word 7 to word 12:
// block starts at words 2, 9, 11 and 12; only 9 lies inside the loop.
TEST(RecompilerAnalysis, PiecesAreCutOutsideLoopsWithinTwiceTheBound) {
  std::vector<std::uint32_t> words(23, 0);
  words[7] = 0x14200004;   // bne at1, zero -> word 12
  words[9] = 0x1440FFF8;   // bne v0, zero -> word 2
  words[21] = 0x03E00008;  // jr ra
  struct Case {
    std::uint32_t bound;
    std::uint32_t cut;  // word index
  };
  for (const Case c : {Case{6, 11},  // word 9 is in the loop; 11 is within 12
                       Case{5, 9},   // no word outside the loop below 10: the first past the bound
                       Case{11, 11}, Case{12, 12}, Case{23, 0}}) {
    RecompilerOptions options;
    options.piece_instructions = c.bound;
    const Recompiler rec = from_words(words, options, 0x80010000);
    const FunctionPlan* first = function_at(rec, 0x80010000);
    ASSERT_NE(first, nullptr);
    const std::uint32_t end = c.cut ? 0x80010000 + 4 * c.cut : 0x80010000 + 4 * 23;
    EXPECT_EQ(first->end, end) << "bound " << c.bound;
    if (c.cut) {
      EXPECT_NE(function_at(rec, end), nullptr) << "bound " << c.bound;
    }
  }
}

TEST(RecompilerAnalysis, CallsIntoTheMiddleOfASymbolGetASharedBody) {
  RecompilerOptions options;
  options.name = "workload";
  const Recompiler rec = load(VARNLODE_WORKLOAD_ELF, options);
  std::uint32_t sum_to = 0;
  for (const GuestSymbol& s : read_elf_function_symbols(file_bytes(VARNLODE_WORKLOAD_ELF))) {
    if (s.name == "sum_to") sum_to = s.address;
  }
  ASSERT_NE(sum_to, 0u);
  const FunctionPlan* body = nullptr;
  for (const FunctionPlan& f : rec.plan().functions) {
    if (f.shared_body && f.stretch_start == sum_to) body = &f;
  }
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->entries, std::vector<std::uint32_t>{sum_to + 4});
  EXPECT_EQ(body->end, function_at(rec, sum_to)->end);
  const std::string text = all_text(rec.emit());
  // The wrapper sets the entered-function word and hands its entry to the body;
  // its table row is a function entry whose code range is the whole stretch.
  EXPECT_NE(text.find(fmt::format(
                "psx_exec_current_function = 0x{0:08X}u;\n  rec_workload_body_{0:08X}(ctx, 0x{0:08X}u);", sum_to + 4)),
            std::string::npos);
  EXPECT_NE(text.find(fmt::format("{{0x{:X}, 0x0,", sum_to + 4)), std::string::npos);
  EXPECT_NE(text.find(fmt::format("{{0x{:08X}u, 0x{:08X}u}},", sum_to, body->end - sum_to)), std::string::npos);
}

TEST(RecompilerEmit, JumpTableTargetsContinueInsideTheFunction) {
  RecompilerOptions options;
  options.name = "workload";
  const Recompiler rec = load(VARNLODE_WORKLOAD_ELF, options);
  // The switch in pick() jumps through a table of its own case labels.
  std::size_t cases = 0;
  for (std::uint32_t p : rec.plan().code_pointers) {
    for (const FunctionPlan& f : rec.plan().functions) {
      if (!f.shared_body && p > f.start && p < f.end) cases += f.labels.count(p);
    }
  }
  EXPECT_GE(cases, 7u);
  const std::string text = all_text(rec.emit());
  const std::size_t at = text.find("switch (target) {\ncase 0x");
  ASSERT_NE(at, std::string::npos);
  // Its first case goes on at a label of the function: a block end and the jump there.
  const std::size_t first_case = text.find("\n", text.find("case 0x", at)) + 1;
  EXPECT_LT(first_case, text.find("default: break;", at));
  EXPECT_TRUE(text.compare(first_case, 8, "REC_END(") == 0 || text.compare(first_case, 14, "REC_END_PLAIN(") == 0 ||
              text.compare(first_case, 9, "REC_INTO(") == 0)
      << text.substr(first_case, 40);
}

TEST(RecompilerEmit, GameTablesListEntriesAndResumePoints) {
  RecompilerOptions options;
  options.name = "hello";
  const Recompiler rec = load(VARNLODE_HELLO_ELF, options);
  const std::string text = all_text(rec.emit());
  EXPECT_NE(text.find("{0x80010000, 0x0, 0, 1, rec_hello_80010000}"), std::string::npos);
  EXPECT_NE(text.find("{0x80010010, 0x80010010, 0, 1, rec_hello_80010000}"), std::string::npos);
  EXPECT_NE(text.find("REC_CASE(80010010);"), std::string::npos);
  EXPECT_NE(text.find("rec_game_module"), std::string::npos);
  EXPECT_NE(text.find("rec_cps_mode = 1;"), std::string::npos);
}

// Which runtime services and unit routines each form calls for an
// instruction; what they do is checked by the differential runs (overflow
// traps and alignment checks in allowed_differences_test, SYSCALL, RFE and
// Cause writes in the frame and allowed-differences runs, the GTE in
// translated_gte_test).
bool calls(const std::string& text, const std::string& callee) { return text.find(callee + "(") != std::string::npos; }

TEST(RecompilerEmit, FormDependentCalls) {
  struct Case {
    std::uint32_t word;
    const char* callee;
    bool in_bios;
    bool in_game;
  };
  const Case cases[] = {
      {0x00851020, "psx_exc_overflow", true, false},        // add v0, a0, a1
      {0x8C880001, "psx_exc_address_error", true, false},   // lw t0, 1(a0)
      {0x84880001, "psx_exc_address_error", true, false},   // lh t0, 1(a0)
      {0xAC880002, "psx_exc_address_error", true, false},   // sw t0, 2(a0)
      {0x80880001, "psx_exc_address_error", false, false},  // lb: never checked
      {0x88880003, "psx_exc_address_error", false, false},  // lwl: never checked
      {0x0000000C, "psx_exc_syscall", true, true},
      // A word that is no instruction: the game raises the exception; a BIOS
      // entry without code goes to the runtime's fallback.
      {0xFC000000, "rec_unit_reserved", false, true},
      {0xFC000000, "psx_exec_no_static_code", true, false},
      {0x0001C00D, "psx_exc_break", true, true},
      {0x00850018, "rec_unit_muldiv<0x18>", true, true},
      {0x0085001A, "rec_unit_muldiv<0x1a>", true, true},
      {0x48087800, "gte_read_data", true, true},       // mfc2 t0, 15: through the GTE
      {0x48080000, "gte_read_data", false, false},     // mfc2 t0, 0: read directly
      {0x48C8D000, "gte_write_control", true, true},   // ctc2 t0, 26: through the GTE
      {0x48C86800, "gte_write_control", false, false}, // ctc2 t0, 13: written directly
      {0xE88E0000, "pgxp_sxy_write_hook", true, true}, // swc2 14, 0(a0)
      {0x4A180001, "gte_command", true, true},
      {0x42000010, "psx_irq_note_rfe", true, true},
      // Blocks of plain instructions get a fast path in front of their
      // general code; blocks with a multiply, or a trapping ADD in the BIOS
      // form, do not.
      {0x00851021, "REC_FAST", true, true},  // addu v0, a0, a1
      {0x8C880004, "REC_FAST", true, true},  // lw t0, 4(a0)
      {0xAC880004, "REC_FAST", true, true},  // sw t0, 4(a0)
      {0x00850018, "REC_FAST", false, false},
      {0x00851020, "REC_FAST", false, true},  // add v0, a0, a1
  };
  for (const Case& c : cases) {
    for (Profile profile : {Profile::kBios, Profile::kGame}) {
      RecompilerOptions options;
      options.profile = profile;
      options.name = "one";
      const Recompiler rec = from_words({c.word, 0x03E00008, 0}, options, 0x80010000);
      EXPECT_EQ(calls(all_text(rec.emit()), c.callee), profile == Profile::kBios ? c.in_bios : c.in_game)
          << std::hex << c.word << (profile == Profile::kBios ? " bios: " : " game: ") << c.callee;
    }
  }
}

// A transfer whose delay slot is a NOP that fetches nothing makes both steps
// in one call, in the transfer's form; a slot that holds an instruction or
// starts a cache line keeps its own step.
TEST(RecompilerEmit, ANopDelaySlotStepsWithItsTransferUnlessItFetches) {
  struct Case {
    const char* slots;
    std::vector<std::uint32_t> words;  // at 0x80010000
    size_t joined;                     // transfers whose slot step joins theirs
  };
  const Case cases[] = {
      // 1: addiu a0, a0, -1; bnez a0, 1b; nop; jr ra; nop (the last at a line start)
      {"branch slot joins, return slot fetched", {0x2484FFFF, 0x1480FFFE, 0, 0x03E00008, 0}, 1},
      // the same with addiu a1, a1, 1 in the branch's slot
      {"branch slot holds an instruction", {0x2484FFFF, 0x1480FFFE, 0x24A50001, 0x03E00008, 0}, 0},
      // nop; 1: addiu a0, a0, -1; bnez a0, 1b; nop; jr ra; nop
      {"both slots join", {0, 0x2484FFFF, 0x1480FFFE, 0, 0x03E00008, 0}, 2},
  };
  for (const Case& c : cases) {
    for (Profile profile : {Profile::kBios, Profile::kGame}) {
      RecompilerOptions options;
      options.profile = profile;
      options.name = "slot";
      const Recompiler rec = from_words(c.words, options, 0x80010000);
      const std::string text = all_text(rec.emit());
      size_t joined = 0;
      for (size_t at = text.find("rec_unit_step_and_nop<"); at != std::string::npos;
           at = text.find("rec_unit_step_and_nop<", at + 1)) {
        ++joined;
      }
      EXPECT_EQ(joined, c.joined) << c.slots << (profile == Profile::kBios ? " bios" : " game");
    }
  }
}

// A fast path whose block end ran nothing goes on into the next block's fast
// path past its guard, but only when what it knows of the scoreboard meets
// that guard.
TEST(RecompilerEmit, FastPathsRunOnPastTheGuardWhenTheScoreboardAllows) {
  RecompilerOptions options;
  options.name = "loop";
  // 1: addiu a0, a0, -1; bnez a0, 1b; nop; jr ra; nop
  const Recompiler plain = from_words({0x2484FFFF, 0x1480FFFE, 0, 0x03E00008, 0}, options, 0x80010000);
  EXPECT_NE(all_text(plain.emit()).find("goto F_80010000;"), std::string::npos);
  // 1: lw t0, 0(a0); bnez a0, 1b; nop: the load's window is still open at the end.
  const Recompiler loads = from_words({0x8C880000, 0x1480FFFE, 0, 0x03E00008, 0}, options, 0x80010000);
  const std::string text = all_text(loads.emit());
  EXPECT_TRUE(calls(text, "REC_END_PLAIN"));
  EXPECT_EQ(text.find("goto F_80010000;"), std::string::npos);
}

// A fast path that runs into the next block without a block end (the next
// block is a branch target) goes on into its fast path past its guard, but
// only when what it knows of the scoreboard meets that guard.
TEST(RecompilerEmit, FastPathsRunOnIntoTheNextBlockWhenTheScoreboardAllows) {
  struct Case {
    std::uint32_t word;  // at 0x80010008, running on into the branch target 0x8001000C
    bool on;
  };
  const Case cases[] = {
      {0x24840001, true},   // addiu a0, a0, 1
      {0x8C880000, false},  // lw t0, 0(a0): its load is still pending there
  };
  for (const Case& c : cases) {
    RecompilerOptions options;
    options.name = "on";
    // beqz a0, 2f; nop; <word>; 2: addiu a0, a0, 2; jr ra; nop
    const Recompiler rec = from_words({0x10800002, 0, c.word, 0x24840002, 0x03E00008, 0}, options, 0x80010000);
    const std::string text = all_text(rec.emit());
    EXPECT_EQ(text.find("REC_ON(8001000C);") != std::string::npos, c.on) << std::hex << c.word;
    EXPECT_EQ(text.find("goto L_8001000C;") != std::string::npos, !c.on) << std::hex << c.word;
  }
}

// A function that never leaves but through its block start's precise slice
// (1: j 1b; nop) still carries the exit label that statement jumps to.
// A block end into a fast path past its guard makes that path's first commit
// store (the sink taking the latency) only when the block's own stores did
// not leave the latency in the sink already; a loop's end to itself counts
// its quiet turns (the cycles of a turn and whether it stores) and charges
// them ahead (the cycles and the stores of a turn), which leaving the loop
// from those turns gives back (the cycles and the stores made by then)
// before the block end of the other edge.
TEST(RecompilerEmit, FastPathsEnteredPastTheGuardStoreTheSinkOnlyWhenItLacksTheLatency) {
  struct Case {
    std::vector<std::uint32_t> loop;  // at 0x80010000, looping on itself, then jr ra; nop
    const char* back;                 // the block end of the loop's taken edge
    const char* leave;                // leaving its quiet turns on the other
    const char* out;                  // and the block end of that edge into the return
  };
  const Case cases[] = {
      // 1: addiu a0, a0, -1; bnez a0, 1b; nop: no load, the latency is not known.
      {{0x2484FFFF, 0x1480FFFE, 0},
       "rec_unit_end_turn<false>(ctx, 3, 0x80010000, calm, turns, 3, 0, {}, RecTurnCost{3, 0, true})) goto Q_80010000;",
       "rec_unit_turns_back(turns, RecTurnCost{3, 0, true}, 0, 0); goto X_80010000;", "REC_INTO(3, 8001000C);"},
      // 1: lw t0, 0(a0); lw t1, 4(a0); addu v0, v0, t0; addu v0, v0, t1;
      //    addiu a1, a1, -1; bnez a1, 1b; addiu a0, a0, 8: the sink holds it.
      {{0x8C880000, 0x8C890004, 0x00481021, 0x00491021, 0x24A5FFFF, 0x14A0FFFA, 0x24840008},
       "rec_unit_end_turn<true>(ctx, 18, 0x80010000, calm, turns, 18, 0, {}, RecTurnCost{18, 0, true})) goto Q_80010000;",
       "rec_unit_turns_back(turns, RecTurnCost{18, 0, true}, 0, 0); goto X_80010000;", "REC_INTO(18, 8001001C, true);"},
  };
  for (const Case& c : cases) {
    const std::string text = returning_function_text(c.loop, "sink");
    EXPECT_NE(text.find(c.back), std::string::npos) << text;
    // Leaving the loop leaves none of its quiet turns to the next block.
    EXPECT_NE(text.find(c.leave), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("X_80010000: ;\n") + c.out), std::string::npos) << text;
  }
}

// The turns known quiet of a block that loops on itself and counts them run
// apart, after its fast path, with the registers the block uses in host
// locals, loaded where those turns start and written back to the context
// where they leave; a block that is no such loop has none.
TEST(RecompilerEmit, QuietTurnsHoldTheRegistersOfASelfLoopInLocals) {
  struct Case {
    const char* shape;
    std::vector<std::uint32_t> words;  // at 0x80010000, then jr ra; nop
    const char* locals;                // the locals loaded, none when empty
    const char* put;                   // the registers written back
    std::vector<const char*> lines;    // lines of the quiet turns
  };
  const Case cases[] = {
      {"the workload's memory loop",  // lw, lhu, addu, xori, addu, sw, lbu, sb, addu, addiu; bnez a1; addiu a0
       {0x8C880000, 0x948A0002, 0x00481021, 0x39090055, 0x004A1021, 0xAC890000, 0x908B0001, 0xA0820003, 0x004B1021,
        0x24A5FFFF, 0x14A0FFF5, 0x24840004},
       "uint32_t q2 = r[2], q4 = r[4], q5 = r[5], q8 = r[8], q9 = r[9], q10 = r[10], q11 = r[11];",
       "rec_unit_put<2, 4, 5, 8, 9, 10, 11>(r, q2, q4, q5, q8, q9, q10, q11);",
       {"rec_unit_span_turn<4>(span, q4, 0);", "q8 = rec_unit_at32(span);", "q9 = q8 ^ 0x55;",
        "rec_unit_span_store<1>(0x8001001C, q4 + 0x3, q2, span + 3, true);", "taken = q5 != 0u;",
        "if (taken && --turns) goto T_80010000;"}},
      {"a chase through its own words",  // 1: lw t0, 0(a0); addiu a1, a1, -1; addu v0, v0, t0; bnez a1, 1b; addu a0, a0, t0
       {0x8C880000, 0x24A5FFFF, 0x00481021, 0x14A0FFFC, 0x00882021}, "uint32_t q2 = r[2], q4 = r[4], q5 = r[5], q8 = r[8];",
       "rec_unit_put<2, 4, 5, 8>(r, q2, q4, q5, q8);",
       // Off RAM it leaves for the fast path's own test, which hands over to the general code.
       {"{ const uint32_t ea = q4; if (rec_unit_fast_load_off<0x23>(ea)) { rec_unit_put<2, 4, 5, 8>(r, q2, q4, q5, q8); "
        "rec_unit_turns_back(turns, RecTurnCost{",
        "goto P80010000_0a; } q8 = rec_unit_fast_loaded<0x23>(ea); }", "q4 = q4 + q8;"}},
      {"a store that only counts its turns",  // 1: sb a1, 0(a0); addiu a1, a1, -1; bnez a1, 1b; addiu a0, a0, 1
       {0xA0850000, 0x24A5FFFF, 0x14A0FFFD, 0x24840001}, "uint32_t q4 = r[4], q5 = r[5];", "rec_unit_put<4, 5>(r, q4, q5);",
       {"if (!rec_unit_fast_store_kept<1>(0x80010000, q4, q5, span_page)) {"}},
      {"a loop into another block", {0x2484FFFF, 0x10000001, 0, 0x1480FFFC, 0}, "", "", {}},
      {"no loop", {0x2484FFFF, 0x8C880000}, "", "", {}},
      {"a loop with an I/O access",  // lui t1, 0x1F80; 1: lw t0, 0x1074(t1); addiu a1, a1, -1; bnez a1, 1b; nop
       {0x3C091F80, 0x8D281074, 0x24A5FFFF, 0x14A0FFFD, 0}, "", "", {}},
      {"a loop whose load is pending at its end", {0x8C880000, 0x1480FFFE, 0}, "", "", {}},
  };
  for (const Case& c : cases) {
    const std::string text = returning_function_text(c.words, "locals");
    const auto quiet = text.find("Q_80010000: if (!turns) goto ");
    if (!*c.locals) {
      EXPECT_EQ(quiet, std::string::npos) << c.shape << "\n" << text;
      EXPECT_EQ(text.find("uint32_t q"), std::string::npos) << c.shape;
      EXPECT_EQ(text.find("rec_unit_end_turn<"), std::string::npos) << c.shape;
      continue;
    }
    ASSERT_NE(quiet, std::string::npos) << c.shape << "\n" << text;
    const std::string turns = text.substr(quiet);
    EXPECT_NE(turns.find(std::string("{ ") + c.locals + "\nT_80010000: ;\n"), std::string::npos) << c.shape << "\n" << text;
    for (const char* l : c.lines) EXPECT_NE(turns.find(l), std::string::npos) << c.shape << ": " << l << "\n" << text;
    // Both edges of the loop's end leave with the registers written back.
    EXPECT_NE(turns.find(std::string(c.put) + " if (taken) goto "), std::string::npos) << c.shape << "\n" << text;
    // Nothing in those turns reads or writes the context's registers but there.
    std::string rest = turns.substr(turns.find('\n'));
    rest = rest.substr(0, rest.find("REC_BLOCK("));
    for (auto at = rest.find(c.put); at != std::string::npos; at = rest.find(c.put)) rest.erase(at, std::string(c.put).size());
    const std::string loaded = std::string("{ ") + c.locals;
    rest.erase(rest.find(loaded), loaded.size());
    EXPECT_EQ(rest.find("r["), std::string::npos) << c.shape << "\n" << rest;
    // The fast path before them reads the context's registers.
    EXPECT_NE(text.substr(0, quiet).find("r[4]"), std::string::npos) << c.shape;
  }
}

TEST(RecompilerEmit, AFunctionWithoutExitsCarriesItsExitLabel) {
  RecompilerOptions options;
  options.name = "hang";
  const std::string text = all_text(from_words({0x08004000, 0}, options, 0x80010000).emit());
  EXPECT_NE(text.find("REC_BLOCK(80010000, 2);"), std::string::npos);
  EXPECT_EQ(text.find("REC_EXIT"), std::string::npos);
  // The common exit, its rec_exit label with it.
  EXPECT_NE(text.find("\nREC_LEAVE;\n"), std::string::npos);
}

// Loads and stores of a fast path off one base register are tested once, at
// the first of them: that they lie in one RAM page and, with stores, that
// the page has no notes; unless something between them writes the base
// register or stores elsewhere, or they reach more than a page.
TEST(RecompilerEmit, AccessesOffOneBaseAreTestedOnce) {
  struct Case {
    std::vector<std::uint32_t> words;
    std::size_t span_tests;
    std::size_t page_tests;
    std::size_t grouped_stores;
  };
  const Case cases[] = {
      {{0xAC880000, 0xAC890004}, 1, 1, 2},              // sw t0, 0(a0); sw t1, 4(a0)
      {{0xAC880000, 0x8CAA0000, 0xAC890004}, 1, 1, 2},  // a load into t2 off a1 between
      {{0xAC880000, 0x24840004, 0xAC890000}, 0, 0, 0},  // addiu a0, a0, 4 between
      {{0xAC880000, 0x8CA40000, 0xAC890004}, 0, 0, 0},  // lw a0, 0(a1) between
      {{0xAC880000, 0xACA90000, 0xAC8A0004}, 0, 0, 0},  // a store off a1 between
      {{0xAC880000, 0xAC890004, 0x24840008, 0xAC880000, 0xA0890003}, 2, 2, 4},  // two groups
      {{0x8C880000, 0x948A0006, 0x908B0001}, 1, 0, 0},  // lw, lhu, lbu off a0: loads alone
      {{0x8C880000, 0x8C840004, 0x8C890008}, 1, 0, 0},  // lw a0, 4(a0) ends the group after it
      {{0xAC880000, 0xAC891000}, 0, 0, 0},              // a page apart
      {{0xAC880000, 0xAC890FFC}, 1, 1, 2},              // the last word of a page from its first
  };
  for (const Case& c : cases) {
    RecompilerOptions options;
    options.name = "groups";
    std::vector<std::uint32_t> words = c.words;
    words.insert(words.end(), {0x03E00008, 0});  // jr ra; nop
    const std::string text = all_text(from_words(words, options, 0x80010000).emit());
    const auto count = [&](const std::string& needle) {
      std::size_t n = 0;
      for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count("rec_unit_span_ram("), c.span_tests) << std::hex << c.words[1];
    EXPECT_EQ(count("rec_unit_page_clean("), c.page_tests) << std::hex << c.words[1];
    EXPECT_EQ(count("rec_unit_span_store<"), c.grouped_stores) << std::hex << c.words[1];
  }
}

// A loop whose one store goes to an address its turn works out from a
// register it never writes and values it bounds gives its turn count the
// bytes that store can reach, and stores untested in its quiet turns; any
// other address keeps the test of each store.
TEST(RecompilerEmit, ALoopsLoneStoreInABoundedRangeIsCountedWithIt) {
  struct Case {
    const char* shape;
    std::vector<std::uint32_t> body;  // before the branch back to its first word
    const char* range;                // the count's range argument; none when empty
  };
  const Case cases[] = {
      {"a masked index into a buffer",  // sll t7, t5, 2; andi t7, t7, 0x3FFC; addu t7, t7, a2; sw t5, 0(t7)
       {0x000D7880, 0x31EF3FFC, 0x01E67821, 0xADED0000, 0x25ADFFFF},
       "{true, r[6], 0x4000}"},
      {"the same with an offset", {0x000D7880, 0x31EF3FFC, 0x01E67821, 0xADEDFFFC, 0x25ADFFFF},
       "{true, r[6] + 0xFFFFFFFC, 0x4000}"},
      {"a halfword into a buffer the loop's LUI gives",  // lui t6, 0x8010; addu t7, t7, t6; sh t5, 2(t7)
       {0x000D7880, 0x31EF3FFC, 0x3C0E8010, 0x01EE7821, 0xA5ED0002, 0x25ADFFFF},
       "{true, 0x80100002, 0x3FFE}"},
      {"a byte at a masked index", {0x31AF00FF, 0x01E67821, 0xA1ED0000, 0x25ADFFFF}, "{true, r[6], 0x100}"},
      {"no mask", {0x000D7880, 0x01E67821, 0xADED0000, 0x25ADFFFF}, ""},
      {"the buffer in a register the loop writes", {0x000D7880, 0x31EF3FFC, 0x01ED7821, 0xADED0000, 0x25ADFFFF},
       ""},
      {"the buffer loaded in the loop",  // lw a2, 0(a3) first
       {0x8CE60000, 0x000D7880, 0x31EF3FFC, 0x01E67821, 0xADED0000, 0x25ADFFFF}, ""},
      {"a range of 128 KB", {0x000D7880, 0x31EFFFFC, 0x000F7840, 0x01E67821, 0xADED0000, 0x25ADFFFF}, ""},
      {"a base the loop moves", {0xAC8D0000, 0x25ADFFFF, 0x24840004}, ""},
  };
  for (const Case& c : cases) {
    RecompilerOptions options;
    options.name = "ranges";
    std::vector<std::uint32_t> words = c.body;
    const auto back = static_cast<std::uint16_t>(-static_cast<int>(words.size() + 1));
    words.insert(words.end(), {0x15A00000u | back, 0, 0x03E00008, 0});  // bnez t5, loop; nop; jr ra; nop
    const std::string text = all_text(from_words(words, options, 0x80010000).emit());
    const bool ranged = *c.range != 0;
    EXPECT_EQ(text.find("rec_unit_fast_store_ranged<") != std::string::npos, ranged) << c.shape;
    EXPECT_EQ(text.find("rec_unit_fast_store_turn<") != std::string::npos, !ranged) << c.shape;
    if (ranged) {
      EXPECT_NE(text.find(fmt::format(", {}, range_at)) goto", c.range)), std::string::npos) << c.shape;
    }
  }
}

// A load or store whose base holds a value known on every path to it (LUI,
// ORI, ADDIU; r0) and that reaches outside main RAM with its offset (I/O,
// the scratchpad) gets no RAM fast form, where it would only give up: when
// aligned, its fast form is the general code's timed access.
TEST(RecompilerEmit, AccessesKnownOffRamHaveNoRamFastForm) {
  struct Case {
    std::vector<std::uint32_t> words;
    bool fast;
    bool io;
  };
  const Case cases[] = {
      {{0x3C071F80, 0x94E21044}, false, true},  // lui a3, 0x1F80; lhu v0, 0x1044(a3)
      {{0x3C071F80, 0x8CE20000}, false, true},  // lw v0, 0(a3): the scratchpad
      {{0x3C12BF80, 0xAE421810}, false, true},  // lui s2, 0xBF80; sw v0, 0x1810(s2)
      {{0x8C02FFFC}, false, true},              // lw v0, -4(zero)
      {{0x94821044}, true, false},              // lhu v0, 0x1044(a0): the base unknown
      {{0x3C071F80, 0x94E21045}, false, false},  // lhu v0, 0x1045(a3): unaligned
      {{0x3C078001, 0x94E21044}, true, false},   // lui a3, 0x8001: RAM
      {{0x3C071F80, 0x3C078001, 0x94E21044}, true, false},  // the later upper half
      {{0x3C070000, 0x34E71044, 0x94E20000}, true, false},  // ori a3, a3, 0x1044: RAM
      // beq a0, zero, 1f; lui a3, 0x1F80; lui a3, 0x8001; 1: lhu: two values
      {{0x10800002, 0x3C071F80, 0x3C078001, 0x94E21044}, true, false},
      // the same with addiu a3, a3, 0: one value on both paths
      {{0x10800002, 0x3C071F80, 0x24E70000, 0x94E21044}, false, true},
      // across a call (jal; nop) a temporary is lost, a saved register kept
      {{0x3C071F80, 0x0C004040, 0, 0x94E21044}, true, false},
      {{0x3C121F80, 0x0C004040, 0, 0x96421044}, false, true},
      {{0xAC020100}, true, false},  // sw v0, 0x100(zero): RAM
  };
  for (const Case& c : cases) {
    for (Profile profile : {Profile::kBios, Profile::kGame}) {
      RecompilerOptions options;
      options.profile = profile;
      options.name = "io";
      std::vector<std::uint32_t> words = c.words;
      words.insert(words.end(), {0x03E00008, 0});  // jr ra; nop
      const std::string text = all_text(from_words(words, options, 0x80010000).emit());
      const bool fast = text.find("rec_unit_fast_load<") != std::string::npos ||
                        text.find("rec_unit_fast_store<") != std::string::npos;
      const bool io = text.find("REC_IO_LOAD(") != std::string::npos || text.find("REC_IO_STORE(") != std::string::npos ||
                      text.find("REC_GPUREAD_LOAD(") != std::string::npos ||
                      text.find("REC_PORT_LOAD(") != std::string::npos;
      EXPECT_EQ(fast, c.fast) << std::hex << c.words.back() << (profile == Profile::kBios ? " bios" : " game");
      EXPECT_EQ(io, c.io) << std::hex << c.words.back() << (profile == Profile::kBios ? " bios" : " game");
    }
  }
}

// A block with I/O accesses keeps its fast path: each access is the timed
// access with the latency its port leaves (none for the scratchpad), from
// its register (in the BIOS form tested aligned first), the rest native, and
// a loop of such a block counts no quiet turns.
TEST(RecompilerEmit, BlocksWithIoAccessesKeepTheirFastPath) {
  struct Case {
    std::vector<std::uint32_t> loop;  // at 0x80010004 after lui s2, 0x1F80, looping on itself
    const char* access;               // {} the address
    std::uint32_t offset;             // the access's offset from s2
    const char* native;               // a line of the fast path after the access
  };
  const Case cases[] = {
      // 1: lw v0, 0x1810(s2); addiu t9, t9, -1; addu s0, s0, v0; bnez t9, 1b; sw v0, 0(sp): GPUREAD
      {{0x8E421810, 0x2739FFFF, 0x02028021, 0x1720FFFC, 0xAFA20000}, "REC_GPUREAD_LOAD(0x8E421810, 1, 1, {}, 3)",
       0x1810, "r[16] = r[16] + r[2];"},
      // the same with lw v0, 0x1814(s2): GPUSTAT, the general port road
      {{0x8E421814, 0x2739FFFF, 0x02028021, 0x1720FFFC, 0xAFA20000}, "REC_IO_LOAD(0x8E421814, 1, 1, {}, 3)", 0x1814,
       "r[16] = r[16] + r[2];"},
      // the same with lhu v0, 0x1810(s2): not a word, the halfword port road
      {{0x96421810, 0x2739FFFF, 0x02028021, 0x1720FFFC, 0xAFA20000}, "REC_PORT_LOAD(0x96421810, 1, 1, {}, 0x810)",
       0x1810, "r[16] = r[16] + r[2];"},
      // 1: lhu v0, 0x1044(s2); nop; andi v0, v0, 1; beqz v0, 1b; nop: the serial status, its own road
      {{0x96421044, 0, 0x30420001, 0x1040FFFC, 0}, "REC_PORT_LOAD(0x96421044, 1, 0, {}, 0x44)", 0x1044,
       "r[2] = r[2] & 0x1;"},
      // the same with lh v0: signed, the same road
      {{0x86421044, 0, 0x30420001, 0x1040FFFC, 0}, "REC_PORT_LOAD(0x86421044, 1, 0, {}, 0x44)", 0x1044,
       "r[2] = r[2] & 0x1;"},
      // the same with lbu v0: a byte, the general port road
      {{0x92421044, 0, 0x30420001, 0x1040FFFC, 0}, "REC_IO_LOAD(0x92421044, 1, 0, {}, 3)", 0x1044,
       "r[2] = r[2] & 0x1;"},
      // the same with lw v0: a word, the general port road
      {{0x8E421044, 0, 0x30420001, 0x1040FFFC, 0}, "REC_IO_LOAD(0x8E421044, 1, 0, {}, 3)", 0x1044,
       "r[2] = r[2] & 0x1;"},
      // 1: lw v0, 0(s2); addiu v0, v0, 1; bnez v0, 1b; nop: the scratchpad
      {{0x8E420000, 0x24420001, 0x1440FFFD, 0}, "REC_IO_LOAD(0x8E420000, 1, 0, {}, 0)", 0, "r[2] = r[2] + 0x1;"},
      // 1: sw t0, 0x1810(s2); addiu t0, t0, 1; bnez t0, 1b; nop: GP0
      {{0xAE481810, 0x25080001, 0x1500FFFD, 0}, "REC_IO_STORE(0xAE481810, 0, 1, 0x80010004, {})", 0x1810,
       "r[8] = r[8] + 0x1;"},
  };
  for (const Case& c : cases) {
    for (Profile profile : {Profile::kBios, Profile::kGame}) {
      RecompilerOptions options;
      options.profile = profile;
      options.name = "io";
      std::vector<std::uint32_t> words = {0x3C121F80};
      words.insert(words.end(), c.loop.begin(), c.loop.end());
      words.insert(words.end(), {0x03E00008, 0});  // jr ra; nop
      const std::string text = all_text(from_words(words, options, 0x80010000).emit());
      const std::string where = fmt::format("{:x}{}", c.loop.front(), profile == Profile::kBios ? " bios" : " game");
      const std::string address = c.offset ? fmt::format("r[18] + 0x{:X}", c.offset) : std::string("r[18]");
      const bool bios = profile == Profile::kBios;
      const bool tested = bios && (c.loop.front() >> 26 & 3) != 0;  // not a byte: aligned first
      if (tested) {
        EXPECT_NE(text.find(fmt::format("const uint32_t ea = {};", address)), std::string::npos) << where;
      }
      const auto access = text.find(fmt::format(fmt::runtime(c.access), tested ? std::string("ea") : address));
      ASSERT_NE(access, std::string::npos) << where << "\n" << text;
      EXPECT_NE(text.find(c.native, access), std::string::npos) << where << "\n" << text;
      EXPECT_EQ(text.find("rec_unit_end_turn<"), std::string::npos) << where;
      EXPECT_EQ(text.find("rec_unit_end_spin("), std::string::npos) << where;
    }
  }
}

// In the BIOS form a group's test also proves each access aligned, from its
// base: a halfword at an odd offset stays out of the group.
TEST(RecompilerEmit, BiosAccessGroupsTestTheirBaseAligned) {
  struct Case {
    std::uint32_t second;  // after lw t0, 0(a0)
    const char* test;
  };
  const Case cases[] = {
      {0x848A0006, "rec_unit_span_ram(span, r[4], 0, 7, 3)"},  // lh t2, 6(a0)
      {0x808A0005, "rec_unit_span_ram(span, r[4], 0, 5, 3)"},  // lb t2, 5(a0)
      {0x848A0005, nullptr},                                    // lh t2, 5(a0)
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> words(0x100 / 4, 0);
    words[0] = 0x1000FFFF;  // b .; nop
    const std::vector<std::uint32_t> kernel = {0x8C880000, c.second, 0x03E00008, 0};
    words.insert(words.end(), kernel.begin(), kernel.end());
    RecompilerOptions options;
    options.profile = Profile::kBios;
    options.name = "rom";
    options.regions.push_back({0xBFC00100, 0x10, 0x00000500});
    options.extra_entries.push_back(0x500);
    const std::string text = all_text(from_words(words, options).emit());
    if (c.test) {
      EXPECT_NE(text.find(c.test), std::string::npos) << std::hex << c.second;
    } else {
      EXPECT_EQ(text.find("rec_unit_span_ram("), std::string::npos) << std::hex << c.second;
    }
  }
}

// A quiet turn's word store at the one pc whose stores the bus may drop
// takes the bus's path, out of line: the registers go back to the context
// before it. Elsewhere the store needs no write-back.
TEST(RecompilerEmit, QuietTurnsWriteTheRegistersBackBeforeAStoreTheBusMayDrop) {
  struct Case {
    std::uint32_t at;  // where the kernel loop runs
    bool put;
  };
  const Case cases[] = {{0x1CE4, true}, {0x1D00, false}};
  for (const Case& c : cases) {
    std::vector<std::uint32_t> words(0x100 / 4, 0);
    words[0] = 0x1000FFFF;  // b .; nop
    // 1: sw a1, 0(a0); addiu a1, a1, -1; bnez a1, 1b; addiu a0, a0, 4; jr ra; nop
    const std::vector<std::uint32_t> kernel = {0xAC850000, 0x24A5FFFF, 0x14A0FFFD, 0x24840004, 0x03E00008, 0};
    words.insert(words.end(), kernel.begin(), kernel.end());
    RecompilerOptions options;
    options.profile = Profile::kBios;
    options.name = "rom";
    options.regions.push_back({0xBFC00100, 0x18, c.at});
    options.extra_entries.push_back(c.at);
    const std::string text = all_text(from_words(words, options).emit());
    const std::string store = fmt::format("if (!rec_unit_fast_store_clean<4, true>(0x{:X}, q4, q5))", c.at);
    const auto at = text.find(store);
    ASSERT_NE(at, std::string::npos) << std::hex << c.at << "\n" << text;
    const std::string put = "rec_unit_put<4, 5>(r, q4, q5);\n";
    EXPECT_EQ(text.compare(at - put.size(), put.size(), put) == 0, c.put) << std::hex << c.at << "\n" << text;
  }
}

TEST(RecompilerEmit, LongjmpStyleReturnLeavesAnExceptionHandler) {
  RecompilerOptions options;
  options.name = "jmp";
  // lw ra, 0(a0); lw sp, 4(a0); jr ra; move v0, a1
  const Recompiler restore = from_words({0x8C9F0000, 0x8C9D0004, 0x03E00008, 0x00A01021}, options, 0x80010000);
  EXPECT_TRUE(calls(all_text(restore.emit()), "psx_irq_leave_on_return"));
  // lw ra, 0(sp); jr ra; nop: an ordinary return.
  const Recompiler plain = from_words({0x8FBF0000, 0x03E00008, 0}, options, 0x80010000);
  EXPECT_EQ(all_text(plain.emit()).find("psx_irq_leave_on_return"), std::string::npos);
  options.leave_on_return.insert(0x80010000);
  const Recompiler listed = from_words({0x8FBF0000, 0x03E00008, 0}, options, 0x80010000);
  EXPECT_TRUE(calls(all_text(listed.emit()), "psx_irq_leave_on_return"));
}

TEST(RecompilerEmit, BiosTableKeysResumeStubsAndRegions) {
  // Boot ROM: b .; nop. Kernel copy at 0xBFC00100, entered at 0x500:
  // beq a0, zero, +2; nop; jr ra; nop; jr ra; nop.
  std::vector<std::uint32_t> words(0x100 / 4, 0);
  words[0] = 0x1000FFFF;
  const std::vector<std::uint32_t> kernel = {0x10800002, 0, 0x03E00008, 0, 0x03E00008, 0};
  words.insert(words.end(), kernel.begin(), kernel.end());
  RecompilerOptions options;
  options.profile = Profile::kBios;
  options.name = "rom";
  options.image_id = "TESTROM";
  options.regions.push_back({0xBFC00100, 0x18, 0x00000500});
  options.extra_entries.push_back(0x500);
  options.patch_ranges.emplace_back(0x508, 0x510);
  const Recompiler rec = from_words(words, options);
  ASSERT_NE(function_at(rec, 0xBFC00100), nullptr);
  EXPECT_EQ(rec.table_key(0xBFC00100), 0x500u);
  EXPECT_EQ(rec.table_key(0xBFC00008), 0x1FC00008u);
  EXPECT_EQ(rec.run_address(0xBFC00110), 0x510u);
  EXPECT_EQ(rec.compile_address(0x80000510), 0xBFC00110u);
  const std::string text = all_text(rec.emit());
  // The kernel function's key is its RAM address; its not-taken successor
  // lies in the patch range and has a label but no table entry; the block
  // after the range has both.
  EXPECT_NE(text.find("{0x00000500u, 0u, &rec_rom_BFC00100}"), std::string::npos);
  EXPECT_EQ(text.find("{0x00000508u, 0u,"), std::string::npos);
  EXPECT_NE(text.find("REC_CASE(BFC00108);"), std::string::npos);
  EXPECT_NE(text.find("{0x00000510u, 0u, &rec_rom_resume_BFC00110}"), std::string::npos);
  EXPECT_NE(text.find("ctx->pc = 0xBFC00110u;\n  rec_rom_BFC00100(ctx);"), std::string::npos);
  EXPECT_NE(text.find("rec_unit_range_intact(ctx, 0x508,"), std::string::npos);
  EXPECT_NE(text.find("\"TESTROM\""), std::string::npos);
  // Boot ROM code is uncached: one fetch per instruction; kernel code one per block or line.
  EXPECT_NE(text.find("rec_unit_fetch(ctx, 0xBFC00004);"), std::string::npos);
  EXPECT_EQ(text.find("rec_unit_fetch(ctx, 0x504);"), std::string::npos);
  // The taken edge ends its block at its target and continues inside the function.
  EXPECT_NE(text.find("rec_unit_end(ctx, 0x50C);\ngoto L_BFC0010C;"), std::string::npos);
}

}  // namespace
