// Fixture files of the configuration tests, written into a scratch folder.
#pragma once

#include <exception>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/platform/scratch.h"

inline std::filesystem::path write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text of the error that call raises, or "(accepted)" when it returns.
template <typename Call>
std::string raised_error(const Call& call) {
  try {
    call();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "(accepted)";
}
