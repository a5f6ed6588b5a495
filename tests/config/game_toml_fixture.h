// Small game.toml files written into a fresh temporary folder per test.
#pragma once

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/config.h"

// A minimal valid file: [game] with every address key, then [recompiler];
// text appended after it continues the [recompiler] table.
#define GAME_HEAD "[game]\nname = \"T\"\nexe = \"game.exe\"\n"
#define GAME_ADDRESSES \
  "load_address = \"80010000\"\nentry_pc = \"80010000\"\ntext_size = \"1000\"\nstack_base = \"801FFFF0\"\n"
#define RECOMPILER_HEAD "[recompiler]\nseeds = \"seeds.txt\"\n"
#define BASE GAME_HEAD GAME_ADDRESSES RECOMPILER_HEAD

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "varnlode-config-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  std::filesystem::path write(const std::filesystem::path& relative, const std::string& text) const {
    const std::filesystem::path file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

 private:
  std::filesystem::path path_;
};

// The text of the error the read raises, or "" when it succeeds.
inline std::string game_toml_error(const std::filesystem::path& file) {
  try {
    config_load_game_toml(file);
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

inline std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A test-name form of a case label: letters, digits and underscores.
inline std::string case_name(const char* label) {
  std::string name;
  for (const char* c = label; *c; ++c) {
    const bool word = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
    name += word ? *c : '_';
  }
  return name;
}
