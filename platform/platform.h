// The host layer: everything the rest of the program needs from the operating
// system beyond the C++ standard library and SDL.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "platform/file_lookup.h"
#include "platform/print.h"

// ---- Clock -----------------------------------------------------------------

// Nanoseconds on the monotonic clock; only differences are meaningful.
std::uint64_t platform_monotonic_ns();

// Sleeps until the monotonic clock reaches deadline_ns; returns at once when
// it has passed. Never returns early.
void platform_sleep_until_ns(std::uint64_t deadline_ns);

// ---- Folders -----------------------------------------------------------------

// The folder that holds the running executable; empty when it cannot be found.
std::filesystem::path platform_program_dir();

// The user's writable data folder: $XDG_DATA_HOME when it is an absolute path,
// else $HOME/.local/share; empty when neither is known.
std::filesystem::path platform_user_data_dir();

// ---- Files -----------------------------------------------------------------

// Replaces target with the given bytes: they go to a temporary file in the
// same folder, which is flushed to disk and renamed over target. On failure
// target is untouched, the temporary file is gone, error says why and the
// result is false.
bool platform_replace_file(const std::filesystem::path& target, const void* data, std::size_t size,
                           std::string& error);

// Removes the temporary files platform_replace_file left beside target in
// processes that no longer run (killed during a write): "<target>.tmp<pid>_<n>"
// whose pid names no live process. Returns how many were removed. Target,
// the previous whole file, is never touched.
int platform_remove_stale_replacements(const std::filesystem::path& target);

// Moves a finished file over target, replacing it: source is flushed to disk
// first and the rename itself is made durable. On failure both files are
// untouched and error says why.
bool platform_move_file_replace(const std::filesystem::path& source, const std::filesystem::path& target,
                                std::string& error);

// ---- Priorities and threads ---------------------------------------------------

enum class PlatformPriority { below_normal, normal, above_normal };

// Names the calling thread for debuggers and tools (cut to 15 bytes).
void platform_thread_set_name(const char* name);

// Sets the calling thread's priority. Best effort: raising it needs privileges
// the program may not have, so false is only worth a note, never an error.
bool platform_thread_set_priority(PlatformPriority priority);

// The highest address of the calling thread's stack (stacks grow down from
// it); 0 when the system does not say.
std::uintptr_t platform_thread_stack_top();

// ---- Child processes -----------------------------------------------------------

struct ProcessSpawnOptions {
  // argv[0] names the program; a name without '/' is searched on PATH. The
  // arguments reach the child exactly as given: no shell is involved.
  std::vector<std::string> argv;
  // Empty: the child starts in the program's current folder.
  std::filesystem::path working_dir;
  // The child's standard output and standard error both go into one pipe,
  // read with platform_process_read_output; otherwise they are inherited.
  bool capture_output = false;
  PlatformPriority priority = PlatformPriority::normal;
  // "NAME=value" entries the child's environment has in place of, or beside,
  // the program's own; the program's environment is never changed.
  std::vector<std::string> environment;
};

enum class ProcessWaitResult { exited, timed_out, failed };

namespace VarnlodeV4 {
class ChildProcess;
}

// Starts a child; false with error set when it cannot be started.
bool platform_process_spawn(const ProcessSpawnOptions& options, VarnlodeV4::ChildProcess& child,
                            std::string& error);

// Reads the next bytes of the captured output, blocking until some arrive.
// Returns the count, 0 once every writer has closed the pipe, -1 on error.
long platform_process_read_output(VarnlodeV4::ChildProcess& child, char* buffer, std::size_t capacity);
// As platform_process_read_output, waiting at most timeout_ms: -2 when
// nothing arrived in that time.
long platform_process_read_output_for(VarnlodeV4::ChildProcess& child, char* buffer, std::size_t capacity,
                                      int timeout_ms);

// Waits up to timeout_ms (negative: without limit) for the child to end. On
// exited, *exit_code holds its exit status, or 128 + the signal number when a
// signal ended it. May be called again, and while another thread kills.
ProcessWaitResult platform_process_wait(VarnlodeV4::ChildProcess& child, int timeout_ms, int* exit_code);

// Kills the child's whole process group at once.
bool platform_process_kill_group(VarnlodeV4::ChildProcess& child);

namespace VarnlodeV4 {

// A started child. The child leads a process group of its own, so it and
// everything it starts can be ended together. Destroying the object ends
// whatever is left of that group and reaps the child, so no child outlives its
// owner unnoticed. Waiting never reaps, which keeps the group id valid for
// platform_process_kill_group until destruction.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  friend bool(::platform_process_spawn)(const ProcessSpawnOptions&, ChildProcess&, std::string&);
  friend long(::platform_process_read_output)(ChildProcess&, char*, std::size_t);
  friend long(::platform_process_read_output_for)(ChildProcess&, char*, std::size_t, int);
  friend ProcessWaitResult(::platform_process_wait)(ChildProcess&, int, int*);
  friend bool(::platform_process_kill_group)(ChildProcess&);
  void release();

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int output_fd_ = -1;
};

}  // namespace VarnlodeV4

namespace VarnlodeV4 {

// Cuts a byte stream into lines at line feeds. A line longer than
// max_line_length keeps its first max_line_length bytes and is reported as
// overflowed. Carriage returns are left to the caller.
class LineSplitter {
 public:
  using LineHandler = std::function<void(std::string_view line, bool overflowed)>;

  explicit LineSplitter(std::size_t max_line_length) : max_line_length_(max_line_length) {}
  void feed(std::string_view bytes, const LineHandler& on_line);
  // Hands over a last line that had no line feed, if any.
  void finish(const LineHandler& on_line);

 private:
  std::size_t max_line_length_;
  std::string line_;
  bool overflowed_ = false;
};

}  // namespace VarnlodeV4

// ---- Host toolchain ------------------------------------------------------------

// The architecture tag of module cache paths and of the builder's --arch-abi.
const char* overlay_arch_tag();

// 1 when gcc, cc or clang lies in a folder of PATH (split at ':'); the answer
// of the first call is kept for the rest of the run.
int32_t overlay_find_gcc_on_path();

// The compiler the first line of compiler.txt in a toolchain folder names
// (trailing spaces and line ends dropped), when a file or folder of that name
// exists; else empty.
std::string platform_toolchain_compiler(const std::filesystem::path& toolchain);

// ---- Signals ---------------------------------------------------------------------

// Called inside the signal handler with the signal's number: only
// async-signal-safe work (atomics, write) belongs there.
using PlatformSignalHandler = void (*)(int signal);

// What a crash handler learns of the fault: from the signal's information
// and the interrupted thread's registers (has_registers 0 when the signal
// was raised rather than taken by the processor).
enum class PlatformAccess : int8_t { unknown = -1, read = 0, write = 1, execute = 2 };
struct PlatformCrash {
  int signal = 0;
  int code = 0;
  uintptr_t fault_address = 0;
  PlatformAccess access = PlatformAccess::unknown;
  int has_registers = 0;
  uintptr_t rip = 0, rsp = 0, rax = 0, rcx = 0, rdx = 0, r8 = 0, r9 = 0;
};
using PlatformCrashHandler = void (*)(const PlatformCrash& crash);

// Interrupt, termination, hang-up and quit call on_stop, every time, until
// platform_restore_stop_signals: a second signal while the program saves on
// its way out does not end it half-saved. Segmentation, bus and arithmetic
// faults, illegal instructions and abort call on_crash on an alternate
// signal stack (a runaway recursion still reaches it), then take their
// default action, so the exit status still names the signal. The calling
// thread (the one that runs the guest) gets that stack; its stack bounds
// and the executable's text range are taken here, never inside a handler.
void platform_install_signal_handlers(PlatformSignalHandler on_stop, PlatformCrashHandler on_crash);
// Gives interrupt, termination, hang-up and quit their default action back:
// once everything is saved a further signal ends the process at once.
void platform_restore_stop_signals();
// Takes them back to on_stop for a last write on the way out (until
// platform_restore_stop_signals), so a signal cannot cut that write short.
void platform_hold_stop_signals();

// Writes text to standard error with one write(2): safe in a signal handler.
void platform_signal_safe_write(const char* text);

// The executable's text segment [lo, hi) and load base, taken at install;
// all 0 before.
struct PlatformTextRange {
  uintptr_t base = 0, lo = 0, hi = 0;
};
PlatformTextRange platform_executable_text();
// The stack [lo, hi) of the thread that installed the handlers, and 1 when
// the caller is that thread; 0 and empty bounds otherwise.
int platform_installer_stack(uintptr_t* lo, uintptr_t* hi);
// The file of the loaded module holding address, and its load base; 0 when
// none does. Safe enough for a crash handler: no allocation of ours.
int platform_module_of(uintptr_t address, const char** path, uintptr_t* base);
// Writes data to tmp_path and renames it over path with raw system calls
// only (usable inside a signal handler): a crash during the write leaves the
// previous complete file. Returns 0 when the file could not be written.
int platform_signal_safe_replace_file(const char* path, const char* tmp_path, const char* data, size_t size);

// 1 when the bytes before address look like the end of an x86-64 call: E8
// rel32, FF /2 through a register or [register], FF 15 rip-relative, or FF /2
// with an 8-bit displacement. The caller keeps address inside mapped text.
bool platform_follows_call(uintptr_t address);
// The exported symbol holding address and its start; 0 when none is known.
int platform_symbol_of(uintptr_t address, const char** symbol, uintptr_t* start);

// Native stacks of one thread, taken by another: the sampled thread is
// signalled (a signal of its own) and its handler copies the interrupted
// pc and the return addresses into the executable's text found on its own
// stack, read only inside the bounds recorded here. Called once on the
// thread to be sampled.
void platform_stack_sampler_target();
// From another thread: up to max frames of the target, innermost first;
// waits at most wait_ms for the target's handler. 0 without a target, on
// the target itself, or when the handler did not answer in time.
int platform_stack_sample(uintptr_t* frames, int max, int wait_ms);

// ---- Dynamic libraries -----------------------------------------------------------

struct PlatformLibrary;

// Loads a shared library with every symbol bound at once; null with error set
// on failure. Loading the same file again shares it and counts a reference.
PlatformLibrary* platform_library_open(const std::filesystem::path& path, std::string& error);

// Looks up an exported symbol; null with error set when it is missing.
void* platform_library_symbol(PlatformLibrary* library, const char* name, std::string& error);

// Drops one reference; the library is unmapped with the last one.
void platform_library_close(PlatformLibrary* library);

// Loads the library open on a descriptor, so that the file a caller checked
// is the file loaded. The descriptor stays the caller's.
PlatformLibrary* platform_library_open_descriptor(int descriptor, std::string& error);

// Reads `size` bytes at `offset` of a file into `out`; false when they are not all there.
using PlatformReadAt = bool (*)(void* user, std::uint64_t offset, void* out, std::size_t size);
// True when the file of `size` bytes is a 64-bit shared library of this
// platform whose every segment lies inside the file. The loader maps segments
// as their headers say: one past the end of a cut-short file would fault at
// its first touch instead of failing the load.
bool platform_elf_segments_inside(PlatformReadAt read, void* user, std::uint64_t size, std::string& error);

// Calls `each` for every defined symbol of the library's dynamic symbol
// table with its name and address; false when the library has no table.
bool platform_library_exports(PlatformLibrary* library, void (*each)(void* user, const char* name, void* address),
                              void* user);

// ---- Checked files -----------------------------------------------------------------

// The canonical absolute path of an existing file or folder (symbolic links
// resolved); false when it does not exist.
bool platform_final_path(const char* path, std::string& out);
// Opens an existing regular file for reading without following a symbolic
// link in its last component; -1 on failure.
int platform_open_read_nofollow(const char* path);
// The path of the file open on the descriptor.
bool platform_descriptor_path(int descriptor, std::string& out);
void platform_descriptor_close(int descriptor);

// ---- Fibers ------------------------------------------------------------------

// Cooperative stacks of one thread; exactly one runs at a time and control only
// changes in platform_fiber_switch.
struct PlatformFiber;
using PlatformFiberEntry = void (*)(void* arg);

// Makes the calling thread a fiber so it can switch to others. When it already
// is one, returns the fiber that runs now. The thread's own fiber lives as long
// as the thread.
PlatformFiber* platform_fiber_convert_thread();

// The fiber running on this thread; null before the thread was converted.
PlatformFiber* platform_fiber_current();
// The stack [lo, hi) of a fiber made by platform_fiber_create; 0 for a
// thread's own fiber or none. Safe in a signal handler.
int platform_fiber_stack(const PlatformFiber* fiber, uintptr_t* lo, uintptr_t* hi);

// Creates a fiber that will run entry(arg) on a stack of stack_bytes (0 gives
// 1 MiB) with an unmapped guard page below it, so an overflow faults instead of
// overwriting memory. The entry must never return: it ends by switching away
// for good. Null when the stack cannot be mapped.
PlatformFiber* platform_fiber_create(std::size_t stack_bytes, PlatformFiberEntry entry, void* arg);

// Suspends the running fiber and runs target; returns when some fiber switches
// back. The calling thread must have been converted.
void platform_fiber_switch(PlatformFiber* target);

// Frees a created fiber and its stack. It must not be the running fiber. Null
// and the thread's own fiber are ignored.
void platform_fiber_delete(PlatformFiber* fiber);

// ---- Environment switches -------------------------------------------------------

enum class EnvSwitchStyle {
  default_on,   // on unless the value begins with "0"
  default_off,  // on when present, not empty and not beginning with "0"
  on_if_one,    // on only when the value begins with "1"
};

// The variable's text, read on each call; null when unset. The one reader of
// the environment: every switch and standard variable goes through it, with its
// name written at the call (docs/environment.md lists them all).
const char* platform_env_text(const char* name);

// The decision for one value; value is null when the variable is unset.
bool platform_env_switch_parse(EnvSwitchStyle style, const char* value);

// A decimal number read as atol does, clamped to [min, max]; fallback when the
// value is null or empty.
long long platform_env_number_parse(const char* value, long long fallback, long long min, long long max);

// A decimal number with a fraction read as atof does; fallback when the value
// is null or empty.
double platform_env_real_parse(const char* value, double fallback);

namespace VarnlodeV4 {

// A switch read from the environment once, on first use, and cached. Declare it
// as a static at the place that reads it:
//   static constinit VarnlodeV4::EnvSwitch icache{"PSX_ICACHE", EnvSwitchStyle::on_if_one};
class EnvSwitch {
 public:
  constexpr EnvSwitch(const char* name, EnvSwitchStyle style) : name_(name), style_(style) {}
  // Inline: hot paths ask at every function entry; only the first read parses.
  bool enabled() const {
    const int state = state_.load(std::memory_order_relaxed);
    return state == unread ? read() : state == 1;
  }

 private:
  static constexpr int unread = -1;
  bool read() const;
  const char* name_;
  EnvSwitchStyle style_;
  mutable std::atomic<int> state_{unread};
};

// A numeric switch read once, on first use, and cached (see platform_env_number_parse).
class EnvNumber {
 public:
  constexpr EnvNumber(const char* name, long long fallback, long long min, long long max)
      : name_(name), fallback_(fallback), min_(min), max_(max) {}
  long long value() const {
    return read_.load(std::memory_order_acquire) ? value_.load(std::memory_order_relaxed) : read();
  }

 private:
  long long read() const;
  const char* name_;
  long long fallback_;
  long long min_;
  long long max_;
  mutable std::atomic<long long> value_{0};
  mutable std::atomic<bool> read_{false};
};

}  // namespace VarnlodeV4
