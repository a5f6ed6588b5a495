// Stopping a guest that hangs in its VBlank handler and never reaches another
// frame: SIGTERM ends varnlode and the headless runner within a second, exit
// code 0, with the memory card and the runner's outputs written; a second
// SIGTERM during that exit does not cut it short; the runner's --timeout ends
// it with exit code 1 and its outputs written.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"
#include "tests/support/last_run_report.h"
#include "tests/support/x_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char kSpinning[] = "stuck: spinning in the handler";
constexpr const char kCardFile[] = "BAVARN-00002STUCK";

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Stopped {
  std::string output;
  int exit_code = -1;
  double seconds_to_exit = 0;  // from the first signal
};

class StoppedRun {
 public:
  explicit StoppedRun(std::vector<std::string> argv, const fs::path& working_dir = {}) {
    ProcessSpawnOptions options;
    options.working_dir = working_dir;
    options.argv = {"env", "-u", "PSX_FORCE_INTERP", "-u", "PSX_HEADLESS"};
    options.argv.insert(options.argv.end(), argv.begin(), argv.end());
    options.capture_output = true;
    std::string error;
    started_ = platform_process_spawn(options, child_, error);
    result_.output = error;
  }

  // Reads until `line` was printed; false when the output ended first.
  bool wait_for(const std::string& line) {
    char chunk[4096];
    while (started_ && result_.output.find(line) == std::string::npos) {
      const long count = platform_process_read_output(child_, chunk, sizeof chunk);
      if (count <= 0) return false;
      result_.output.append(chunk, size_t(count));
    }
    return started_;
  }

  // Sends the signals `gap` apart, then reads to the end and waits.
  Stopped stop(int signals, std::chrono::milliseconds gap, int signal = SIGTERM) {
    const Clock::time_point first = Clock::now();
    for (int i = 0; i < signals; ++i) {
      if (i > 0) std::this_thread::sleep_for(gap);
      kill(child_.pid(), signal);
    }
    return finish(first);
  }

  // Reads to the end of the output and waits for the exit.
  Stopped finish(Clock::time_point from) {
    char chunk[4096];
    for (long count; (count = platform_process_read_output(child_, chunk, sizeof chunk)) > 0;)
      result_.output.append(chunk, size_t(count));
    platform_process_wait(child_, 10000, &result_.exit_code);
    result_.seconds_to_exit = std::chrono::duration<double>(Clock::now() - from).count();
    return result_;
  }

 private:
  VarnlodeV4::ChildProcess child_;
  bool started_ = false;
  Stopped result_;
};

std::vector<std::string> varnlode_args(const fs::path& cards, bool interpreted) {
  std::vector<std::string> argv;
  if (interpreted) argv.emplace_back("PSX_FORCE_INTERP=1");
  argv.insert(argv.end(), {VARNLODE_EXECUTABLE, "--headless", "--disc", VARNLODE_STUCK_DISC, "--memcard-dir",
                           cards.string()});
  return argv;
}

void expect_card_written(const fs::path& card) {
  const std::string bytes = file_text(card);
  EXPECT_EQ(bytes.size(), 128u * 1024u) << card;
  EXPECT_NE(bytes.find(kCardFile), std::string::npos) << "the card's directory names the file";
  EXPECT_NE(bytes.find("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF"), std::string::npos) << "the file's bytes";
}

TEST(StopSignals, SigtermEndsAStuckGuestWithinASecondAndFlushesTheCard) {
  for (const bool interpreted : {false, true}) {
    SCOPED_TRACE(interpreted ? "interpreted" : "BIOS translated");
    const fs::path cards = fs::absolute(interpreted ? "cards_stuck_interp" : "cards_stuck");
    fs::remove_all(cards);
    StoppedRun run(varnlode_args(cards, interpreted));
    ASSERT_TRUE(run.wait_for(kSpinning));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // well past any frame
    const Stopped stopped = run.stop(1, {});
    EXPECT_EQ(stopped.exit_code, 0) << stopped.output;
    EXPECT_LT(stopped.seconds_to_exit, 1.0) << stopped.output;
    EXPECT_NE(stopped.output.find("varnlode: stop requested by signal 15; exiting\n"), std::string::npos)
        << stopped.output;
    expect_card_written(cards / "card1.mcd");
  }
}

TEST(StopSignals, SigtermEndsTheStuckGuestInAWindow) {
  XServer server;
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb: " << server.error();
  const fs::path cards = fs::absolute("cards_stuck_window");
  fs::remove_all(cards);
  fs::create_directories(cards);
  std::vector<std::string> argv = {"SDL_AUDIO_DRIVER=dummy"};
  const std::vector<std::string> x11 = server.sdl_environment(cards);
  argv.insert(argv.end(), x11.begin(), x11.end());
  argv.insert(argv.end(), {VARNLODE_EXECUTABLE, "--renderer", "software", "--disc", VARNLODE_STUCK_DISC,
                           "--memcard-dir", cards.string()});
  StoppedRun run(argv);
  ASSERT_TRUE(run.wait_for(kSpinning));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const Stopped stopped = run.stop(1, {});
  server.stop();
  EXPECT_EQ(stopped.exit_code, 0) << stopped.output;
  EXPECT_LT(stopped.seconds_to_exit, 1.0) << stopped.output;
  EXPECT_NE(stopped.output.find("varnlode: stop requested by signal 15; exiting\n"), std::string::npos)
      << stopped.output;
  expect_card_written(cards / "card1.mcd");
}

TEST(StopSignals, ASecondSigtermDuringTheExitDoesNotLoseTheCard) {
  for (int run_number = 0; run_number < 20; ++run_number) {
    SCOPED_TRACE(run_number);
    const fs::path cards = fs::absolute("cards_twice");
    fs::remove_all(cards);
    StoppedRun run(varnlode_args(cards, false));
    ASSERT_TRUE(run.wait_for("stuck: card file written"));
    const Stopped stopped = run.stop(2, std::chrono::milliseconds(10));
    // Once the cards are saved the second signal may end the run by itself.
    ASSERT_TRUE(stopped.exit_code == 0 || stopped.exit_code == 128 + SIGTERM) << stopped.exit_code << stopped.output;
    EXPECT_NE(stopped.output.find("varnlode: stop requested by signal 15; exiting\n"), std::string::npos)
        << stopped.output;
    expect_card_written(cards / "card1.mcd");
  }
}

// Each stop signal ends the run with code 0 and an exit-time report naming
// the way it ended.
TEST(StopSignals, EachStopSignalIsReportedAsTheExitOrigin) {
  const struct {
    int signal;
    const char* origin;
  } cases[] = {{SIGINT, "signal_sigint"}, {SIGTERM, "signal_sigterm"}, {SIGHUP, "console_close"}, {SIGQUIT, "console_ctrl_break"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    const fs::path folder = fs::absolute(c.origin);
    fs::remove_all(folder);
    fs::create_directories(folder);
    StoppedRun run(varnlode_args(folder / "cards", false), folder);
    ASSERT_TRUE(run.wait_for(kSpinning));
    const Stopped stopped = run.stop(1, {}, c.signal);
    EXPECT_EQ(stopped.exit_code, 0) << stopped.output;
    const LastRunReportKeys report = read_last_run_report(folder / "psx_last_run_report.json");
    ASSERT_TRUE(report.parsed) << report.output;
    EXPECT_EQ(report.reason, "atexit");
    EXPECT_EQ(report.exit_origin, c.origin);
    EXPECT_EQ(json_file_value(folder / "psx_freeze_heartbeat.json", "r[\"backend\"]"), "\"psx-runtime\"");
  }
}

// The guest hangs in its handler, so frames stop: the freeze watchdog
// writes one hard-freeze dump naming the program's own functions on the
// emulation thread's stack, and the run still stops cleanly.
TEST(StopSignals, TheWatchdogDumpsTheStuckGuest) {
  const fs::path folder = fs::absolute("stuck_watchdog");
  fs::remove_all(folder);
  fs::create_directories(folder);
  StoppedRun run(varnlode_args(folder / "cards", false), folder);
  ASSERT_TRUE(run.wait_for(kSpinning));
  std::vector<fs::path> dumps;
  for (int waited = 0; waited < 100 && dumps.empty(); ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (const fs::path& dump : freeze_dumps(folder)) {
      if (json_file_value(dump, "r[\"wedge_kind_name\"]") == "\"hard_freeze\"") dumps.push_back(dump);
    }
  }
  const Stopped stopped = run.stop(1, {});
  EXPECT_EQ(stopped.exit_code, 0) << stopped.output;
  ASSERT_EQ(dumps.size(), 1u) << stopped.output;
  EXPECT_EQ(json_file_value(dumps[0], "any(\"symbol\" in f and \"varnlode\" in f.get(\"module\", \"\") "
                                      "for f in r[\"main_stack\"])"),
            "true")
      << json_file_value(dumps[0], "r[\"main_stack\"]");
  EXPECT_EQ(json_file_value(folder / "psx_freeze_heartbeat.json", "r[\"automatic_freeze_dumps\"] >= 1"), "true");
  EXPECT_EQ(read_last_run_report(folder / "psx_last_run_report.json").reason, "atexit");
}

// A run killed while it wrote the card left its temporary beside it: the
// next start removes it and keeps the previous whole card.
TEST(StopSignals, TheNextStartRemovesACardTemporaryOfAKilledRun) {
  const fs::path cards = fs::absolute("cards_leftover");
  fs::remove_all(cards);
  {
    StoppedRun first(varnlode_args(cards, false));
    ASSERT_TRUE(first.wait_for("stuck: card file written"));
    ASSERT_EQ(first.stop(1, {}).exit_code, 0);
  }
  const std::string card = file_text(cards / "card1.mcd");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    std::ofstream((cards / ("card1.mcd.tmp" + std::to_string(getpid()) + "_0")).string(), std::ios::binary)
        << std::string(128 * 1024, 'h');
    (void)!write(ready[1], "1", 1);
    pause();
    _exit(0);
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  close(ready[1]);
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  const fs::path leftover = cards / ("card1.mcd.tmp" + std::to_string(writer) + "_0");
  ASSERT_TRUE(fs::exists(leftover));

  StoppedRun second(varnlode_args(cards, false));
  ASSERT_TRUE(second.wait_for("stuck: start"));
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_EQ(file_text(cards / "card1.mcd"), card);
  EXPECT_EQ(second.stop(1, {}).exit_code, 0);
}

std::vector<std::string> runner_args(const std::string& name, const std::string& more) {
  std::vector<std::string> argv = {VARNLODE_HEADLESS_RUNNER, "--disc", VARNLODE_STUCK_DISC, "--frames", "100000",
                                   "--png", name + ".png", "--vram", name + "_vram.png", "--tty", name + ".txt"};
  if (!more.empty()) argv.insert(argv.end(), {"--timeout", more});
  return argv;
}

void expect_outputs(const std::string& name, const char* tty_line = kSpinning) {
  EXPECT_EQ(file_text(name + ".png").substr(1, 3), "PNG");
  EXPECT_EQ(file_text(name + "_vram.png").substr(1, 3), "PNG");
  EXPECT_NE(file_text(name + ".txt").find(tty_line), std::string::npos);
}

TEST(StopSignals, TheHeadlessRunnerWritesItsOutputsWhenStopped) {
  for (const char* name : {"stopped", "stopped_interp"}) {
    SCOPED_TRACE(name);
    for (const char* suffix : {".png", "_vram.png", ".txt"}) fs::remove(std::string(name) + suffix);
    std::vector<std::string> argv = runner_args(name, "");
    if (std::string(name) == "stopped_interp") argv.emplace_back("--interp");
    StoppedRun run(argv);
    // The runner keeps the TTY for its file, so nothing shows the hang:
    // wait past the boot even on a loaded machine under the sanitizers.
    std::this_thread::sleep_for(std::chrono::milliseconds(4000));
    const Stopped stopped = run.stop(1, {});
    EXPECT_EQ(stopped.exit_code, 0) << stopped.output;
    EXPECT_LT(stopped.seconds_to_exit, 1.0) << stopped.output;
    EXPECT_NE(stopped.output.find("headless_runner: stop requested by signal 15 after "), std::string::npos)
        << stopped.output;
    expect_outputs(name);
  }
}

TEST(StopSignals, TheRunnersTimeoutEndsTheRunWithItsOutputsWritten) {
  const std::string name = "timed_out";
  for (const char* suffix : {".png", "_vram.png", ".txt"}) fs::remove(name + suffix);
  StoppedRun run(runner_args(name, "2"));
  const Stopped stopped = run.finish(Clock::now());
  EXPECT_EQ(stopped.exit_code, 1) << stopped.output;
  EXPECT_GT(stopped.seconds_to_exit, 1.9) << stopped.output;
  EXPECT_LT(stopped.seconds_to_exit, 4.0) << stopped.output;
  EXPECT_NE(stopped.output.find("headless_runner: --timeout 2 s passed after "), std::string::npos) << stopped.output;
  // Two seconds may end a slow boot before the hang: the TTY written is
  // what the guest printed by then.
  expect_outputs(name, "stuck: start");
}

}  // namespace
