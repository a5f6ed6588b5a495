// Small file helpers for the shell tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Missing parent folders are made first, as a stream cannot create them; binary mode keeps "\r\n"
// as written.
inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as empty.
inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}
