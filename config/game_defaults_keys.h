// Small helpers for parsing TOML files and walking their tables in the
// settings, options and BIOS profile readers, next to the table access of
// the game.toml reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "config/game_toml_sections.h"
#include "text/text.h"

// The section's value when the table has it. A section that is present but
// not a table throws toml11's type error.
const toml::value* config_find_section(const toml::value& root, const char* name);

[[noreturn]] inline void config_refuse(const std::string& message) { throw std::runtime_error(message); }

// A word and the number it stands for.
struct ConfigWord {
  const char* word;
  int32_t value;
};

// The value of the word that equals text exactly, or false.
template <size_t N>
bool config_match_word(const ConfigWord (&words)[N], const std::string& text, int32_t* out) {
  for (const ConfigWord& entry : words) {
    if (text == entry.word) {
      *out = entry.value;
      return true;
    }
  }
  return false;
}

// A boolean key of a strict reader: absent changes nothing, another type is
// toml11's type error.
void config_read_bool_key(const toml::value& section, const char* key, bool& field, bool* present = nullptr);
