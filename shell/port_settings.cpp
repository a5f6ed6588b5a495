/*
 * Keeps settings as a sorted map of text and moves it to and from a key=value file. load fills the
 * map and remembers the path that save writes to, so load has to run first. save does not write
 * into the live file: it finishes a temporary file, copies the old contents to a backup and then
 * moves the new file into place.
 */
#include "shell/port_settings.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/platform.h"

namespace {

constexpr const char kBanner[] = "# Quillmark native port settings";

// Appends to the whole name, so "a.ini" becomes "a.ini.bak" and keeps its extension.
std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix) {
  std::filesystem::path result = path;
  result += suffix;
  return result;
}

void add_line(std::map<std::string, std::string>& entries, std::string line) {
  // Every carriage return at the end goes: a value cannot keep one through a
  // save, since the next read would take it for the line end.
  while (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty() || line.front() == '#') return;
  const std::size_t equals = line.find('=');
  if (equals == std::string::npos || equals == 0) return;
  // Only the first equals sign splits, so "a=b=c" stores "b=c" under "a". A repeated key keeps its
  // last value.
  entries[line.substr(0, equals)] = line.substr(equals + 1);
}

std::string file_text(const std::map<std::string, std::string>& entries) {
  std::string text = std::string(kBanner) + "\n";
  for (const auto& [key, value] : entries) text += key + "=" + value + "\n";
  return text;
}

// The backup is written as a copy, so the settings file itself stays in place
// until the new one replaces it in one rename.
bool keep_backup(const std::filesystem::path& path) {
  std::ifstream old(path, std::ios::binary);
  if (!old) return false;
  std::ostringstream bytes;
  bytes << old.rdbuf();
  if (old.bad()) return false;
  const std::string contents = bytes.str();
  std::string error;
  return platform_replace_file(with_suffix(path, ".bak"), contents.data(), contents.size(), error);
}

}  // namespace

void PortSettings::load(const std::filesystem::path& path) {
  path_ = path;
  entries.clear();
  std::ifstream file(path, std::ios::binary);
  std::string line;
  while (file && std::getline(file, line)) add_line(entries, std::move(line));
}

std::string PortSettings::get(const std::string& key, const std::string& fallback) const {
  const auto found = entries.find(key);
  return found == entries.end() ? fallback : found->second;
}

int PortSettings::get_int(const std::string& key, int fallback) const {
  const std::string text = get(key, "");
  // A key stored with an empty value is treated like a missing one.
  if (text.empty()) return fallback;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0') return fallback;
  if (value < -1 || value > 32767) return fallback;
  return static_cast<int>(value);
}

bool PortSettings::save() const {
  const std::filesystem::path temporary = with_suffix(path_, ".tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << file_text(entries);
    // Closing flushes the buffered bytes, so a full disk shows up here, before the old file is
    // touched.
    out.close();
    if (out.fail()) return false;
  }
  std::error_code error;
  // A first save has nothing to back up. A failed backup ends the save with the old file still in
  // place.
  if (std::filesystem::exists(path_, error) && !keep_backup(path_)) return false;
  std::string move_error;
  return platform_move_file_replace(temporary, path_, move_error);
}

PortSettings& shell_port_settings() {
  static PortSettings settings;
  return settings;
}
