// Fixture files of the configuration tests, written into a scratch folder.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "tests/platform/scratch.h"

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
