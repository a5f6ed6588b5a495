// Child processes: started from an argument vector without a shell, in a
// process group of their own, optionally with their output in a pipe.
#include "platform/platform.h"
#include "platform/nice_value.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace {

// Frees the spawn attributes and file actions on every return path.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

class Pipe {
 public:
  ~Pipe() {
    close_read();
    close_write();
  }
  bool open() { return pipe2(fds_, O_CLOEXEC) == 0; }
  int release_read() {
    const int fd = fds_[0];
    fds_[0] = -1;
    return fd;
  }
  int write_end() const { return fds_[1]; }
  void close_read() {
    if (fds_[0] >= 0) close(fds_[0]);
    fds_[0] = -1;
  }
  void close_write() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

// The program's environment with the overrides in place of same-named
// entries; the strings stay owned by `storage`.
std::vector<char*> child_environment(const std::vector<std::string>& overrides, std::vector<std::string>& storage) {
  std::vector<char*> out;
  if (overrides.empty()) {
    for (char** e = environ; *e; ++e) out.push_back(*e);
    out.push_back(nullptr);
    return out;
  }
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  for (char** e = environ; *e; ++e) {
    const std::string_view name = name_of(*e);
    bool replaced = false;
    for (const std::string& o : overrides) replaced = replaced || name_of(o) == name;
    if (!replaced) storage.emplace_back(*e);
  }
  storage.insert(storage.end(), overrides.begin(), overrides.end());
  for (std::string& entry : storage) out.push_back(entry.data());
  out.push_back(nullptr);
  return out;
}

std::string spawn_error_text(const std::string& program, int error_number) {
  return "cannot start " + program + ": " + std::strerror(error_number);
}

}  // namespace

namespace VarnlodeV4 {

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      output_fd_(std::exchange(other.output_fd_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    output_fd_ = std::exchange(other.output_fd_, -1);
  }
  return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() {
  if (output_fd_ >= 0) close(output_fd_);
  output_fd_ = -1;
  if (pid_ > 0) {
    // The child is not reaped yet, so its group id cannot have been reused.
    kill(-pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
  if (pidfd_ >= 0) close(pidfd_);
  pidfd_ = -1;
}

}  // namespace VarnlodeV4

bool platform_process_spawn(const ProcessSpawnOptions& options, VarnlodeV4::ChildProcess& child,
                            std::string& error) {
  child = VarnlodeV4::ChildProcess();
  if (options.argv.empty()) {
    error = "no program to start";
    return false;
  }
  SpawnSetup setup;
  Pipe output;
  if (options.capture_output) {
    if (!output.open()) {
      error = std::string("cannot create the output pipe: ") + std::strerror(errno);
      return false;
    }
    posix_spawn_file_actions_adddup2(&setup.actions, output.write_end(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, output.write_end(), STDERR_FILENO);
  }
  if (!options.working_dir.empty()) {
    posix_spawn_file_actions_addchdir_np(&setup.actions, options.working_dir.c_str());
  }
  // A group of its own lets one kill end the child and all it started. The
  // program's blocked signals and ignored SIGPIPE are its own business, not the
  // child's.
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  sigset_t no_signals;
  sigemptyset(&no_signals);
  posix_spawnattr_setsigmask(&setup.attributes, &no_signals);
  sigset_t default_signals;
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&setup.attributes, &default_signals);
  posix_spawnattr_setflags(&setup.attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.reserve(options.argv.size() + 1);
  for (const std::string& argument : options.argv) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  std::vector<std::string> environment_storage;
  std::vector<char*> environment = child_environment(options.environment, environment_storage);
  pid_t pid = -1;
  auto spawn = [&] {
    return posix_spawnp(&pid, options.argv[0].c_str(), &setup.actions, &setup.attributes, argv.data(),
                        environment.data());
  };
  int spawn_result = -1;
  bool lowered = false;
  if (options.priority == PlatformPriority::below_normal) {
    // Linux keeps nice values per thread and a child starts with its
    // creator's: spawned from a thread of its own, lowered first and then
    // ended, the child runs lowered from its first instruction, and so does
    // all it starts. Lowering afterwards would race with its first children.
    try {
      std::thread([&] {
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), VarnlodeV4::nice_value_of(options.priority));
        spawn_result = spawn();
      }).join();
      lowered = true;
    } catch (const std::system_error&) {
    }
  }
  if (!lowered) spawn_result = spawn();
  if (spawn_result != 0) {
    error = spawn_error_text(options.argv[0], spawn_result);
    return false;
  }
  child.pid_ = pid;
  child.pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (child.pidfd_ < 0) {
    error = std::string("cannot watch the started child: ") + std::strerror(errno);
    child = VarnlodeV4::ChildProcess();
    return false;
  }
  if (options.priority != PlatformPriority::normal && !lowered) {
    // Best effort, like thread priorities; the child has only just started.
    setpriority(PRIO_PROCESS, static_cast<id_t>(pid), VarnlodeV4::nice_value_of(options.priority));
  }
  if (options.capture_output) {
    // Only the child may hold the write end, or the reader never sees the end.
    output.close_write();
    child.output_fd_ = output.release_read();
  }
  return true;
}

long platform_process_read_output(VarnlodeV4::ChildProcess& child, char* buffer, std::size_t capacity) {
  if (child.output_fd_ < 0) return -1;
  for (;;) {
    const ssize_t count = read(child.output_fd_, buffer, capacity);
    if (count >= 0 || errno != EINTR) return count;
  }
}

long platform_process_read_output_for(VarnlodeV4::ChildProcess& child, char* buffer, std::size_t capacity,
                                      int timeout_ms) {
  if (child.output_fd_ < 0) return -1;
  pollfd watch{child.output_fd_, POLLIN, 0};
  const int ready = poll(&watch, 1, timeout_ms);
  if (ready == 0) return -2;
  if (ready < 0) return errno == EINTR ? -2 : -1;
  return platform_process_read_output(child, buffer, capacity);
}

ProcessWaitResult platform_process_wait(VarnlodeV4::ChildProcess& child, int timeout_ms, int* exit_code) {
  if (child.pidfd_ < 0) return ProcessWaitResult::failed;
  const std::uint64_t deadline_ns =
      timeout_ms < 0 ? 0 : platform_monotonic_ns() + static_cast<std::uint64_t>(timeout_ms) * 1'000'000;
  for (;;) {
    int poll_timeout_ms = -1;
    if (timeout_ms >= 0) {
      const std::uint64_t now_ns = platform_monotonic_ns();
      // Rounded up, so a signal never turns the wait into one that ends early.
      poll_timeout_ms = now_ns >= deadline_ns ? 0 : static_cast<int>((deadline_ns - now_ns + 999'999) / 1'000'000);
    }
    pollfd watch{child.pidfd_, POLLIN, 0};
    const int ready = poll(&watch, 1, poll_timeout_ms);
    if (ready > 0) break;
    if (ready == 0) return ProcessWaitResult::timed_out;
    if (errno != EINTR) return ProcessWaitResult::failed;
  }
  siginfo_t info{};
  // WNOWAIT leaves the child a zombie: its pid and group id stay reserved until
  // the owner lets go, so a late group kill cannot reach a stranger.
  if (waitid(P_PID, static_cast<id_t>(child.pid_), &info, WEXITED | WNOWAIT) != 0) {
    return ProcessWaitResult::failed;
  }
  if (exit_code != nullptr) *exit_code = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
  return ProcessWaitResult::exited;
}

bool platform_process_kill_group(VarnlodeV4::ChildProcess& child) {
  if (child.pid_ <= 0) return false;
  return kill(-child.pid_, SIGKILL) == 0;
}
