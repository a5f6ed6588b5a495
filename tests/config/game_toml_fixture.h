// Small game.toml files, written into a scratch folder per test.
#pragma once

#include <filesystem>
#include <string>

#include "config/config.h"
#include "tests/config/config_files.h"

// A minimal valid file: [game] with every address key, then [recompiler];
// text appended after it continues the [recompiler] table.
#define GAME_HEAD "[game]\nname = \"T\"\nexe = \"game.exe\"\n"
#define GAME_ADDRESSES \
  "load_address = \"80010000\"\nentry_pc = \"80010000\"\ntext_size = \"1000\"\nstack_base = \"801FFFF0\"\n"
#define RECOMPILER_HEAD "[recompiler]\nseeds = \"seeds.txt\"\n"
#define BASE GAME_HEAD GAME_ADDRESSES RECOMPILER_HEAD

// The text of the error the read raises, or "(accepted)" when it succeeds.
inline std::string game_toml_error(const std::filesystem::path& file) {
  return raised_error([&] { config_load_game_toml(file); });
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
