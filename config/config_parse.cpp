/*
 * Turns configuration text into addresses and paths for the readers. config_find_project_root
 * yields the folder that config_resolve_project_path puts in front of relative values. The
 * functions share no state. Bad hex text throws with the field's name in the message, while file
 * system errors give a fallback result.
 */
#include "config/config_parse.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace {

// The -1 for any other character is what ends a number in config_parse_hex_field.
int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_c_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

[[noreturn]] void throw_hex_error(std::string_view text, std::string_view field,
                                  std::string_view reason) {
  throw std::runtime_error(
      fmt::format("config field '{}': expected hex string, got '{}' ({})", field, text, reason));
}

}  // namespace

// Accepts leading white space, a sign and an optional "0x", then reads up to the first character
// that is not a hex digit: " 0x1Fzz" gives 0x1F. Text without a digit, the empty one included, is
// refused.
uint32_t config_parse_hex_field(std::string_view text, std::string_view field) {
  size_t i = 0;
  while (i < text.size() && is_c_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // "0x" is a prefix only when a digit follows; otherwise the 0 is the value.
  if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      hex_digit_value(text[i + 2]) >= 0) {
    i += 2;
  }
  uint64_t value = 0;
  bool any_digit = false;
  bool too_large = false;
  for (; i < text.size(); ++i) {
    const int digit = hex_digit_value(text[i]);
    if (digit < 0) break;
    any_digit = true;
    value = (value << 4) | static_cast<uint64_t>(digit);
    // Checked after each digit, so leading zeros do no harm: "0000000001" is 1, while "100000000"
    // goes out of range at its ninth digit. The flag stays set although the value is cut back.
    if (value > 0xFFFFFFFFull) {
      too_large = true;
      value &= 0xFFFFFFFFull;  // keeps the shift defined; the value is refused anyway
    }
  }
  if (!any_digit) throw_hex_error(text, field, "no hexadecimal digits to convert");
  if (too_large) throw_hex_error(text, field, "value out of range");
  const uint32_t magnitude = static_cast<uint32_t>(value);
  // A minus sign wraps in 32 bits: "-10" gives 0xFFFFFFF0.
  return negative ? 0u - magnitude : magnitude;
}

bool config_entry_exists(const std::filesystem::path& path) {
  std::error_code ec;
  // Links are not followed, so a dangling link counts as existing. An error while asking counts as
  // absent.
  const auto status = std::filesystem::symlink_status(path, ec);
  return !ec && status.type() != std::filesystem::file_type::not_found &&
         status.type() != std::filesystem::file_type::none;
}

std::filesystem::path config_find_project_root(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(file, ec);
  if (ec) absolute = file;
  const std::filesystem::path start = absolute.parent_path();
  // This file marks the starting folder as the root, ahead of any marker there or higher up.
  if (config_entry_exists(start / "licenses" / "varnlode-LICENSE")) return start;

  static constexpr const char* kMarkers[] = {".gitignore", ".git", "CMakeLists.txt"};
  std::filesystem::path dir = start;
  // Looks at the starting folder and at most seven parents, and the nearest one with a marker
  // wins. The top folder is its own parent, which ends the climb early.
  for (int level = 0; level < 8; ++level) {
    for (const char* marker : kMarkers) {
      if (config_entry_exists(dir / marker)) return dir;
    }
    std::filesystem::path parent = dir.parent_path();
    if (parent == dir) break;
    dir = std::move(parent);
  }
  return start;
}

// Removes one suffix, whatever its case: "A.BIN.exe" becomes "A.BIN", and ".bin" alone becomes
// empty.
std::string config_strip_image_suffix(std::string_view name) {
  if (name.size() >= 4) {
    const std::string_view tail = name.substr(name.size() - 4);
    if (ascii_iequals(tail, ".bin") || ascii_iequals(tail, ".exe")) {
      return std::string(name.substr(0, name.size() - 4));
    }
  }
  return std::string(name);
}

std::filesystem::path config_resolve_project_path(std::string_view value,
                                                  const std::filesystem::path& project_root) {
  std::string text(value);
  // Lets values written with backslashes work where '/' is the separator.
  std::replace(text.begin(), text.end(), '\\', '/');
  std::filesystem::path path(text);
  if (path.is_absolute()) return path;
  path = project_root / path;
  if (path.is_absolute()) return path;
  // Reached when project_root is itself relative; the joined path is then resolved against the
  // current directory, or returned as joined if that fails.
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute;
}
