// Value rules shared by the game.toml defaults reader and the settings.toml
// reader: resolution words, aspect ratios, numbers read as floats.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <toml.hpp>

#include "config/game_defaults.h"
#include "config/game_defaults_keys.h"
#include "config/game_defaults_reader.h"

namespace {

// Holds the text and number rules that other settings readers call. A resolution is looked up as a
// word first and then read as a plain line count, an aspect ratio is split at its colon into two
// whole numbers, and a float field also accepts an integer. The two parsers return false for bad
// text and write their outputs only on success, so callers can pass a live settings field
// directly.
struct ResolutionWord {
  const char* word;
  int32_t lines;
};

constexpr ResolutionWord kResolutionWords[] = {
    {"native", 1}, {"720p", 720}, {"1080p", 1080}, {"1440p", 1440},
    {"4k", 2160},  {"5k", 2880},  {"8k", 4320},    {"display", -1},
};

constexpr int32_t kMaxLines = 8640;

bool equals_ignoring_case(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  }
  // True only when both texts ended together, so "4" does not match "4k".
  return *a == *b;
}

// A whole text as a base-10 int32: blanks and a sign may lead, nothing may
// trail, overflow refuses.
bool parse_whole_int32(const std::string& text, int32_t* out) {
  if (text.empty()) return false;
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtoll reports overflow through errno but never clears it, so a stale ERANGE would refuse a
  // good number.
  errno = 0;
  const long long value = std::strtoll(begin, &end, 10);
  if (end == begin || end != begin + text.size() || errno == ERANGE) return false;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) return false;
  *out = static_cast<int32_t>(value);
  return true;
}

}  // namespace

std::string config_ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool config_parse_resolution_name(const char* text, int32_t* out) {
  if (text == nullptr || *text == '\0') return false;
  for (const ResolutionWord& entry : kResolutionWords) {
    if (equals_ignoring_case(text, entry.word)) {
      *out = entry.lines;
      return true;
    }
  }
  int32_t lines = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    // Stops adding digits once the limit is passed, so a long digit string cannot overflow: the
    // value peaks at 86409. The loop still runs on to catch a later non-digit.
    if (lines <= kMaxLines) lines = lines * 10 + (*p - '0');
  }
  // Refusing 0 and 1 keeps a typed number from colliding with the 1 that stands for "native".
  if (lines < 2 || lines > kMaxLines) return false;
  *out = lines;
  return true;
}

bool config_parse_aspect_ratio(const std::string& text, int32_t* width, int32_t* height) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return false;
  int32_t w = 0;
  int32_t h = 0;
  if (!parse_whole_int32(text.substr(0, colon), &w) || !parse_whole_int32(text.substr(colon + 1), &h)) return false;
  // Bounds the cross products below, which compare ratios without division. 4:3 gives 12 against
  // 12 and passes, 5:4 gives 15 against 16 and fails.
  if (w < 1 || w > 99 || h < 1 || h > 99) return false;
  // No narrower than 4:3, no wider than 32:9.
  if (3 * w < 4 * h || 32 * h < 9 * w) return false;
  *width = w;
  *height = h;
  return true;
}

double config_read_float_field(const toml::value& table, const std::string& key) {
  const toml::value& value = toml::find(table, key);
  if (value.is_integer()) return static_cast<double>(value.as_integer());
  return value.as_floating();
}
