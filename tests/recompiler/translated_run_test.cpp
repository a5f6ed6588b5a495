// A guest program translated at build time runs on the guest machine and
// leaves the results that the same C code computes on the host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "recompiled/recompiled.h"
#include "tests/recompiled/translated_machine.h"
#include "tests/recompiler/guest_elf.h"
#include "workload_unit.h"

// The same program translated in the BIOS form.
extern const BiosModuleTables rec_workload_bios_module_tables;
// Gives the tests the module's own run entry, which loops over its table, and the description of
// its image.
extern const BiosBackend rec_workload_bios_backend;

namespace {

// Result i is the word at kResults + 4 * i, so result 16 lies at 0x100040.
constexpr uint32_t kResults = 0x100000;

// ---- The workload's results, computed on the host ----

unsigned crc32(const unsigned char* data, unsigned length) {
  unsigned crc = 0xFFFFFFFFu;
  for (unsigned i = 0; i < length; ++i) {
    crc ^= data[i];
    // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the polynomial
    // is folded in only when the bit shifted out was 1, without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// The double recursion is deliberate work: fib(15) is 610 but takes well over a thousand calls,
// each of them a guest call and return in the translated program.
int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

int pick(int selector, int value) {
  switch (selector) {
    case 0:
      return value + 11;
    case 1:
      return value * 3;
    case 2:
      return value - 7;
    case 3:
      return value ^ 0x55;
    case 4:
      return value << 2;
    case 5:
      return -value;
    case 6:
      return value / 5;
    default:
      return 0;
  }
}

// The divisor must not be zero, and the most negative a with b = -1 would overflow the signed
// division; the three argument pairs used below avoid both.
unsigned muldiv(int a, int b) {
  const long long product = static_cast<long long>(a) * b;
  const unsigned long long uproduct =
      static_cast<unsigned long long>(static_cast<unsigned>(a)) * static_cast<unsigned>(b);
  // Only the high half of the unsigned product is folded in, since its low half equals the signed
  // one. Signed and unsigned division do differ: for a = -7 and b = 2 the signed quotient and
  // remainder are -3 and -1, the unsigned ones 0x7FFFFFFC and 1.
  return static_cast<unsigned>(product >> 32) ^ static_cast<unsigned>(product) ^ static_cast<unsigned>(uproduct >> 32) ^
         static_cast<unsigned>(a / b) ^ static_cast<unsigned>(a % b) ^
         (static_cast<unsigned>(a) / static_cast<unsigned>(b)) ^ (static_cast<unsigned>(a) % static_cast<unsigned>(b));
}

// ---- Running translated code ----

const GameEntry* find_entry(uint32_t pc) {
  const GameModuleTables& t = rec_game_module;
  // A lower-bound search, which needs the entries in ascending guest_pc order. It ends with lo at
  // the first entry not below pc, or at entry_count when every entry is below it.
  size_t lo = 0, hi = t.entry_count;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (t.entries[mid].guest_pc < pc)
      lo = mid + 1;
    else
      hi = mid;
  }
  // The bound is tested first so that a pc beyond the last entry never reads past the table.
  return lo < t.entry_count && t.entries[lo].guest_pc == pc ? &t.entries[lo] : nullptr;
}

// The BIOS form's table is searched by physical address; resume stubs set pc themselves.
void (*find_bios_function(uint32_t pc))(GuestContext*) {
  const BiosModuleTables& t = rec_workload_bios_module_tables;
  // Dropping the top three bits makes the segments of one address share a key: 0x80010000 and
  // 0xA0010000 both become 0x00010000.
  const uint32_t key = pc & 0x1FFFFFFF;
  size_t lo = 0, hi = t.entry_count;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (t.entries[mid].key < key)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < t.entry_count && t.entries[lo].key == key ? t.entries[lo].host_function : nullptr;
}

// Runs the workload in either translated form on the test machine. load_workload() must come
// before the other helpers, as it sets the entry and image range they use; the run helpers then
// carry control from function to function through ctx.pc, and result() reads what the program
// stored.
class TranslatedRunTest : public TranslatedMachineTest {
 protected:
  void load_workload() {
    const auto image = read_guest_elf(VARNLODE_WORKLOAD_ELF);
    ASSERT_TRUE(image);
    // Clearing RAM first lets a test load the workload twice and compare the two runs byte for
    // byte, with nothing of the first run left in the second.
    std::memset(psx_memory_map.ram, 0, kRam2MB);
    place_guest_image(*image);
    entry_ = image->entry;
    // Keeps the offset within the 2 MB of RAM: a load address of 0x80010000 would give 0x10000.
    image_offset_ = image->load_address & 0x1FFFFF;
    image_bytes_ = uint32_t(image->bytes.size());
  }

  // The loaded image is what the dispatcher checks translated code against.
  void guard_workload() {
    // The reference is the image's own place in RAM, so this belongs after load_workload() and
    // before the program runs.
    psx_mem_text_guard_arm(image_offset_, psx_memory_map.ram + image_offset_, image_bytes_);
  }

  // Follows the context's pc from table entry to table entry until it is 0.
  void run_translated(uint32_t pc) {
    // The limit turns a program that circles for ever into a failure. A failed ASSERT leaves only
    // this helper, so the calling test goes on to its own checks.
    for (int transfers = 0; pc != 0; ++transfers) {
      ASSERT_LT(transfers, 1000000) << "the program does not end";
      const GameEntry* entry = find_entry(pc);
      ASSERT_NE(entry, nullptr) << std::hex << "no translated code for 0x" << pc;
      // resume_pc is 0 for an ordinary entry, which starts the function at its top, and the guest
      // address for a resume point, which makes it jump to that label.
      ctx.pc = entry->resume_pc;
      entry->host_function(&ctx);
      // The host function leaves its next guest address in pc; 0 ends the program.
      pc = ctx.pc;
    }
  }

  void run_translated_bios(uint32_t pc) {
    for (int transfers = 0; pc != 0; ++transfers) {
      ASSERT_LT(transfers, 1000000) << "the program does not end";
      void (*host)(GuestContext*) = find_bios_function(pc);
      ASSERT_NE(host, nullptr) << std::hex << "no translated code for 0x" << pc;
      // Cleared for every entry, so that the address left by the last transfer is not taken for a
      // resume label.
      ctx.pc = 0;
      host(&ctx);
      pc = ctx.pc;
    }
  }

  uint32_t result(int i) const { return psx_load32(psx_memory_map.ram + kResults + 4 * i); }

  uint32_t entry_ = 0;
  uint32_t image_offset_ = 0;
  uint32_t image_bytes_ = 0;
};

TEST_F(TranslatedRunTest, WorkloadLeavesTheResultsTheHostComputes) {
  load_workload();
  // Read before the run, since the program reports the status register it found as result 5.
  const uint32_t sr = ctx.cop0[kCop0Sr];
  run_translated(entry_);

  unsigned char buffer[256];
  // The cast wraps the pattern at 256: the bytes begin 3, 10, 17, and index 37 gives 262, stored
  // as 6.
  for (unsigned i = 0; i < sizeof buffer; ++i) buffer[i] = static_cast<unsigned char>(i * 7 + 3);
  int sum = 0;
  // Selector 7 has no case and takes the default. The terms are 111, 303, 95, 50, 416, -105, 21
  // and 0, which add up to 891.
  for (int i = 0; i < 8; ++i) sum += pick(i, 100 + i);
  unsigned long long wide = 0;
  // The factors are widened before multiplying because the total, 499500 times the constant, does
  // not fit in 32 bits; result 7 folds both halves together.
  for (int i = 0; i < 1000; ++i) wide += static_cast<unsigned long long>(static_cast<unsigned>(i)) * 0x9E3779B9u;
  // An unaligned load on purpose: bytes 1 to 4 are 0x0A, 0x11, 0x18 and 0x1F, which read as
  // 0x1F18110A in little-endian order.
  const uint32_t copied = psx_load32(buffer + 1);

  EXPECT_EQ(result(16), 0x600Du);
  EXPECT_EQ(result(0), crc32(buffer, sizeof buffer));
  EXPECT_EQ(result(1), static_cast<uint32_t>(fib(15)));
  EXPECT_EQ(result(2), static_cast<uint32_t>(sum));
  EXPECT_EQ(result(3), muldiv(-123457, 321) ^ muldiv(0x7FFFFFFF, -3) ^ muldiv(99991, 7));
  // The two sums are -9 and 7, so the expected word is 0xFFFFFFF0.
  EXPECT_EQ(result(4), static_cast<uint32_t>(-2 + 3 * -4 + 5) ^ static_cast<uint32_t>(-1 * -3 + 4));
  EXPECT_EQ(result(5), sr);
  EXPECT_EQ(result(6), copied);
  EXPECT_EQ(result(7), static_cast<uint32_t>(wide) ^ static_cast<uint32_t>(wide >> 32));
  // The shift binds tighter than the exclusive or: 1015 << 8 is 0x3F700, and with 55 it makes
  // 0x3F737.
  EXPECT_EQ(result(8), 55u ^ 1015u << 8);
  EXPECT_EQ(rec_cps_mode, 1);
}

// The floor for the cycle count is 256 bytes times 8 bits times 5 instructions, 10240 cycles.
TEST_F(TranslatedRunTest, CyclesAreChargedAndTheDepthReturnsToZero) {
  load_workload();
  const uint64_t before = psx_sched_now();
  run_translated(entry_);
  EXPECT_EQ(psx_scheduler.unit_depth, 0);
  EXPECT_EQ(psx_scheduler.batch, 0u);
  // At least one cycle per instruction of the CRC loop alone.
  EXPECT_GT(psx_sched_now() - before, 256u * 8u * 5u);
}

TEST_F(TranslatedRunTest, BiosAndGameFormsEndInTheSameMachineState) {
  load_workload();
  const uint64_t start = psx_sched_now();
  run_translated(entry_);
  const uint64_t game_cycles = psx_sched_now() - start;
  const GuestContext game = ctx;
  // RAM has to be copied out here, because loading the workload again clears it.
  std::vector<uint8_t> game_ram(psx_memory_map.ram, psx_memory_map.ram + kRam2MB);

  // The second run must begin with the same registers and instruction cache as the first, or its
  // cycle count could differ. The clock itself keeps running, so each run is measured from its own
  // start.
  psx_guest_context_init(&ctx);
  psx_icache_reset();
  load_workload();
  const uint64_t bios_start = psx_sched_now();
  run_translated_bios(entry_);
  EXPECT_EQ(psx_sched_now() - bios_start, game_cycles);
  // The registers, the multiply results and the pending load delays are compared one by one rather
  // than as a whole context, so a mismatch names the part that differs.
  EXPECT_EQ(std::memcmp(ctx.gpr, game.gpr, sizeof ctx.gpr), 0);
  EXPECT_EQ(ctx.hi, game.hi);
  EXPECT_EQ(ctx.lo, game.lo);
  EXPECT_EQ(std::memcmp(ctx.load_delay, game.load_delay, sizeof ctx.load_delay), 0);
  EXPECT_EQ(std::memcmp(psx_memory_map.ram, game_ram.data(), kRam2MB), 0);
  EXPECT_STREQ(rec_workload_bios_backend.image->image_id, "workload_bios");
  EXPECT_EQ(rec_workload_bios_backend.image->bundled, 1u);
}

TEST_F(TranslatedRunTest, BiosFormRunsUnderTheBiosDispatchLoop) {
  load_workload();
  const uint64_t start = psx_sched_now();
  run_translated(entry_);
  const uint64_t game_cycles = psx_sched_now() - start;
  const GuestContext game = ctx;

  psx_guest_context_init(&ctx);
  psx_icache_reset();
  load_workload();
  // The counter runs on across tests, so only its growth during this run says that the loop found
  // translated code in the table.
  const uint64_t hits_before = rec_bios_dispatch_counters.static_hits;
  const uint64_t bios_start = psx_sched_now();
  // The module's run entry: the dispatch loop over its own table.
  rec_workload_bios_backend.run(&ctx, entry_);
  EXPECT_EQ(ctx.pc, 0u);
  EXPECT_GT(rec_bios_dispatch_counters.static_hits, hits_before);
  EXPECT_EQ(psx_sched_now() - bios_start, game_cycles);
  EXPECT_EQ(std::memcmp(ctx.gpr, game.gpr, sizeof ctx.gpr), 0);
  EXPECT_EQ(result(16), 0x600Du);
}

TEST_F(TranslatedRunTest, ResumePointRunsFromItsLabelWithPcCleared) {
  load_workload();
  // Any resume point enters its function at the label, not at the entry.
  const GameModuleTables& t = rec_game_module;
  // The search stops at the first entry with a nonzero resume_pc; the test needs the module to
  // have at least one.
  const GameEntry* resume = nullptr;
  for (uint32_t i = 0; i < t.entry_count && !resume; ++i) {
    if (t.entries[i].resume_pc != 0) resume = &t.entries[i];
  }
  ASSERT_NE(resume, nullptr);
  EXPECT_EQ(resume->resume_pc, resume->guest_pc);
  // Zero serves as a marker: it would be overwritten if the function were entered at its top.
  psx_exec_current_function = 0;
  ctx.pc = resume->resume_pc;
  // The label is reached without the code before it, so the test supplies a stack pointer near the
  // top of the 2 MB RAM and a return address of 0.
  ctx.gpr[29] = 0x801FFF00;
  ctx.gpr[31] = 0;
  resume->host_function(&ctx);
  // The entered-function word is written only on the entry path.
  EXPECT_EQ(psx_exec_current_function, 0u);
  // One call only is made, and the transfer it asks for is not followed; it is enough that pc
  // moved on from the label.
  EXPECT_NE(ctx.pc, resume->resume_pc);
}

// Through the dispatcher, every transfer of the workload is a valid game
// entry: each runs translated, none interpreted, and the mode words it sets
// are given back.
TEST_F(TranslatedRunTest, DispatchedEntriesRunTranslatedAndGiveTheModeWordsBack) {
  load_workload();
  guard_workload();
  // These words are saved before the first dispatch and compared after each one, so a transfer
  // that fails to restore them is caught where it happens, not at the end.
  const int32_t active = psx_exec_interp_active(), depth = mixed_depth_now;
  const uint32_t phase = psx_exec_phase(), kind = psx_exec.site_kind;
  const uint64_t interpreted = psx_exec_stats.dirty_ram_insns;
  int transfers = 0;
  // The dispatcher leaves the next guest address in ctx.pc, so the loop takes the transfers one at
  // a time until the program ends with 0.
  for (uint32_t pc = entry_; pc != 0; pc = ctx.pc, ++transfers) {
    ASSERT_LT(transfers, 1000000) << "the program does not end";
    ASSERT_EQ(psx_exec_dispatch(&ctx, pc, 0), 1) << std::hex << pc;
    ASSERT_EQ(psx_exec_interp_active(), active);
    ASSERT_EQ(psx_exec_phase(), phase);
    ASSERT_EQ(mixed_depth_now, depth);
    ASSERT_EQ(psx_exec.site_kind, kind);
  }
  EXPECT_GT(transfers, 100);
  // An unchanged count of interpreted instructions shows that no transfer fell back to the
  // interpreter.
  EXPECT_EQ(psx_exec_stats.dirty_ram_insns, interpreted);
  EXPECT_EQ(result(16), 0x600Du);
}

// A valid entry that something else watches takes the dispatcher's general
// road: inside a span it is interpreted; an armed entry trigger at it fires
// before the translated code runs.
TEST_F(TranslatedRunTest, EntriesWithSomethingToSeeToTakeTheGeneralRoad) {
  // span and trigger say what watches the entry; interpreted is the outcome expected of the one
  // dispatch made for the case.
  struct Case {
    const char* name;
    bool span;
    bool trigger;
    bool interpreted;
  };
  const Case cases[] = {
      {"plain", false, false, false},
      {"inside a span", true, false, true},
      {"armed entry trigger", false, true, false},
  };
  for (const Case& c : cases) {
    // Each case loads the image afresh, since the dispatch before it ran part of the program and
    // may have written to RAM.
    load_workload();
    guard_workload();
    const uint32_t phys = entry_ & 0x1FFFFFFF;
    // The span covers just the entry's first instruction, from phys up to phys + 4; a span of 0 to
    // 0 holds nothing.
    psx_exec_set_guest_span(c.span ? phys : 0, c.span ? phys + 4 : 0);
    if (c.trigger) psx_exec_arm_entry_trigger(entry_);
    const uint64_t interpreted = psx_exec_stats.dirty_ram_insns;
    EXPECT_EQ(psx_exec_dispatch(&ctx, entry_, 0), 1) << c.name;
    // The count is compared for change, not size, so the case holds however many instructions the
    // interpreter runs.
    EXPECT_EQ(psx_exec_stats.dirty_ram_insns != interpreted, c.interpreted) << c.name;
    EXPECT_EQ(psx_exec_entry_reached(), c.trigger ? 1 : 0) << c.name;
    // The span and trigger are global, so they are cleared here to keep them out of the next case
    // and of later tests.
    psx_exec_set_guest_span(0, 0);
    psx_exec_arm_entry_trigger(0);
    psx_guest_context_init(&ctx);
  }
}

}  // namespace
