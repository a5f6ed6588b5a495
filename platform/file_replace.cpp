// Replacing files so that a reader sees the old or the new contents, never a
// half-written file, even across a crash or power loss.
#include "platform/platform.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::string system_error_text(const std::string& what, const std::filesystem::path& path, int error_number) {
  return what + " " + path.string() + ": " + std::strerror(error_number);
}

bool write_all(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Makes a finished rename survive a crash; the rename itself already happened,
// so a failure here is not worth failing the replace for.
void sync_parent_dir(const std::filesystem::path& path) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

bool sync_file(const std::filesystem::path& path, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = system_error_text("cannot open", path, errno);
    return false;
  }
  const bool synced = fsync(fd) == 0;
  const int sync_errno = errno;
  close(fd);
  if (!synced) error = system_error_text("cannot flush", path, sync_errno);
  return synced;
}

bool rename_durably(const std::filesystem::path& source, const std::filesystem::path& target, std::string& error) {
  if (rename(source.c_str(), target.c_str()) != 0) {
    error = system_error_text("cannot move " + source.string() + " over", target, errno);
    return false;
  }
  sync_parent_dir(target);
  return true;
}

constexpr char kTemporaryMark[] = ".tmp";

// A name no other writer of this process or another one uses at the same time.
std::filesystem::path temporary_name_for(const std::filesystem::path& target) {
  static std::atomic<unsigned> sequence{0};
  std::filesystem::path name = target;
  name += kTemporaryMark + std::to_string(getpid()) + "_" +
          std::to_string(sequence.fetch_add(1, std::memory_order_relaxed));
  return name;
}

// The writer's pid of a temporary name "<target>.tmp<pid>_<n>", or 0 when the
// name is not one.
pid_t writer_of(const std::string& name, const std::string& target_name) {
  const std::string prefix = target_name + kTemporaryMark;
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return 0;
  const size_t digits_end = name.find('_', prefix.size());
  if (digits_end == std::string::npos || digits_end == prefix.size() || digits_end - prefix.size() > 9) return 0;
  if (name.find_first_not_of("0123456789", digits_end + 1) != std::string::npos || digits_end + 1 == name.size())
    return 0;
  pid_t pid = 0;
  for (size_t i = prefix.size(); i < digits_end; ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  return pid;
}

bool process_gone(pid_t pid) { return pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

int platform_remove_stale_replacements(const std::filesystem::path& target) {
  const std::string target_name = target.filename().string();
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code error;
  int removed = 0;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder, error)) {
    const pid_t pid = writer_of(entry.path().filename().string(), target_name);
    if (pid > 0 && process_gone(pid) && entry.is_regular_file(error) && std::filesystem::remove(entry.path(), error))
      ++removed;
  }
  return removed;
}

bool platform_move_file_replace(const std::filesystem::path& source, const std::filesystem::path& target,
                                std::string& error) {
  return sync_file(source, error) && rename_durably(source, target, error);
}

bool platform_replace_file(const std::filesystem::path& target, const void* data, std::size_t size,
                           std::string& error) {
  std::filesystem::path temporary;
  int fd = -1;
  // A stale file of a crashed earlier run may hold the name; take the next one.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = temporary_name_for(target);
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = system_error_text("cannot create", temporary, errno);
    return false;
  }
  std::string failure;
  if (!write_all(fd, data, size)) {
    failure = system_error_text("cannot write", temporary, errno);
  } else if (fsync(fd) != 0) {
    failure = system_error_text("cannot flush", temporary, errno);
  }
  if (close(fd) != 0 && failure.empty()) failure = system_error_text("cannot write", temporary, errno);
  if (failure.empty() && rename_durably(temporary, target, failure)) return true;
  unlink(temporary.c_str());
  error = failure;
  return false;
}
