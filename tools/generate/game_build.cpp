/*
 * Runs cmake twice as a child process, first to configure and then to build, and reports failure
 * with a short excerpt of the captured output. During the build the calling thread drains the
 * child's output and turns status lines into counters, while a second thread prints those counters
 * at intervals. The counters are atomics; a mutex and condition variable serve just to stop the
 * printing thread, which is joined before the result is judged.
 */
#include "tools/generate/game_build.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/platform.h"
#include "platform/print.h"

namespace {

constexpr auto kProgressEvery = std::chrono::seconds(3);
constexpr size_t kErrorLines = 12;

// Written by the thread reading the child's output, read by the reporter. Relaxed order is enough
// because the numbers are for display and nothing else depends on them.
struct Progress {
  std::atomic<unsigned> step{0}, steps{0}, units{0};
};

// One ninja status line: "[12/345] Building CXX object ...".
void note_line(const std::string& line, const std::string& unit_marker, Progress& progress) {
  unsigned done = 0, total = 0;
  // Compiler messages and other text without a leading "[n/m" are skipped here.
  if (std::sscanf(line.c_str(), "[%u/%u]", &done, &total) != 2) return;
  progress.step.store(done, std::memory_order_relaxed);
  progress.steps.store(total, std::memory_order_relaxed);
  // Counts units as ninja announces them, so on a rebuild the units already up to date are not
  // included.
  if (line.find("Building CXX object") != std::string::npos && line.find(unit_marker) != std::string::npos)
    progress.units.fetch_add(1, std::memory_order_relaxed);
}

// The first lines of a failed step: from ninja's FAILED line, else the end.
std::string first_failure_lines(const std::string& output) {
  size_t from = output.find("FAILED: ");
  if (from == std::string::npos) from = output.find("CMake Error");
  // With 5000 bytes of output this starts after the last newline at or before byte 3000, so the
  // excerpt opens on a whole line. If there is no such newline, npos + 1 wraps to 0 and the
  // excerpt starts at the beginning.
  if (from == std::string::npos) from = output.size() > 2000 ? output.rfind('\n', output.size() - 2000) + 1 : 0;
  std::istringstream lines(output.substr(from));
  std::string out;
  size_t count = 0;
  for (std::string line; count < kErrorLines && std::getline(lines, line); ++count) out += "  " + line + "\n";
  return out;
}

// Runs a child with its output captured; its exit code, -1 when it could not run.
int run_captured(const std::vector<std::string>& argv, std::string& output, const std::string& unit_marker,
                 Progress* progress) {
  ProcessSpawnOptions options;
  options.argv = argv;
  options.capture_output = true;
  VarnlodeV4::ChildProcess child;
  std::string error;
  if (!platform_process_spawn(options, child, error)) {
    // The spawn error takes the place of the output, so the caller's excerpt shows why nothing
    // ran.
    output = error;
    return -1;
  }
  // A chunk can end in the middle of a line; the tail waits here until its newline arrives.
  std::string pending;
  char chunk[4096];
  // Output is read to its end before waiting on the child, which could otherwise block on a full
  // pipe and never exit.
  for (long n; (n = platform_process_read_output(child, chunk, sizeof chunk)) > 0;) {
    output.append(chunk, size_t(n));
    pending.append(chunk, size_t(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      if (progress) note_line(pending.substr(0, end), unit_marker, *progress);
    }
  }
  int exit_code = -1;
  if (platform_process_wait(child, -1, &exit_code) != ProcessWaitResult::exited) return -1;
  return exit_code;
}

}  // namespace

bool generate_build(const GameBuildRequest& r, std::string& error) {
  std::vector<std::string> configure = {"cmake", "-S", r.source_dir.string(), "-B", r.build_dir.string(), "-G",
                                        "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DVARNLODE_TESTS=OFF",
                                        "-DVARNLODE_BENCH=OFF", "-DVARNLODE_GAME_MODULE_DIR=" + r.module_dir.string(),
                                        "-DVARNLODE_GAME_MODULE_NAME=" + r.module_name};
  // The caller's options go last because cmake lets a later -D override an earlier one of the same
  // name.
  configure.insert(configure.end(), r.cmake_options.begin(), r.cmake_options.end());
  platform_print_stdout("generate: configuring %s\n", r.build_dir.string().c_str());
  std::string output;
  if (run_captured(configure, output, {}, nullptr) != 0) {
    error = fmt::format("{}: cmake could not configure the build:\n{}", r.build_dir.string(), first_failure_lines(output));
    return false;
  }

  Progress progress;
  std::mutex lock;
  std::condition_variable wake;
  bool finished = false;
  // A line every few seconds, also while one long unit compiles.
  std::thread reporter([&] {
    std::unique_lock<std::mutex> held(lock);
    // wait_for gives the lock up while it sleeps and returns the predicate: false after three
    // seconds without a finish, which prints a line, true once the build is over.
    while (!wake.wait_for(held, kProgressEvery, [&] { return finished; })) {
      platform_print_stdout("generate: compiling: step %u of %u, game module units %u of %u\n",
                            progress.step.load(std::memory_order_relaxed),
                            progress.steps.load(std::memory_order_relaxed),
                            progress.units.load(std::memory_order_relaxed), r.module_units);
    }
  });
  // run_captured appends, so the configure output has to go or it would show up in a build
  // failure's excerpt.
  output.clear();
  const int built = run_captured({"cmake", "--build", r.build_dir.string(), "-j", std::to_string(r.jobs), "--target",
                                  "varnlode", "headless_runner"},
                                 output, r.module_name + "_unit_", &progress);
  {
    // Setting the flag under the lock keeps the change from slipping between the reporter's check
    // and its sleep, which would delay the exit by a whole interval.
    std::lock_guard<std::mutex> held(lock);
    finished = true;
  }
  wake.notify_all();
  // The reporter uses locals of this function by reference and must end before any return below.
  reporter.join();
  if (built != 0) {
    error = fmt::format("{}: the build failed; its first lines:\n{}", r.build_dir.string(), first_failure_lines(output));
    return false;
  }
  platform_print_stdout("generate: compiled %u game module units of %u\n",
                        progress.units.load(std::memory_order_relaxed), r.module_units);
  return true;
}
