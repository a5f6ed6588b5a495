// For fuzz entries over readers that take a path: a private folder for the
// input's files, removed when the process ends. It lives in memory where the
// machine has a memory file system: every input is written, and the writers
// under test flush each file to its disk, which would otherwise cost more
// than the reading itself.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

class FuzzScratch {
 public:
  FuzzScratch() {
    std::string pattern = (base_folder() / "varnlode-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
  }
  // A folder marked the way an installed game's folder is, for readers that
  // look for their project root: they find it at once instead of walking
  // every folder up to / at each read (a tenth of the game.toml entry's
  // time), and the root they find is this folder, as it is when nothing
  // marks one.
  struct ProjectRoot {};
  explicit FuzzScratch(ProjectRoot) : FuzzScratch() {
    std::filesystem::create_directory(folder_ / "licenses");
    write("licenses/varnlode-LICENSE", {});
  }
  ~FuzzScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  FuzzScratch(const FuzzScratch&) = delete;
  FuzzScratch& operator=(const FuzzScratch&) = delete;

  const std::filesystem::path& folder() const { return folder_; }

  // Replaces the file at the relative path with the bytes. Plain calls: a
  // stream's buffer and locale would cost more than the write.
  std::filesystem::path write(const std::filesystem::path& relative, std::span<const uint8_t> bytes) const {
    std::filesystem::path file = folder_ / relative;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (wrote <= 0) std::abort();
      done += static_cast<size_t>(wrote);
    }
    ::close(fd);
    return file;
  }

 private:
  static std::filesystem::path base_folder() {
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec)) return "/dev/shm";
    return std::filesystem::temp_directory_path();
  }

  std::filesystem::path folder_;
};
