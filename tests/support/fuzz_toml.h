// For fuzz entries over TOML readers: the refusal every reader owes bytes
// that are not UTF-8.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

#include "text/text.h"

// The text that a refusal of the input read from file must hold; "" when the
// input is UTF-8.
inline std::string fuzz_owed_utf8_refusal(std::span<const uint8_t> input, const std::filesystem::path& file) {
  try {
    toml_require_utf8({reinterpret_cast<const char*>(input.data()), input.size()}, file.string());
  } catch (const std::exception& refusal) {  // toml11's syntax_error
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
