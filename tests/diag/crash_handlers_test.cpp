// The ways a run ends through the diagnostics, each in a child process: a
// write through a null pointer ends by SIGSEGV after an "seh" report naming
// the write, an abort by SIGABRT after a "signal_6" report, two fatal halts
// at once write one report and exit 1, and a normal exit writes "atexit".
// Every fatal way writes one crash dump. Every report and dump parses as
// JSON and no temporary file is left beside it.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "core/exec/exec.h"
#include "core/exec/translated_words.h"
#include "core/hooks/diagnostics.h"
#include "core/mem/mem.h"
#include "diag/crash_dump.h"
#include "diag/crash_handlers.h"
#include "diag/exit_origin.h"
#include "diag/install_hooks.h"
#include "diag/last_run_report.h"
#include "diag/report_text.h"
#include "diag/unresolved_log.h"
#include "platform/platform.h"
#include "tests/support/last_run_report.h"

namespace {

namespace fs = std::filesystem;

constexpr char kReport[] = "psx_last_run_report.json";

// What the program's own crash handler does, less its message.
void on_crash(const PlatformCrash& crash) { diag_on_crash_signal(crash); }
void on_stop(int) {}

struct ChildRun {
  int status;
  fs::path folder;  // the child's current folder, with its post-mortem files
  fs::path report() const { return folder / kReport; }
};

// Runs body in a child that installed the handlers, in a folder of its own.
ChildRun run_child(const std::function<void()>& body) {
  const fs::path folder = post_mortem_folder();
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(2);
    diag_install_crash_handlers();
    platform_install_signal_handlers(on_stop, on_crash);
    body();
    std::exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return {status, folder};
}

// The crash dumps a child left: each parses and names the fatal wedge, and
// no temporary file is left beside them.
size_t crash_dumps(const fs::path& folder) {
  const std::vector<fs::path> dumps = freeze_dumps(folder);
  for (const fs::path& dump : dumps) {
    EXPECT_EQ(json_file_value(dump, "r[\"wedge_kind_name\"]"), "\"fatal\"") << dump;
    EXPECT_EQ(json_file_value(dump, "r[\"main_stack\"] == [] and \"frame_count\" in r"), "true");
    EXPECT_FALSE(fs::exists(dump.string() + ".tmp"));
  }
  return dumps.size();
}

// The null accesses must reach the processor as faults, also in the
// sanitizer build, whose null check would stop them first.
[[gnu::noinline, gnu::no_sanitize_undefined]] void write_through(volatile int* pointer) { *pointer = 1; }
[[gnu::noinline, gnu::no_sanitize_undefined]] int read_through(volatile int* pointer) { return *pointer; }

// Runs past any stack limit; the frame keeps the calls apart and the
// never-set stop keeps the compiler from seeing through it.
volatile bool g_stop_recursion = false;
[[gnu::noinline]] int recurse(int depth) {
  volatile char frame[512];
  frame[0] = char(depth);
  if (g_stop_recursion) return frame[0];
  return recurse(depth + 1) + frame[0];
}

struct Case {
  const char* name;
  std::function<void()> body;
  int end_signal;  // 0: exits
  int exit_code;
  const char* reason;
  const char* access;
  size_t crash_dumps;
};

TEST(CrashHandlers, EachWayOutWritesItsReport) {
  const Case cases[] = {
      {"null write", [] { write_through(nullptr); }, SIGSEGV, 0, "seh", "write", 1},
      {"null read", [] { (void)read_through(nullptr); }, SIGSEGV, 0, "seh", "read", 1},
      {"runaway recursion", [] { recurse(0); }, SIGSEGV, 0, "seh", "write", 1},
      {"abort", [] { std::abort(); }, SIGABRT, 0, "signal_6", "", 1},
      {"normal exit", [] { psx_set_exit_origin("sdl_window_close"); }, 0, 0, "atexit", "", 0},
      {"fatal halt", [] { diag_fatal_halt(nullptr); }, 0, 1, "(fatal)", "", 1},
      {"abort after a fatal halt began", [] {
         diag_write_crash_dump("(fatal)");
         std::abort();
       }, SIGABRT, 0, "signal_6", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildRun run = run_child(c.body);
    const int status = run.status;
    if (c.end_signal != 0) {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), c.end_signal);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), c.exit_code);
    }
    const LastRunReportKeys report = read_last_run_report(run.report());
    ASSERT_TRUE(report.parsed) << report.output;
    EXPECT_EQ(report.reason, c.reason);
    EXPECT_EQ(report.access, c.access);
    EXPECT_FALSE(fs::exists(run.report().string() + ".tmp"));
    EXPECT_EQ(crash_dumps(run.folder), c.crash_dumps);
    fs::remove_all(run.folder);
  }
}

TEST(CrashHandlers, TheExitOriginIsReportedBesideTheReason) {
  const ChildRun run = run_child([] { psx_set_exit_origin("tcp_quit"); psx_set_exit_origin(nullptr); });
  const LastRunReportKeys report = read_last_run_report(run.report());
  ASSERT_TRUE(report.parsed) << report.output;
  EXPECT_EQ(report.exit_origin, "tcp_quit");
  fs::remove_all(run.folder);
}

// Both halts exit 1 after the first one's report and crash dump; the
// exit-time report does not replace it.
TEST(CrashHandlers, TwoFatalHaltsWriteOneReportAndExitOne) {
  const ChildRun run = run_child([] {
    std::atomic<int> ready{0};
    std::thread other([&] {
      ready.fetch_add(1);
      while (ready.load() < 2) {}
      diag_fatal_halt("second halt");
    });
    ready.fetch_add(1);
    while (ready.load() < 2) {}
    diag_fatal_halt("first halt");
  });
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 1);
  const LastRunReportKeys report = read_last_run_report(run.report());
  ASSERT_TRUE(report.parsed) << report.output;
  EXPECT_TRUE(report.reason == "first halt" || report.reason == "second halt") << report.reason;
  EXPECT_EQ(crash_dumps(run.folder), 1u);
  fs::remove_all(run.folder);
}

// Each report replaces the previous one whole.
TEST(CrashHandlers, AnAbortRewritesAnEarlierReport) {
  const ChildRun run = run_child([] {
    diag_write_last_run_report("earlier", nullptr);
    std::abort();
  });
  ASSERT_TRUE(WIFSIGNALED(run.status));
  EXPECT_EQ(WTERMSIG(run.status), SIGABRT);
  const LastRunReportKeys report = read_last_run_report(run.report());
  ASSERT_TRUE(report.parsed) << report.output;
  EXPECT_EQ(report.reason, "signal_6");
  fs::remove_all(run.folder);
}

TEST(LastRunReport, TheReasonIsEscapedAndCutToItsField) {
  const std::string quoted = "say \"no\" \\ here";
  const std::string long_reason(500, 'x');
  const struct {
    std::string reason;
    std::string reported;
  } cases[] = {
      {"", "(unknown)"},
      {quoted, quoted},
      {"line\nbreak", "linebreak"},
      {long_reason, std::string(383, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    diag_write_last_run_report(c.reason.c_str(), nullptr);
    const LastRunReportKeys report = read_last_run_report(kReport);
    ASSERT_TRUE(report.parsed) << report.output;
    EXPECT_EQ(report.reason, c.reported);
    EXPECT_EQ(report.access, "");
  }
}

// The newest 50 of 70 unresolved targets, oldest first; distinct targets
// are counted once each.
TEST(LastRunReport, TheUnknownDispatchTailListsTheNewestFifty) {
  const ChildRun run = run_child([] {
    diag_install_hooks();
    psx_exec_current_function = 0x80012340;
    for (int i = 0; i < 3; ++i) psx_exec_watch_note(&psx_exec_watch[kWatchDispatch80046264]);
    for (uint32_t i = 0; i < 70; ++i) {
      const uint32_t target = 0x80030000 + 4 * (i % 7);
      diagnostics_hooks.diag_unresolved_dispatch_note(target, target & 0x1FFFFFFF, 0x80010000 + i, i, 0);
    }
    const bool counted = diag_unresolved_distinct_count() == 7 && diag_unresolved_target_count(0x00030000) == 10 &&
                         diag_unresolved_target_count(0x00040000) == 0;
    if (!counted) _exit(3);
  });
  ASSERT_TRUE(WIFEXITED(run.status));
  ASSERT_EQ(WEXITSTATUS(run.status), 0) << "distinct targets miscounted";
  const fs::path report = run.report();
  const std::string tail = "r[\"unknown_dispatch_tail\"]";
  EXPECT_EQ(last_run_report_value(report, tail + "[\"total\"]"), "70");
  EXPECT_EQ(last_run_report_value(report, tail + "[\"count\"]"), "50");
  EXPECT_EQ(last_run_report_value(report, tail + "[\"entries\"][0][\"seq\"]"), "20");
  EXPECT_EQ(last_run_report_value(report, tail + "[\"entries\"][49][\"ra\"]"), "\"0x80010045\"");
  EXPECT_EQ(last_run_report_value(report, "r[\"ce_profile\"][\"cur_frame\"]"), "4294967295");
  EXPECT_EQ(last_run_report_value(report, "r[\"native_stack\"][\"total_frames\"] > 0"), "true");
  EXPECT_EQ(last_run_report_value(report, "list(r)[-1]"), "\"dirty_block_tail\"");
  EXPECT_EQ(last_run_report_value(report, "r[\"last_func_addr\"]"), "\"0x80012340\"");
  EXPECT_EQ(last_run_report_value(report, "list(r).index(\"last_func_addr\") + 1 == list(r).index(\"last_store_pc\")"),
            "true");
  EXPECT_EQ(last_run_report_value(report, "r[\"xprobe\"][\"tripped\"]"), "0");
  EXPECT_EQ(last_run_report_value(report, "r[\"dispatch_80046264\"][\"cur_count\"]"), "3");
  EXPECT_EQ(last_run_report_value(report, "[k for k in r if k.endswith((\"8001A954\", \"80046264\"))]"),
            "[\"reentry_interp_8001A954\", \"dispatch_8001A954\", \"dispatch_80046264\"]");
  fs::remove_all(run.folder);
}

TEST(LastRunReport, PeeksReadOnlyTheScratchpadAndMainRam) {
  uint8_t* scratchpad = psx_mem_scratchpad();
  for (int i = 0; i < 1024; ++i) scratchpad[i] = uint8_t(i);
  const struct {
    uint32_t address;
    uint32_t length;
    const char* expected;
  } cases[] = {
      {0x1F8003F0, 64, "\"p\":{\"addr\":\"0x1F8003F0\",\"len\":16,\"hex\":\"f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff\"}"},
      {0x9F800004, 4, "\"p\":{\"addr\":\"0x9F800004\",\"len\":4,\"hex\":\"04050607\"}"},
      {0x1F800400, 4, "\"p\":{\"addr\":\"0x1F800400\",\"len\":0,\"hex\":\"\"}"},
      {0xBFC00000, 8, "\"p\":{\"addr\":\"0xBFC00000\",\"len\":0,\"hex\":\"\"}"},
      {0x00800000, 8, "\"p\":{\"addr\":\"0x00800000\",\"len\":0,\"hex\":\"\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    char buffer[4096];
    ReportText out(buffer, sizeof buffer);
    diag_report_peek(out, "p", c.address, c.length, false);
    EXPECT_EQ(std::string(out.data(), out.size()), c.expected);
  }
}

}  // namespace
