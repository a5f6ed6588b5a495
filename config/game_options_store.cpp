// The persistent game options store: armed once at start-up, read by the
// debug command, written to the options file at exit.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "config/game_options.h"
#include "config/settings_toml_text.h"
#include "core/core.h"

namespace {

// Fields past the thirty-second are ignored by the load. The same bound sizes the local array in
// the save, so both follow when it changes.
constexpr int kMaxFields = 32;
constexpr size_t kMaxPathChars = 1023;
constexpr size_t kMaxNameChars = 31;
// Goes into each saved file. A file with a higher number is refused whole, so raise it only when
// builds with the present number must not read the new files.
constexpr int kFormatVersion = 1;
constexpr size_t kLineChars = 255;

struct OptionField {
  uint32_t addr;
  uint8_t width;
  // Doubles as the key in the options file. Names are cut to 31 characters, so two that agree that
  // far share a key, and the first field takes the value.
  char name[kMaxNameChars + 1];
  int32_t min;
  int32_t max;
  // Meaningful only while valid is 1; a refused format version clears valid and leaves this number
  // as it was.
  int32_t loaded;
  uint8_t valid;
};

struct GameOptions {
  char path[kMaxPathChars + 1];
  int32_t count;
  OptionField fields[kMaxFields];
  // Set when at least one value was accepted, not when the file was merely found; file_opened
  // records that.
  uint8_t have_file;
  uint8_t file_opened;
  int32_t matched;
  int32_t rejected;
  uint8_t version_rejected;
};

// State shared by load, override, save and the JSON dump. Static storage starts zeroed, so the
// count is 0 and the store disarmed until the first load.
GameOptions g_options;

void copy_cut(char* out, const char* text, size_t max_chars) {
  const size_t length = std::min(std::strlen(text), max_chars);
  std::memcpy(out, text, length);
  out[length] = '\0';
}

// The field's bytes in guest memory, little-endian.
uint32_t current_value(const OptionField& field) {
  uint32_t value = 0;
  // With width 2 and the bytes 0x34, 0x12 this gives 0x34 | 0x12 << 8 = 0x1234.
  for (uint32_t i = 0; i < field.width; ++i) value |= (psx_mem_read8(field.addr + i) & 0xFFu) << (8 * i);
  return value;
}

// Base-0 conversion as strtol does it, held to the 32-bit range.
int32_t parse_value(const char* text) {
  // Base 0 reads "0x10" as 16 and "010" as 8; text without digits gives 0, and parsing stops by
  // itself at the line's newline.
  const long long value = std::strtoll(text, nullptr, 0);
  return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// One line of the file; false when it carries the refused format version.
bool apply_line(char* line) {
  if (line[0] == '\n' || line[0] == '\r' || line[0] == '#') return true;
  char* equals = std::strchr(line, '=');
  if (!equals) return true;
  *equals = '\0';
  // The key was cut off in place at the equals sign and must match exactly: "speed =3" keeps its
  // space and does not match a field named "speed".
  const int32_t value = parse_value(equals + 1);
  if (std::strcmp(line, "format_version") == 0) return value <= kFormatVersion;
  for (int i = 0; i < g_options.count; ++i) {
    OptionField& field = g_options.fields[i];
    if (std::strcmp(field.name, line) != 0) continue;
    // Both bounds are inclusive. With 0 and 3, a 3 is taken while a 4 only raises the rejected
    // count and leaves an earlier accepted value in force.
    if (value < field.min || value > field.max) {
      ++g_options.rejected;
    } else {
      field.loaded = value;
      field.valid = 1;
      ++g_options.matched;
    }
    // The first field with this name ends the search. A name repeated in the file is applied
    // again, so its last accepted value wins and matched counts each one.
    break;
  }
  return true;
}

void load_file() {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(g_options.path, "r"));
  if (!file) return;
  g_options.file_opened = 1;
  char line[kLineChars + 1];
  while (std::fgets(line, sizeof line, file.get())) {
    if (!apply_line(line)) {
      // A newer format: nothing of it is taken.
      g_options.version_rejected = 1;
      // The version line may follow values already taken, so those are undone here. Returning
      // early also keeps have_file at 0, which holds the override to its fallback.
      g_options.matched = 0;
      for (int i = 0; i < g_options.count; ++i) g_options.fields[i].valid = 0;
      return;
    }
  }
  g_options.have_file = g_options.matched > 0 ? 1 : 0;
}

// A JSON string body: quotes, backslashes and control characters escaped.
std::string json_escape(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += *p;
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += *p;
    }
  }
  return out;
}

template <typename... Args>
std::string format(const char* pattern, Args... args) {
  // The first call only measures; the second writes, its NUL landing on the string's own
  // terminator. Arguments pass through C varargs, so text must come as const char*, not
  // std::string.
  const int length = std::snprintf(nullptr, 0, pattern, args...);
  std::string text(static_cast<size_t>(length), '\0');
  std::snprintf(text.data(), text.size() + 1, pattern, args...);
  return text;
}

}  // namespace

void config_game_options_load(const char* path, const uint32_t* addrs, const int32_t* widths, const char* const* names,
                              const int32_t* mins, const int32_t* maxs, int32_t count) {
  // Cleared before the checks, so an early return leaves the store disarmed even after a previous
  // load.
  g_options.count = 0;
  if (path == nullptr || count <= 0) return;
  copy_cut(g_options.path, path, kMaxPathChars);
  const int32_t armed = std::min(count, kMaxFields);
  for (int i = 0; i < armed; ++i) {
    OptionField& field = g_options.fields[i];
    field.addr = addrs[i];
    // A width other than 2 is taken as one byte.
    field.width = widths[i] == 2 ? 2 : 1;
    copy_cut(field.name, names && names[i] ? names[i] : "f", kMaxNameChars);
    field.min = mins ? mins[i] : INT32_MIN;
    field.max = maxs ? maxs[i] : INT32_MAX;
    field.loaded = 0;
    field.valid = 0;
  }
  // The count must be set and the counters cleared before load_file, because apply_line searches
  // only up to the count and adds to the counters.
  g_options.count = armed;
  g_options.have_file = 0;
  g_options.file_opened = 0;
  g_options.matched = 0;
  g_options.rejected = 0;
  g_options.version_rejected = 0;
  load_file();
}

int32_t config_game_options_override(uint32_t address, int32_t fallback) {
  if (!g_options.have_file) return fallback;
  for (int i = 0; i < g_options.count; ++i) {
    const OptionField& field = g_options.fields[i];
    // Dropping the top three bits makes segment views equal: 0x80010000 and 0xA0010000 both
    // compare as 0x00010000.
    if ((field.addr & 0x1FFFFFFFu) != (address & 0x1FFFFFFFu)) continue;
    return field.valid ? field.loaded : fallback;
  }
  return fallback;
}

void config_game_options_save() {
  // A file of a newer format belongs to a newer runtime: leave it as it is.
  if (g_options.count == 0 || g_options.version_rejected) return;
  uint32_t values[kMaxFields];
  bool any_set = false;
  for (int i = 0; i < g_options.count; ++i) {
    // Guest memory is read once per field, so the values tested for nonzero are the ones written.
    values[i] = current_value(g_options.fields[i]);
    any_set |= values[i] != 0;
  }
  // A first run that never changed an option leaves no file.
  if (!any_set && !g_options.have_file) return;
  std::string text = "# Persistent game options (issue #5). Written by the runtime on exit.\n";
  text += format("format_version=%d\n", kFormatVersion);
  for (int i = 0; i < g_options.count; ++i) text += format("%s=%u\n", g_options.fields[i].name, values[i]);
  config_replace_text_file(g_options.path, text);
}

size_t config_game_options_json(char* buffer, size_t size) {
  std::string path = g_options.path;
  // Done before the escaping, so a Windows path shows single forward slashes instead of doubled
  // backslashes.
  std::replace(path.begin(), path.end(), '\\', '/');
  std::string text = format(
      "{\"count\":%d,\"have_file\":%d,\"fopen\":%d,\"matched\":%d,\"rejected\":%d,\"version_rejected\":%d,"
      "\"format_version\":%d,\"path\":\"%s\",\"fields\":[",
      g_options.count, g_options.have_file, g_options.file_opened, g_options.matched, g_options.rejected,
      g_options.version_rejected, kFormatVersion, json_escape(path.c_str()).c_str());
  for (int i = 0; i < g_options.count && text.size() < size; ++i) {
    const OptionField& field = g_options.fields[i];
    text += format(
        "%s{\"name\":\"%s\",\"addr\":\"0x%08X\",\"size\":%d,\"min\":%d,\"max\":%d,\"loaded\":%u,\"valid\":%d,"
        "\"cur\":%u}",
        i ? "," : "", json_escape(field.name).c_str(), field.addr, field.width, field.min, field.max,
        static_cast<uint32_t>(field.loaded), field.valid, current_value(field));
  }
  if (text.size() < size) text += "]}";
  if (size > 0) {
    // Keeps one byte for the NUL. A size of 0 skips the copy, so the buffer is not touched at all.
    const size_t kept = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), kept);
    buffer[kept] = '\0';
  }
  return text.size();
}
