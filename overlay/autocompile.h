// Autocompile: the external overlay compiler run as a child process while the
// game runs. The schedule decides when a run starts; the pipeline starts the
// child from an argument vector in a process group of its own, reads its
// output on a reader thread, loads every library it announces on a loader
// thread, registers one per frame on the emulation thread, and after the run
// judges it, backs off after failures and degrades after three in a row.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct OverlayPublication;

// What the pipeline needs of the shard cache: filled by the start-up, neutral
// (everything refused) until then; tests pass their own.
struct OverlayAutocompileOps {
  // Loader thread: the library announced at path, loaded, or null.
  OverlayPublication* (*publication_load)(const char* path);
  // Emulation thread: candidates registered; always consumes the publication.
  int32_t (*publication_register)(OverlayPublication* publication);
  void (*publication_discard)(OverlayPublication* publication);
  void (*cache_rescan)();
  // Registered candidates, for the futile-run check.
  int32_t (*registered_count)();
  // Host milliseconds of the backoff and the schedule's windows.
  uint64_t (*now_ms)();
};

// Everything the start-up hands the pipeline in one call.
struct OverlayAutocompileSetup {
  // The configured command, split into words (double quotes group), or empty
  // when `argv` holds the default command.
  std::string command;
  std::vector<std::string> argv;
  std::string working_dir;  // empty: the program's current folder
  std::string cache_dir;    // PSX_OVERLAY_CACHE_DIR of the child
  std::string captures;     // PSX_OVERLAY_CAPTURES of the child
  OverlayAutocompileOps ops;
};

// The start-up's one entry: stores the command (refused over 8191
// characters), checks its program and paths, records the child's environment
// and arms the schedule when a command was stored. 1 when autocompile is
// configured.
int32_t overlay_autocompile_start(const OverlayAutocompileSetup& setup);
// Its two halves. The setup stores the command, its text or, when the text
// is empty, the default command's words, and the folder the child starts in
// (null or empty: the program's current folder), then checks its program and
// paths; 1 when a command was stored. The environment paths are what the
// child gets as PSX_OVERLAY_CACHE_DIR and PSX_OVERLAY_CAPTURES (null: none).
int32_t overlay_autocompile_setup(const std::string& command, const std::vector<std::string>& default_argv,
                                  const char* working_dir);
void overlay_autocompile_set_env_paths(const char* cache_dir, const char* captures);

// ---- Command -----------------------------------------------------------------

constexpr size_t kOverlayCommandMaxChars = 8191;

// Words of a configured command: split at spaces and tabs, a double quote
// opens and closes a group in which spaces stay.
std::vector<std::string> overlay_command_split(const std::string& command);
// Characters of an argument vector as one command text (words and one space
// between each).
size_t overlay_command_length(const std::vector<std::string>& argv);

// Where the toolchain lies and what the default command passes.
struct OverlayToolchain {
  std::string folder;         // <program folder>/overlay_toolchain
  std::string program_dir;
  std::string captures;       // the capture file
  std::string game_toml;      // the --game value as typed, or empty
  std::string compiler_path;  // compiler.txt's compiler, or empty
  bool cps = false;
};
// The default command as an argument vector: the driver with the options in
// their fixed order, each path one argument however it is spelt.
std::vector<std::string> overlay_autocompile_build_command(const OverlayToolchain& toolchain, const char* compiler);

// The five variables the child gets beside the program's environment.
std::vector<std::string> overlay_autocompile_child_environment(const std::string& cache_dir,
                                                               const std::string& captures);

// ---- Output lines ------------------------------------------------------------

constexpr size_t kOverlayLineMaxChars = 1023;
constexpr size_t kOverlayPublishPathMaxChars = 767;

// 1 when `line` is "PSX_SHARD_RESULT ok=%u failed=%u skipped=%u" followed only
// by spaces, tabs, carriage returns and name=digits fields; the counts out.
int32_t overlay_compile_parse_result(const char* line, size_t length, uint32_t* ok, uint32_t* failed,
                                     uint32_t* skipped);

// What the reader makes of the child's output, chunk by chunk.
class OverlayCompileLineParser {
 public:
  struct Sink {
    virtual void result(uint32_t ok, uint32_t failed, uint32_t skipped) = 0;
    virtual void published(const std::string& path) = 0;
    virtual void malformed() = 0;
    virtual ~Sink() = default;
  };
  explicit OverlayCompileLineParser(Sink& sink) : sink_(sink) {}
  void feed(const char* bytes, size_t length);
  // The output ended: an unfinished or overflowed last line is malformed.
  void finish();
  // Forgets a partial line (a new run starts).
  void reset() {
    length_ = 0;
    overflow_ = false;
  }

 private:
  void end_line();
  Sink& sink_;
  char line_[kOverlayLineMaxChars + 1] = {};
  size_t length_ = 0;
  bool overflow_ = false;
};

// ---- Publication paths -------------------------------------------------------

// 1 when `path` (canonical) lies below `root` (canonical, trailing '/'
// ignored) followed by '/', compared exactly, and its file name is a shard
// name ("RRRRRRRR_NNNNNNNN.so" or "RRRRRRRR_NNNNNNNN_MMMMMMMM.so").
int32_t overlay_publication_path_under_root(const std::string& root, const std::string& path);
// Opens a published library for loading: the path made canonical
// (`realpath`) must pass overlay_publication_path_under_root, the file is
// opened with O_NOFOLLOW, and the open descriptor's own path must pass again,
// so the file checked is the file loaded (through "/proc/self/fd/N"). The
// descriptor, or -1; its path in `final_path`.
int overlay_publication_open(const std::string& canonical_root, const char* path, std::string& final_path);

// ---- Backoff -----------------------------------------------------------------

// Milliseconds until the next run after `consecutive` failures in a row:
// 1 s doubling per failure, at most 300 s.
uint64_t overlay_autocompile_retry_delay_ms(uint32_t consecutive);

// ---- Backend operations and status --------------------------------------------

struct OverlayCompileBackend {
  const char* name;
  int32_t (*configured)();
  int32_t (*launch)();
  int32_t (*busy)();
  void (*poll)();
};
const OverlayCompileBackend* overlay_autocompile_backend();

int32_t overlay_autocompile_configured();
int32_t overlay_autocompile_launch();
int32_t overlay_autocompile_busy();
void overlay_autocompile_poll();
// Ends the child's process group and the run's threads; never waits without
// bound on the child's output.
void overlay_autocompile_shutdown();
void overlay_autocompile_set_enabled(int32_t enabled);
void overlay_autocompile_note_failure();
void overlay_autocompile_degrade(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* overlay_autocompile_degraded_reason();
int32_t overlay_autocompile_status_json(char* buffer, size_t size);
void overlay_json_escape(char* out, size_t out_size, const char* text, size_t length);

// Backend codes: 1 gcc, 2 auto, 3 tcc, 4 auto-no-gcc.
int32_t overlay_backend_resolve(const char* setting, int32_t gcc_available);
const char* overlay_backend_name(int32_t code);
int32_t overlay_backend_effective();

// ---- Schedule ----------------------------------------------------------------

// Once per frame on the emulation thread, before the backend's poll: the
// autocapture check and the launch of a written capture. `frame` is the
// shell's host frame counter.
void overlay_capture_pump(uint64_t frame);
// 1 when a full-RAM capture writer was started.
int32_t overlay_autocapture_start();
// Shutdown: waits for a running writer and drops the job.
void overlay_autocapture_abandon();
// 0 none, 1 write-join, 2 write-retry, 3 provider-pending, 4 disabled,
// 5 write-busy, 6 interval.
int32_t overlay_autocapture_skip_reason();
// The autocompile-configured flag, the launches the schedule made, and the
// growth of the dirty dispatches at the last check.
void overlay_autocompile_counters(int32_t* configured, uint32_t* triggers, uint64_t* dispatch_pressure);
// Growth of the dirty instructions at the last check.
uint64_t overlay_autocapture_insn_pressure();

// A capture written and waiting for its compile run.
void overlay_autocompile_queue(uint64_t digest, uint64_t frame);
// 1 while a written capture waits for its launch.
int32_t overlay_autocompile_pending();
// The launch decision of the frame.
void overlay_autocompile_tick(uint64_t frame);
void overlay_autocompile_backoff(uint32_t* multiplier, uint32_t* futile_skips);
// Frame and host time before which no new autocapture starts.
void overlay_autocompile_next_window(uint64_t* frame, uint64_t* ms);
void overlay_autocompile_set_next_window(uint64_t frame, uint64_t ms);

// ---- Counters for tests and reports ------------------------------------------

struct OverlayAutocompilePipelineCounters {
  uint32_t runs, fails, consecutive_fails, rescans;
  int32_t last_exit;
  uint64_t retry_not_before_ms;
  uint32_t shard_ok, shard_fail, shard_skipped, shard_fail_total;
  int32_t result_seen;
  uint32_t malformed, dropped, publish_fail, prepare_count, prepare_fail;
  int32_t state;  // 0 idle, 1 running, 2 done
};
OverlayAutocompilePipelineCounters overlay_autocompile_pipeline_counters();
