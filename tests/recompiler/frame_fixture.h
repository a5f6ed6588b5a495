// Runs translate_frames, a program with its own small kernel, for several
// frames through the guest run loop and compares two such runs, made in child
// processes: one translated, one with PSX_FORCE_INTERP set. They must agree
// at every interrupt the handler takes (each VBlank among them) and at the
// end: registers, coprocessor 0, the load scoreboard, the RAM's CRC-32 and
// the guest cycle counter.
//
// The run loop reaches guest code through a BIOS backend of the test's own
// over a table the test picks: with no table every address goes to the
// execution dispatcher (the game module's translated code where its image is
// intact, the interpreter elsewhere); with the program's BIOS-form table its
// functions run from there. With PSX_FORCE_INTERP the dispatcher takes the
// program's text first and interprets it. The interrupt service enters the
// guest handler by running that backend from the handler's address, which is
// where a state is taken: interrupts are only delivered at block ends, so
// that is the one point both runs reach at the same instruction (a VBlank is
// raised wherever the cycle count passes the frame, inside a block when
// interpreted).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/core.h"
#include "gpu/gpu.h"
#include "platform/platform.h"
#include "platform/print.h"
#include "recompiled/recompiled.h"
#include "tests/recompiler/differential_fixture.h"
#include "tests/support/run_command.h"

namespace frames {

// Where the program keeps its results (see translate_frames.S).
constexpr uint32_t kResults = 0x100000;
constexpr uint32_t kVblanks = 0x00, kTimerIrqs = 0x04, kRounds = 0x08, kThreadRuns = 0x0C;
constexpr uint32_t kPatchedResult = 0x34, kIrqsInThreadB = 0x3C, kDeferredIrqs = 0x40, kPatchingOff = 0x44;
constexpr uint32_t kKernelCalls = 0x48, kLoadedResult = 0x5C, kNestedIrqs = 0x64, kTimer0Irqs = 0x68;
// The program's exit system call: the runner ends the run there.
constexpr uint32_t kExitCall = 0x7F;
constexpr uint32_t kRamVector = 0x80000080;
constexpr uint32_t kFrames = 8;
// Set in the child processes that make the runs: where their snapshots go.
constexpr const char* kSnapshotFile = "VARNLODE_FRAME_SNAPSHOTS";
constexpr size_t kMaxSnapshots = 4096;

struct Snapshot {
  uint32_t gpr[32];
  uint32_t hi, lo;
  uint32_t sr, cause, epc;
  uint32_t i_stat, i_mask;
  uint32_t ram_crc;
  uint64_t cycles;
  uint64_t vblanks_raised;
  uint8_t load_delay[33];
  uint8_t load_delay_cursor;
  uint8_t load_pending_target;
  uint8_t handler_running;
};

inline std::vector<Snapshot> g_snapshots;
inline uint64_t g_start_cycle = 0;
// The table the backend runs over.
inline const BiosModuleTables* g_table = nullptr;
inline bool g_exited = false;

inline Snapshot take_snapshot(const GuestContext& ctx) {
  Snapshot s{};
  std::memcpy(s.gpr, ctx.gpr, sizeof s.gpr);
  s.hi = ctx.hi;
  s.lo = ctx.lo;
  s.sr = ctx.cop0[kCop0Sr];
  s.cause = ctx.cop0[kCop0Cause];
  s.epc = ctx.cop0[kCop0Epc];
  s.i_stat = psx_memory_map.i_stat;
  s.i_mask = psx_memory_map.i_mask;
  s.ram_crc = psx_crc32(psx_memory_map.ram, kRam2MB);
  s.cycles = psx_sched_now() - g_start_cycle;
  s.vblanks_raised = psx_vblank_raised();
  std::memcpy(s.load_delay, ctx.load_delay, sizeof s.load_delay);
  s.load_delay_cursor = ctx.load_delay_cursor;
  s.load_pending_target = ctx.load_pending_target;
  s.handler_running = uint8_t(psx_irq_in_exception());
  return s;
}

// No table: every address goes to the dispatcher.
inline const BiosModuleTables kNoTable = {};

// A system call enters the vector (the runtime runs it until the return
// after the SYSCALL); the program's exit call ends the run there.
inline void note_exit_call(GuestContext* ctx, uint32_t pc) {
  if (pc == kRamVector && ctx->gpr[4] == kExitCall) {
    g_snapshots.push_back(take_snapshot(*ctx));
    g_exited = true;
    psx_guest_request_exit();
  }
}

inline void run_guest(GuestContext* ctx, uint32_t pc) {
  // The interrupt service runs the backend from the handler's address.
  if (psx_irq_in_exception()) {
    if (g_snapshots.size() >= kMaxSnapshots) {
      platform_print_stderr("the program took more than %zu interrupts\n", kMaxSnapshots);
      std::_Exit(3);
    }
    g_snapshots.push_back(take_snapshot(*ctx));
  }
  note_exit_call(ctx, pc);
  rec_bios_dispatch(*g_table, ctx, pc, 0);
}

inline void run_guest_until(GuestContext* ctx, uint32_t pc, uint32_t stop_pc) {
  note_exit_call(ctx, pc);
  rec_bios_dispatch(*g_table, ctx, pc, stop_pc);
}

inline const BiosImageInfo kKernelImage = {0, 0, 0, 0, 0, 0, 0, 0, "", "frames_kernel", 0, 0};
inline const BiosBackend kKernelBackend = {&kKernelImage, run_guest, run_guest_until, nullptr, 0, nullptr, 0};

inline std::string self_path() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, size_t(n)) : std::string();
}

class FrameDifferentialTest : public DifferentialTest {
 protected:
  // Each frame ends in the GPU's VBlank; a tracked half turns on its precision switches.
  void SetUp() override {
    DifferentialTest::SetUp();
    gpu_install_hooks();
  }

  // The backend's table, and whether the program patches its own code: only
  // the game form's lookups check the text image.
  void use_table(const BiosModuleTables& table, bool patching) {
    table_ = &table;
    patching_ = patching;
  }

  // Runs the program through the guest run loop from a fresh machine; the
  // snapshots of every interrupt entry and, last, of the exit call.
  std::vector<Snapshot> run_frames() {
    const uint32_t entry = load(VARNLODE_FRAMES_ELF);
    // The program's translation is the game module the lookups use.
    EXPECT_EQ(rec_game_module.text_base, image_offset_);
    image_.assign(psx_memory_map.ram + image_offset_, psx_memory_map.ram + image_offset_ + image_bytes_);
    psx_mem_text_guard_arm(image_offset_, image_.data(), image_bytes_);
    psx_exec_set_guest_span(0, 0);
    EXPECT_EQ(psx_bios_backend_register(&kKernelBackend), 1);
    EXPECT_EQ(psx_bios_backend_activate(&kKernelBackend), 1);
    g_table = table_;
    psx_store32(psx_memory_map.ram + kResults + kPatchingOff, patching_ ? 0 : 1);
    g_snapshots.clear();
    g_start_cycle = psx_sched_now();
    g_exited = false;
    ctx.pc = entry;
    psx_guest_run(&ctx);
    EXPECT_TRUE(g_exited) << "the program ended without its exit call";
    psx_guest_clear_exit_request();
    return g_snapshots;
  }

  uint32_t result(uint32_t offset) const { return psx_load32(psx_memory_map.ram + kResults + offset); }

  void run_half(const char* file);
  // The snapshots of a child process run with these variables set.
  std::vector<Snapshot> snapshots_of(const std::string& environment, const std::string& name);
  void expect_halves_agree(const std::string& environment);
  // Translated and interpreted runs under each environment all agree with
  // the first run.
  void expect_runs_agree(const std::vector<std::string>& environments);

  std::vector<uint8_t> image_;
  const BiosModuleTables* table_ = &kNoTable;
  bool patching_ = true;
};

inline void expect_same_snapshot(const Snapshot& a, const Snapshot& b, const std::string& where) {
  for (int r = 0; r < 32; ++r) EXPECT_EQ(a.gpr[r], b.gpr[r]) << where << ": r" << r;
  EXPECT_EQ(a.hi, b.hi) << where;
  EXPECT_EQ(a.lo, b.lo) << where;
  EXPECT_EQ(a.sr, b.sr) << where << ": SR";
  EXPECT_EQ(a.cause, b.cause) << where << ": Cause";
  EXPECT_EQ(a.epc, b.epc) << where << ": EPC";
  EXPECT_EQ(a.i_stat, b.i_stat) << where << ": I_STAT";
  EXPECT_EQ(a.i_mask, b.i_mask) << where << ": I_MASK";
  EXPECT_EQ(a.ram_crc, b.ram_crc) << where << ": RAM CRC-32";
  EXPECT_EQ(a.cycles, b.cycles) << where << ": guest cycles";
  EXPECT_EQ(a.vblanks_raised, b.vblanks_raised) << where << ": VBlanks raised";
  for (int r = 0; r < 33; ++r) EXPECT_EQ(a.load_delay[r], b.load_delay[r]) << where << ": load window " << r;
  EXPECT_EQ(a.load_delay_cursor, b.load_delay_cursor) << where;
  EXPECT_EQ(a.load_pending_target, b.load_pending_target) << where;
  EXPECT_EQ(a.handler_running, b.handler_running) << where;
}

// One half of a comparison, in a process of its own: PSX_FORCE_INTERP and
// the scheduler mode are read once per process. Checks that the half ran as
// asked and did what the program is for, then writes its snapshots.
inline void FrameDifferentialTest::run_half(const char* file) {
  const bool forced = platform_env_text("PSX_FORCE_INTERP") != nullptr;
  ASSERT_EQ(psx_mem_must_interpret(0x80010000), forced) << "PSX_FORCE_INTERP was read before it was set";
  const char* hle = platform_env_text("PSX_HLE_SCHEDULER");
  ASSERT_EQ(psx_hle_scheduler_enabled(), !(hle && hle[0] == '0'));
  psx_exec_current_function = 0;
  // Geometry correction asked for by the environment: this half runs with
  // every precision tracking feature on.
  const bool tracking = platform_env_text("PSX_GEOMETRY_CORRECTION") != nullptr;
  if (tracking) {
    const PgxpStartupSettings settings{};
    pgxp_configure(nullptr, &settings, nullptr);
    gpu_set_projection_correction(1);
    ASSERT_TRUE(pgxp_shadow_active());
    ASSERT_TRUE(pgxp_cpu_mode());
  }
  const std::vector<Snapshot> snapshots = run_frames();
  EXPECT_EQ(pgxp_shadow_active(), tracking);
  if (tracking) {
    // The program's projections and its SWC2 reached the tracker.
    PgxpStats stats;
    pgxp_stats_copy(&stats);
    EXPECT_GT(stats.produced, 0u);
    EXPECT_GT(stats.swc2_stores, 0u);
  }

  // Its frames, the three interrupt sources, one interrupt nested in each
  // VBlank's handler, interrupts taken in the second thread and after a
  // critical section, a call into its kernel each frame, a thread switch
  // each round, a routine copied to kernel RAM that sees a load one
  // instruction late, and the patched function with its new immediate.
  const uint32_t rounds = result(kRounds);
  EXPECT_EQ(result(kVblanks), kFrames);
  EXPECT_GT(result(kTimerIrqs), 0u);
  EXPECT_GT(result(kTimer0Irqs), 0u);
  EXPECT_GE(result(kNestedIrqs), kFrames);
  EXPECT_GT(result(kIrqsInThreadB), 0u);
  EXPECT_GT(result(kDeferredIrqs), 0u);
  EXPECT_GE(result(kKernelCalls), kFrames - 1);
  EXPECT_EQ(result(kLoadedResult), rounds) << "the routine in kernel RAM saw its load at once";
  EXPECT_GT(rounds, 10u);
  EXPECT_EQ(result(kThreadRuns), rounds);
  if (patching_) {
    EXPECT_EQ(result(kPatchedResult), (rounds & 0x7FFF) + 1);
  }
  EXPECT_GE(snapshots.size(), kFrames + 1);
  if (forced) {
    EXPECT_EQ(psx_exec_current_function, 0u) << "translated code ran";
  } else {
    // Translated code ran, from the table when there is one, and the
    // patched function could not.
    EXPECT_NE(psx_exec_current_function, 0u);
    EXPECT_EQ(rec_bios_dispatch_counters.static_hits > 0, table_->entry_count > 0);
    if (patching_) {
      EXPECT_GT(psx_mem_text_guard_fail_count(), 0u);
    }
  }

  std::FILE* out = std::fopen(file, "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(std::fwrite(snapshots.data(), sizeof(Snapshot), snapshots.size(), out), snapshots.size());
  std::fclose(out);
}

inline std::vector<Snapshot> FrameDifferentialTest::snapshots_of(const std::string& environment,
                                                                 const std::string& name) {
  const std::string file = testing::TempDir() + name + ".bin";
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  const std::string this_test = std::string(info->test_suite_name()) + "." + info->name();
  const CommandResult child = run_command("env -u PSX_FORCE_INTERP " + environment + " " + kSnapshotFile + "=" + file +
                                          " '" + self_path() + "' --gtest_filter=" + this_test);
  EXPECT_EQ(child.exit_code, 0) << name << ":\n" << child.output;
  std::vector<Snapshot> snapshots(kMaxSnapshots + 1);
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (!in) return {};
  snapshots.resize(std::fread(snapshots.data(), sizeof(Snapshot), snapshots.size(), in));
  std::fclose(in);
  return snapshots;
}

inline void FrameDifferentialTest::expect_halves_agree(const std::string& environment) {
  const std::vector<Snapshot> translated = snapshots_of(environment, "translated");
  const std::vector<Snapshot> interpreted = snapshots_of(environment + " PSX_FORCE_INTERP=1", "interpreted");
  ASSERT_FALSE(translated.empty());
  EXPECT_EQ(interpreted.size(), translated.size()) << "interrupts taken";
  for (size_t i = 0; i < translated.size() && i < interpreted.size(); ++i) {
    const std::string where = i + 1 == translated.size() ? std::string("at the end")
                                                          : "at interrupt " + std::to_string(i);
    expect_same_snapshot(interpreted[i], translated[i], where);
    if (HasFailure()) break;
  }
}

}  // namespace frames

namespace frames {

inline void FrameDifferentialTest::expect_runs_agree(const std::vector<std::string>& environments) {
  std::vector<std::vector<Snapshot>> runs;
  for (const std::string& environment : environments) {
    runs.push_back(snapshots_of(environment, "translated"));
    runs.push_back(snapshots_of(environment + " PSX_FORCE_INTERP=1", "interpreted"));
  }
  ASSERT_FALSE(runs[0].empty());
  for (size_t r = 1; r < runs.size(); ++r) {
    EXPECT_EQ(runs[r].size(), runs[0].size()) << "interrupts taken in run " << r;
    for (size_t i = 0; i < runs[0].size() && i < runs[r].size(); ++i) {
      expect_same_snapshot(runs[0][i], runs[r][i], "run " + std::to_string(r) + " at snapshot " + std::to_string(i));
      if (HasFailure()) return;
    }
  }
}

}  // namespace frames
