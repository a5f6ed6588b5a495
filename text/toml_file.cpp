/*
 * Raw document bytes pass three checks here in a fixed order: UTF-8 form, length of binary
 * integers, then definitions under arrays. toml_read_checked_file loads the whole file and hands
 * it to toml_require_readable, where the first check that fails throws and ends the read. The
 * scans in this file share no state: each walks the text by a byte offset, and the integer scan
 * leaps over quoted text with toml_string_end.
 */
#include "text/toml_file.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <toml.hpp>

namespace {

// The length of the well-formed UTF-8 sequence at text[at], or 0.
size_t utf8_sequence_length(std::string_view text, size_t at) {
  // Plain char may be signed, which would make bytes from 0x80 up negative and break the range
  // tests below.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length;
  unsigned low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  // Must come before the reads of the following bytes: a sequence cut off by the end of the text
  // counts as malformed.
  if (text.size() - at < length) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  return length;
}

}  // namespace

size_t toml_string_end(std::string_view text, size_t at) {
  const char quote = text[at];
  // An empty string "" does not match three quotes, so it is read as single-line and ends at at +
  // 2.
  const bool multi_line = text.compare(at, 3, std::string(3, quote)) == 0;
  const bool escapes = quote == '"';
  for (size_t i = at + (multi_line ? 3 : 1); i < text.size(); ++i) {
    if (escapes && text[i] == '\\') {
      // Skips the escaped character, so the \" in "a\"b" does not close the string. Single-quoted
      // strings have no escapes.
      ++i;
    } else if (!multi_line && text[i] == quote) {
      return i + 1;
    } else if (multi_line && text.compare(i, 3, std::string(3, quote)) == 0) {
      // Up to two quotes just before the closing three belong to the string.
      size_t end = i + 3;
      while (end < text.size() && end < i + 5 && text[end] == quote) ++end;
      // For """a""""" the closing run starts at 4, end goes from 7 to 9, and the two extra quotes
      // stay inside the string.
      return end;
    } else if (!multi_line && text[i] == '\n') {
      return i;
    }
  }
  return text.size();
}

namespace {

bool bare_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

void toml_require_short_binary_integers(std::string_view text, const std::string& file_name) {
  for (size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (c == '#') {
      at = text.find('\n', at);
      if (at == std::string_view::npos) return;
    } else if (c == '"' || c == '\'') {
      // The result is past at even for an unclosed string, so the loop moves on.
      at = toml_string_end(text, at);
    } else if (bare_key_char(c)) {
      // Keys are not told apart: a key of that many binary digits is not
      // worth a parser's guess at where a value begins.
      size_t end = at;
      size_t digits = 0;
      if (text.compare(at, 2, "0b") == 0)
        for (end = at + 2; end < text.size() && (text[end] == '0' || text[end] == '1' || text[end] == '_'); ++end)
          digits += text[end] != '_';
      // Underscores are not counted: 0b1_0 has 2 digits. 62 digits pass, 63 are refused.
      if (digits >= kTomlBinaryDigitsLimit) {
        throw toml::syntax_error("[error] binary integer of " + std::to_string(digits) + " digits at byte offset " +
                                     std::to_string(at) + ": at most " + std::to_string(kTomlBinaryDigitsLimit - 1) +
                                     " digits are read\n --> " + file_name,
                                 toml::source_location());
      }
      while (end < text.size() && bare_key_char(text[end])) ++end;
      // Consuming the whole run keeps the 0b inside a word such as a0b1 from being taken for a
      // number.
      at = end;
    } else {
      ++at;
    }
  }
}

void toml_require_utf8(std::string_view text, const std::string& file_name) {
  for (size_t at = 0; at < text.size();) {
    const size_t length = utf8_sequence_length(text, at);
    if (length == 0) {
      throw toml::syntax_error("[error] invalid UTF-8 at byte offset " + std::to_string(at) +
                                   ": a TOML document must be UTF-8\n --> " + file_name,
                               toml::source_location());
    }
    at += length;
  }
}

std::string toml_read_checked_file(const std::filesystem::path& path) {
  std::error_code ec;
  std::ifstream in(path, std::ios::binary);
  if (std::filesystem::is_directory(path, ec) || !in.good())
    throw std::runtime_error("toml::parse: file open error -> " + path.string());
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  toml_require_readable(text, path.string());
  return text;
}

void toml_require_readable(std::string_view text, const std::string& file_name) {
  toml_require_utf8(text, file_name);
  toml_require_short_binary_integers(text, file_name);
  toml_require_no_keys_under_arrays(text, file_name);
}
