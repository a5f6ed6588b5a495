// The compile pipeline: one child run at a time, its output read on a reader
// thread, its publications loaded on a loader thread and handed to the
// emulation thread one at a time, the run judged when both threads are done.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "overlay/autocompile.h"
#include "overlay/autocompile_state.h"
#include "platform/platform.h"
#include "platform/print.h"

namespace {

// Runs an external compile command in the background and feeds the libraries it publishes into the
// program. overlay_autocompile_launch spawns the child and starts two threads: the reader parses
// output into run counters and publish_queue, and the loader loads one request at a time into
// ready_queue. overlay_autocompile_poll registers what is ready and, once state has gone from 1
// (running) to 2 (loader finished), joins the threads, judges the run and returns state to 0.
// Queues and counters are shared under lock and signalled through wake. Set-up must come before
// launch, and a failed run delays the next one.
constexpr size_t kTailBytes = 8192;
constexpr size_t kReasonBytes = 600;
constexpr int kReadWaitMs = 100;
// After the child ended, output that stays silent this long is over even when
// a stray descendant still holds the pipe open.
constexpr int kStrayDrainMs = 1000;

uint64_t monotonic_ms() { return platform_monotonic_ns() / 1'000'000; }

// These answer for operations the caller leaves out: no library loads, and a registration returns
// 0, which overlay_autocompile_poll counts as a failure.
OverlayPublication* refuse_load(const char*) { return nullptr; }
int32_t refuse_register(OverlayPublication*) { return 0; }
void discard_nothing(OverlayPublication*) {}
void rescan_nothing() {}
int32_t no_candidates() { return 0; }

// Until the start-up says otherwise every publication is refused.
constexpr OverlayAutocompileOps kNeutralOps = {refuse_load,    refuse_register, discard_nothing,
                                               rescan_nothing, no_candidates,   monotonic_ms};

}  // namespace

// The first caller builds the pipeline, and C++ makes other threads wait until it is complete.
OverlayAutocompilePipeline& overlay_autocompile_pipeline() {
  // Never destroyed: its threads may still run while the program exits.
  static OverlayAutocompilePipeline* pipeline = new OverlayAutocompilePipeline;
  return *pipeline;
}

OverlayAutocompilePipeline::OverlayAutocompilePipeline()
    : ops(kNeutralOps), parser(*this) {}

// Called with lock held, by the parser or by overlay_autocompile_note_result, so it must not take
// lock itself. A later result line replaces the earlier counts and does not add to them.
void OverlayAutocompilePipeline::result(uint32_t ok, uint32_t failed, uint32_t skipped) {
  run.ok = ok;
  run.failed = failed;
  run.skipped = skipped;
  run.result_seen = true;
}

void OverlayAutocompilePipeline::published(const std::string& path) {
  try {
    publish_queue.push_back({path, nullptr});
  } catch (const std::bad_alloc&) {
    // The run goes on without this library, but a non-zero count here makes
    // overlay_autocompile_poll judge it failed.
    ++run.dropped;
    return;
  }
  wake.notify_one();
}

void OverlayAutocompilePipeline::malformed() { ++run.malformed; }

void OverlayAutocompilePipeline::append_tail(const char* bytes, size_t length) {
  tail.append(bytes, length);
  // The oldest bytes go: 8000 held plus a chunk of 1024 makes 9024, so 832 are erased. The end
  // matters because overlay_autocompile_note_result looks there for the last result line.
  if (tail.size() > kTailBytes) tail.erase(0, tail.size() - kTailBytes);
}

// ---- Failure, backoff and the degraded state -----------------------------------

void overlay_autocompile_degrade(const char* format, ...) {
  OverlayAutocompilePipeline& p = overlay_autocompile_pipeline();
  std::lock_guard<std::mutex> hold(p.lock);
  // The first reason wins, so a missing path found at set-up is not overwritten by the failed runs
  // it leads to.
  if (!p.degraded_reason.empty()) return;
  char text[kReasonBytes];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  p.degraded_reason = text;
}

// Null means not degraded. The text can be used after lock is released because
// overlay_autocompile_degrade fills it once and the pipeline is never destroyed.
const char* overlay_autocompile_degraded_reason() {
  OverlayAutocompilePipeline& p = overlay_autocompile_pipeline();
  std::lock_guard<std::mutex> hold(p.lock);
  return p.degraded_reason.empty() ? nullptr : p.degraded_reason.c_str();
}

// Counts a failed run, sets the earliest time for the next one and, at the third failure in a row,
// records the degraded state and prints a warning. lock is taken in separate stretches because
// overlay_autocompile_degrade takes it too and the mutex is not recursive.
void overlay_autocompile_note_failure() {
  OverlayAutocompilePipeline& p = overlay_autocompile_pipeline();
  uint32_t consecutive;
  {
    std::lock_guard<std::mutex> hold(p.lock);
    ++p.fails;
    // Stops at 31, which bounds the input to the delay calculation; fails keeps the full count.
    if (p.consecutive_fails <= 30) ++p.consecutive_fails;
    p.retry_not_before_ms = p.ops.now_ms() + overlay_autocompile_retry_delay_ms(p.consecutive_fails);
    consecutive = p.consecutive_fails;
  }
  // A success resets consecutive_fails but not warned, so a second streak prints nothing.
  if (consecutive < 3 || p.warned) return;
  p.warned = true;
  const int32_t last_exit = p.last_exit.load(std::memory_order_relaxed);
  overlay_autocompile_degrade(
      "overlay autocompile failed %u consecutive runs (last exit %d); nothing is being compiled to native code, so "
      "overlay execution stays in the interpreter. Check [runtime] overlay_autocompile_cmd in game.toml: every path "
      "in it must resolve from the process working directory.",
      consecutive, last_exit);
  std::string output;
  {
    std::lock_guard<std::mutex> hold(p.lock);
    output = p.tail.size() > 8191 ? p.tail.substr(p.tail.size() - 8191) : p.tail;
  }
  if (output.empty()) output = "    (no output captured)\n";
  platform_print_stdout(
      "varnlode: WARNING: overlay autocompile has failed %u consecutive runs (last exit %d).\n"
      "  Nothing is being compiled to native code, so overlay execution stays in the interpreter and\n"
      "  frame times will be far worse than this build is capable of.\n"
      "  Check [runtime] overlay_autocompile_cmd in game.toml: every path in it must resolve from the\n"
      "  process working directory, and the recompiler and the overlay_compile driver it names must exist.\n"
      "  Last compiler output:\n%s%s",
      consecutive, last_exit, output.c_str(), output.back() == '\n' ? "" : "\n");
}

// ---- Set-up ------------------------------------------------------------------------

namespace {

bool is_program_file(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// The command's program: a path as given, or a name looked for along PATH.
std::string resolve_program(const std::string& word) {
  // A word with a slash skips PATH, as in a shell. An empty result means that no program was
  // found.
  if (word.find('/') != std::string::npos) return is_program_file(word) ? word : std::string();
  const char* path = platform_env_text("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    // A shell would take an empty PATH entry as the current folder; here it is skipped.
    if (folder.empty()) continue;
    const std::string candidate = std::string(folder) + "/" + word;
    if (is_program_file(candidate)) return candidate;
  }
  return {};
}

// The value of `option` in the argument vector: the next word, or the text
// after "=" in the same word.
std::string option_value(const std::vector<std::string>& argv, const std::string& option) {
  // The first match decides. Both "--recompiler x" and "--recompiler=x" give x; an option that is
  // the last word gives empty text, just like an absent one.
  for (size_t i = 0; i < argv.size(); ++i) {
    if (argv[i] == option) return i + 1 < argv.size() ? argv[i + 1] : std::string();
    if (argv[i].starts_with(option + "=")) return argv[i].substr(option.size() + 1);
  }
  return {};
}

void check_path_option(const std::vector<std::string>& argv, const std::string& option, const std::string& cwd) {
  const std::string value = option_value(argv, option);
  if (value.empty()) return;
  // The child runs in cwd, so a relative value is resolved there: tools/r with cwd /g gives
  // /g/tools/r. A missing path is reported but does not stop set-up.
  const std::string resolved = value[0] == '/' || cwd.empty() ? value : cwd + "/" + value;
  std::error_code ec;
  if (std::filesystem::exists(resolved, ec)) return;
  overlay_autocompile_degrade(
      "overlay autocompile cannot start: %s \"%s\" does not exist (resolved to \"%s\"). Every compile will fail and "
      "overlay execution will stay in the interpreter. Fix the path in [runtime] overlay_autocompile_cmd, or build "
      "the recompiler where it points.",
      option.c_str(), value.c_str(), resolved.c_str());
  platform_print_stdout(
      "varnlode: WARNING: overlay autocompile %s \"%s\" does not exist (resolved to \"%s\").\n"
      "  Every overlay compile will fail and execution will stay in the interpreter.\n"
      "  Query the debug server's autocompile_status (\"degraded_reason\") to see this without a console.\n",
      option.c_str(), value.c_str(), resolved.c_str());
}

}  // namespace

int32_t overlay_autocompile_start(const OverlayAutocompileSetup& setup) {
  OverlayAutocompilePipeline& p = overlay_autocompile_pipeline();
  // What the caller leaves out stays refused.
  const OverlayAutocompileOps& neutral = kNeutralOps;
  // Copied whole, then each gap is filled, because launch, poll and the loader call these without
  // testing for null. This must be done before set-up turns compiling on.
  p.ops = setup.ops;
  if (!p.ops.publication_load) p.ops.publication_load = neutral.publication_load;
  if (!p.ops.publication_register) p.ops.publication_register = neutral.publication_register;
  if (!p.ops.publication_discard) p.ops.publication_discard = neutral.publication_discard;
  if (!p.ops.cache_rescan) p.ops.cache_rescan = neutral.cache_rescan;
  if (!p.ops.registered_count) p.ops.registered_count = neutral.registered_count;
  if (!p.ops.now_ms) p.ops.now_ms = neutral.now_ms;
  overlay_autocompile_set_env_paths(setup.cache_dir.c_str(), setup.captures.c_str());
  return overlay_autocompile_setup(setup.command, setup.argv, setup.working_dir.c_str());
}

void overlay_autocompile_set_env_paths(const char* cache_dir, const char* captures) {
  OverlayAutocompilePipeline& p = overlay_autocompile_pipeline();
  // Null becomes empty text, and longer paths are cut to 511 characters.
  p.cache_dir = std::string(cache_dir ? cache_dir : "").substr(0, 511);
  p.captures = std::string(captures ? captures : "").substr(0, 511);
}

// Picks the command line, checks it and turns compiling on. A command text takes the place of
// default_argv. Returns 1 when launches may be tried, 0 when there is nothing to run. A program or
// path that is not found still gives 1: its runs fail and go through the usual backoff.
int32_t overlay_autocompile_setup(const std::string& command, const std::vector<std::string>& default_argv,
                                  const char* working_dir) {
  OverlayAutocompilePipeline& p = overlay_autocompile_pipeline();
  p.working_dir = std::string(working_dir ? working_dir : "").substr(0, 511);
  std::vector<std::string> argv = command.empty() ? default_argv : overlay_command_split(command);
  const size_t length = command.empty() ? overlay_command_length(argv) : command.size();
  // Cleared before the checks, so a refused command also removes the one set earlier. Launch takes
  // an empty argv as not configured.
  p.argv.clear();
  if (length > kOverlayCommandMaxChars) {
    platform_print_stderr(
        "varnlode: overlay autocompile command is %zu chars, over the %zu-char limit; autocompile DISABLED. "
        "Shorten the command (an @file for long --force-interior lists) instead of relying on "
        "truncation.\n",
        length, kOverlayCommandMaxChars);
    // Captures go on; every launch is refused.
    overlay_autocompile_set_enabled(1);
    return 0;
  }
  if (argv.empty()) return 0;
  p.argv = std::move(argv);
  const std::string program = resolve_program(p.argv[0]);
  if (!program.empty()) {
    platform_print_stdout("varnlode: overlay autocompile interpreter: %s\n", program.c_str());
  } else {
    overlay_autocompile_degrade(
        "overlay autocompile interpreter \"%s\" does not resolve on PATH; every compile run will fail and overlay "
        "execution will stay in the interpreter.",
        p.argv[0].c_str());
    platform_print_stdout(
        "varnlode: overlay autocompile interpreter '%s' does not resolve on PATH — every compile run will "
        "fail.\n",
        p.argv[0].c_str());
  }
  check_path_option(p.argv, "--recompiler", p.working_dir);
  check_path_option(p.argv, "--runtime-include", p.working_dir);
  overlay_autocompile_set_enabled(1);
  return 1;
}

int32_t overlay_autocompile_configured() { return overlay_autocompile_pipeline().argv.empty() ? 0 : 1; }

// State 2 counts as busy too: the loader is done, but overlay_autocompile_poll has not yet judged
// the run.
int32_t overlay_autocompile_busy() {
  return overlay_autocompile_pipeline().state.load(std::memory_order_relaxed) != 0 ? 1 : 0;
}

// ---- The run's threads -----------------------------------------------------------

namespace {

// Registered with atexit at the first started run, so a program exit without
// overlay_autocompile_shutdown does not leave the compiler running.
void kill_child_at_exit() {
  OverlayAutocompilePipeline& p = overlay_autocompile_pipeline();
  if (p.child.started()) platform_process_kill_group(p.child);
}

// Moves the child's output into the parser and the tail, then collects the exit code. Setting
// process_done is its last act and allows the loader to finish. Each read waits 100 ms at most so
// that stop is noticed.
void reader_thread() {
  OverlayAutocompilePipeline& p = overlay_autocompile_pipeline();
  platform_thread_set_name("overlay-compile-read");
  char chunk[1024];
  int silent_ms = 0;
  for (;;) {
    const long n = platform_process_read_output_for(p.child, chunk, sizeof chunk, kReadWaitMs);
    if (n == -2) {
      if (p.stop.load(std::memory_order_relaxed)) break;
      int ignored;
      // && skips the addition while the child is alive, so a quiet compiler is not cut off. After
      // its exit, ten silent waits of 100 ms reach kStrayDrainMs, and any output starts the sum
      // again.
      if (platform_process_wait(p.child, 0, &ignored) == ProcessWaitResult::exited &&
          (silent_ms += kReadWaitMs) >= kStrayDrainMs)
        break;
      continue;
    }
    if (n <= 0) break;
    silent_ms = 0;
    // lock covers the parser as well, because its callbacks change run and publish_queue, which
    // other threads use.
    std::lock_guard<std::mutex> hold(p.lock);
    p.parser.feed(chunk, size_t(n));
    p.append_tail(chunk, size_t(n));
  }
  int exit_code = -1;
  for (;;) {
    const ProcessWaitResult r = platform_process_wait(p.child, kReadWaitMs, &exit_code);
    if (r == ProcessWaitResult::exited) break;
    if (r == ProcessWaitResult::failed) {
      exit_code = -1;
      break;
    }
    // Tested each round, so stop also ends a child that has closed its output but keeps running.
    if (p.stop.load(std::memory_order_relaxed)) platform_process_kill_group(p.child);
  }
  std::lock_guard<std::mutex> hold(p.lock);
  // Must come before process_done is set: whatever the end of the output still reports has to be
  // queued before the loader may find the queue empty and leave.
  p.parser.finish();
  p.last_exit.exchange(exit_code, std::memory_order_relaxed);
  p.process_done = true;
  p.wake.notify_all();
}

// Loads published libraries away from the emulation thread. The waits also wake for stop, and a
// stop returns without moving state to 2; abandon_launch and overlay_autocompile_shutdown set it
// to 0 themselves.
void loader_thread() {
  OverlayAutocompilePipeline& p = overlay_autocompile_pipeline();
  platform_thread_set_name("overlay-compile-load");
  std::unique_lock<std::mutex> hold(p.lock);
  for (;;) {
    p.wake.wait(hold, [&] { return p.stop.load(std::memory_order_relaxed) || !p.publish_queue.empty() || p.process_done; });
    if (p.stop.load(std::memory_order_relaxed)) return;
    if (p.publish_queue.empty()) break;  // the process is done and nothing is left
    // One library is handed over at a time.
    p.wake.wait(hold, [&] {
      return p.stop.load(std::memory_order_relaxed) || (p.registrations == 0 && p.ready_queue.empty());
    });
    if (p.stop.load(std::memory_order_relaxed)) return;
    OverlayPublishRequest request = std::move(p.publish_queue.front());
    p.publish_queue.pop_front();
    // Raised before lock is dropped, so that a request in neither queue still shows as work under
    // way to the drain and to overlay_autocompile_poll.
    ++p.loads_in_flight;
    // The load and its pauses run unlocked; otherwise they would stall the reader and
    // overlay_autocompile_poll.
    hold.unlock();
    const uint64_t started = platform_monotonic_ns();
    OverlayPublication* loaded = nullptr;
    uint32_t retries = 0;
    // Three attempts with 100 ms between them: a library that fails each time adds 2 retries and 1
    // to prepare_fail.
    for (int attempt = 0; attempt < 3 && !loaded; ++attempt) {
      loaded = p.ops.publication_load(request.path.c_str());
      if (loaded || attempt == 2) break;
      ++retries;
      if (p.stop.load(std::memory_order_relaxed)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const uint64_t us = (platform_monotonic_ns() - started) / 1000;
    hold.lock();
    --p.loads_in_flight;
    ++p.run.prepare_count;
    p.run.prepare_retry += retries;
    p.run.prepare_total_us += us;
    p.run.prepare_last_us = us;
    if (us > p.run.prepare_max_us) p.run.prepare_max_us = us;
    if (!loaded) {
      ++p.run.prepare_fail;
      ++p.run.prepare_giveup;
      // This is the counter that overlay_autocompile_poll judges by. The loader itself carries on
      // with the next request.
      ++p.run.publish_fail;
      continue;
    }
    p.wake.wait(hold, [&] { return p.stop.load(std::memory_order_relaxed) || p.ready_count == 0; });
    if (p.stop.load(std::memory_order_relaxed)) {
      hold.unlock();
      // The library is in neither queue at this point, so the drain would not find it and it has
      // to be discarded here.
      p.ops.publication_discard(loaded);
      return;
    }
    request.loaded = loaded;
    p.ready_queue.push_back(std::move(request));
    p.ready_count = 1;
    if (p.ready_count > p.ready_highwater) p.ready_highwater = p.ready_count;
  }
  int32_t running = 1;
  // Tells overlay_autocompile_poll that no more libraries will come. The exchange succeeds only
  // from 1, so another value is left alone.
  p.state.compare_exchange_strong(running, 2, std::memory_order_relaxed);
}

// Call without lock, since both threads need it to finish. joinable covers a thread that did not
// start.
void join_threads(OverlayAutocompilePipeline& p) {
  if (p.loader.joinable()) p.loader.join();
  if (p.reader.joinable()) p.reader.join();
}

// Ends a run whose threads could not all start.
void abandon_launch(OverlayAutocompilePipeline& p) {
  {
    std::lock_guard<std::mutex> hold(p.lock);
    // Set under lock so that a loader that has tested its condition but not yet gone to sleep
    // cannot miss the wake-up.
    p.stop.store(true, std::memory_order_relaxed);
    p.wake.notify_all();
  }
  platform_process_kill_group(p.child);
  join_threads(p);
  p.child = VarnlodeV4::ChildProcess();
  p.state.store(0, std::memory_order_relaxed);
  overlay_autocompile_note_failure();
}

// Empties both queues, discarding the libraries already loaded; refused (0)
// while a load or a registration is under way.
int32_t overlay_autocompile_drain(OverlayAutocompilePipeline& p) {
  std::deque<OverlayPublishRequest> stale;
  {
    std::lock_guard<std::mutex> hold(p.lock);
    if (p.loads_in_flight || p.registrations) return 0;
    stale.swap(p.publish_queue);
    for (OverlayPublishRequest& r : p.ready_queue) stale.push_back(std::move(r));
    p.ready_queue.clear();
    p.ready_count = 0;
    p.wake.notify_all();
  }
  // Done after lock is released. Requests from publish_queue were not loaded yet, so
  // publication_discard receives null for them.
  for (OverlayPublishRequest& r : stale) p.ops.publication_discard(r.loaded);
  return 1;
}

// A run whose reader saw no result line: the last one in the output tail, a
// line the reader's chunks split, is taken instead. Called under `lock`.
void overlay_autocompile_note_result(OverlayAutocompilePipeline& p) {
  const size_t at = p.tail.rfind("PSX_SHARD_RESULT");
  if (at == std::string::npos) return;
  // Without a newline find returns npos, the largest value, so the minimum falls back to the end
  // of the tail or to 255 characters.
  const size_t end = std::min(p.tail.find('\n', at), std::min(p.tail.size(), at + 255));
  uint32_t ok, failed, skipped;
  if (overlay_compile_parse_result(p.tail.data() + at, end - at, &ok, &failed, &skipped)) p.result(ok, failed, skipped);
}

}  // namespace

int32_t overlay_autocompile_launch() {
  OverlayAutocompilePipeline& p = overlay_autocompile_pipeline();
  if (p.argv.empty() || p.state.load(std::memory_order_relaxed) != 0) return 0;
  // 0 means that no backoff is set. A refusal here is not counted as a failure.
  if (p.retry_not_before_ms != 0 && p.ops.now_ms() < p.retry_not_before_ms) return 0;
  if (!overlay_autocompile_drain(p)) return 0;
  {
    std::lock_guard<std::mutex> hold(p.lock);
    // state returns to 0 only after both threads have been joined, so no old thread can write to
    // the fields reset here.
    p.run = {};
    p.parser.reset();
    p.tail.clear();
    p.stop.store(false, std::memory_order_relaxed);
    p.process_done = false;
    p.last_exit.store(-1, std::memory_order_relaxed);
  }

  ProcessSpawnOptions options;
  options.argv = p.argv;
  options.working_dir = p.working_dir;
  options.capture_output = true;
  options.priority = PlatformPriority::below_normal;
  options.environment = overlay_autocompile_child_environment(p.cache_dir, p.captures);
  std::string error;
  if (!platform_process_spawn(options, p.child, error)) {
    std::lock_guard<std::mutex> hold(p.lock);
    // The spawn error takes the place of output, so the warning in
    // overlay_autocompile_note_failure can show it.
    p.append_tail(error.data(), error.size());
    p.append_tail("\n", 1);
  }
  if (!p.child.started()) {
    overlay_autocompile_note_failure();
    return 0;
  }
  static std::once_flag exit_hook;
  std::call_once(exit_hook, [] { std::atexit(kill_child_at_exit); });
  // Must be set before the loader starts. Its final exchange expects 1; if it finished while state
  // was still 0, state would then stay at 1 and the run would never be judged.
  p.state.store(1, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> hold(p.lock);
    ++p.runs;
  }
  try {
    p.loader = std::thread(loader_thread);
    p.reader = std::thread(reader_thread);
  } catch (const std::system_error&) {
    // The loader may already be running when the reader fails to start, so it has to be stopped
    // and joined as well.
    abandon_launch(p);
    return 0;
  }
  return 1;
}

// Meant for regular calls from the emulation thread. A call registers one library at most, then
// judges the run if nothing is left to do.
void overlay_autocompile_poll() {
  OverlayAutocompilePipeline& p = overlay_autocompile_pipeline();
  OverlayPublishRequest ready;
  bool have = false;
  {
    std::lock_guard<std::mutex> hold(p.lock);
    if (!p.ready_queue.empty()) {
      ready = std::move(p.ready_queue.front());
      p.ready_queue.pop_front();
      --p.ready_count;
      // Raised in the same locked stretch as the pop, so the loader does not begin another load,
      // and the drain refuses, while the registration runs unlocked.
      ++p.registrations;
      have = true;
    }
  }
  if (have) {
    const int32_t registered = p.ops.publication_register(ready.loaded);
    std::lock_guard<std::mutex> hold(p.lock);
    if (registered <= 0) ++p.run.publish_fail;
    --p.registrations;
    ++p.rescans;
    p.wake.notify_all();
  }
  {
    std::lock_guard<std::mutex> hold(p.lock);
    if (p.state.load(std::memory_order_relaxed) != 2 || !p.publish_queue.empty() || !p.ready_queue.empty() ||
        p.loads_in_flight || p.registrations)
      return;
  }
  // The loader reaches state 2 after the reader has set process_done, so these joins do not wait
  // for the child.
  join_threads(p);
  p.child = VarnlodeV4::ChildProcess();
  OverlayRunCounters run;
  {
    std::lock_guard<std::mutex> hold(p.lock);
    if (!p.run.result_seen) overlay_autocompile_note_result(p);
    if (p.run.result_seen && p.run.failed) p.shard_fail_total += p.run.failed;
    run = p.run;
  }
  p.state.store(0, std::memory_order_relaxed);
  p.ops.cache_rescan();
  {
    std::lock_guard<std::mutex> hold(p.lock);
    ++p.rescans;
  }
  // Exit code 0 is not enough: a run that reports 5 ok and 1 failed, or no result at all, is a
  // failure. Loads that were given up are covered by publish_fail.
  const bool failed = p.last_exit.load(std::memory_order_relaxed) != 0 || !run.result_seen || run.failed ||
                      run.dropped || run.publish_fail || run.malformed;
  if (failed) {
    overlay_autocompile_note_failure();
  } else {
    std::lock_guard<std::mutex> hold(p.lock);
    // One good run ends the streak and the backoff; fails and the degraded reason stay.
    p.consecutive_fails = 0;
    p.retry_not_before_ms = 0;
  }
}

// The order matters: stop wakes the loader, the kill ends the child's output for the reader, and
// p.child is replaced after the joins because the reader uses it until then. A run ended this way
// is not counted as a failure.
void overlay_autocompile_shutdown() {
  OverlayAutocompilePipeline& p = overlay_autocompile_pipeline();
  {
    std::lock_guard<std::mutex> hold(p.lock);
    p.stop.store(true, std::memory_order_relaxed);
    p.wake.notify_all();
  }
  // The whole group: the child and everything it started.
  if (p.child.started()) platform_process_kill_group(p.child);
  join_threads(p);
  p.child = VarnlodeV4::ChildProcess();
  // With both threads joined nothing is loading, so the drain is never refused.
  overlay_autocompile_drain(p);
  p.state.store(0, std::memory_order_relaxed);
}

// A snapshot under one lock. Values from run belong to the current or latest run, since launch
// resets them, while runs, fails, rescans and shard_fail_total keep adding up.
OverlayAutocompilePipelineCounters overlay_autocompile_pipeline_counters() {
  OverlayAutocompilePipeline& p = overlay_autocompile_pipeline();
  std::lock_guard<std::mutex> hold(p.lock);
  return {p.runs,
          p.fails,
          p.consecutive_fails,
          p.rescans,
          p.last_exit.load(std::memory_order_relaxed),
          p.retry_not_before_ms,
          p.run.ok,
          p.run.failed,
          p.run.skipped,
          p.shard_fail_total,
          p.run.result_seen ? 1 : 0,
          p.run.malformed,
          p.run.dropped,
          p.run.publish_fail,
          p.run.prepare_count,
          p.run.prepare_fail,
          p.state.load(std::memory_order_relaxed)};
}
