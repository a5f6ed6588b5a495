// For fuzz entries over readers that take a path: a private folder for the
// input's files, removed when the process ends. It lives in memory where the
// machine has a memory file system: every input is written, and the writers
// under test flush each file to its disk, which would otherwise cost more
// than the reading itself.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

class FuzzScratch {
 public:
  FuzzScratch() {
    std::string pattern = (base_folder() / "varnlode-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
  }
  ~FuzzScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  FuzzScratch(const FuzzScratch&) = delete;
  FuzzScratch& operator=(const FuzzScratch&) = delete;

  const std::filesystem::path& folder() const { return folder_; }

  // Replaces the file at the relative path with the bytes.
  std::filesystem::path write(const std::filesystem::path& relative, std::span<const uint8_t> bytes) const {
    const std::filesystem::path file = folder_ / relative;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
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
