// For fuzz entries over TOML readers: the file an input is read from, and
// the refusal every reader owes bytes that are not UTF-8.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "core/text/toml_file.h"
#include "tests/support/fuzz_scratch.h"

// The entry's private folder, made the working directory on first use so
// that readers are handed short relative names: toml11 copies the file's
// name into every region of text it makes, and a name within std::string's
// inline capacity (15 characters) spares an allocation each time, about a
// fifth of a small document's reading under the sanitizers.
inline const FuzzScratch& fuzz_toml_folder() {
  static const FuzzScratch scratch;
  static const bool entered = (std::filesystem::current_path(scratch.folder()), true);
  (void)entered;
  return scratch;
}

// Writes the input as the file name (at most 15 characters) in the working
// directory and returns the name.
inline std::filesystem::path fuzz_toml_write(const std::filesystem::path& name, std::span<const uint8_t> input) {
  fuzz_toml_folder().write(name, input);
  return name;
}

// The text that a refusal of the input read from file must hold; "" when the
// input is UTF-8.
inline std::string fuzz_owed_utf8_refusal(std::span<const uint8_t> input, const std::filesystem::path& file) {
  try {
    toml_require_utf8({reinterpret_cast<const char*>(input.data()), input.size()}, file.string());
  } catch (const toml::syntax_error& refusal) {
    return refusal.what();
  }
  return "";
}

// "" when the reader's message keeps what it owes, else what went wrong.
inline std::string fuzz_check_utf8_refusal(const std::string& owed, bool refused, const std::string& message) {
  if (owed.empty()) return "";
  if (!refused) return "bytes that are not UTF-8 accepted";
  if (message.find(owed) == std::string::npos) return "bytes that are not UTF-8 refused otherwise: " + message;
  return "";
}
