// The player's display choices and controller assignments beside the
// executable, kept as plain key=value text in "calvane-port.ini".
#pragma once

#include <filesystem>
#include <map>
#include <string>

class PortSettings {
 public:
  // Empties the store and reads path; a missing or unreadable file leaves it
  // empty. Lines without a key, without "=" and comments are skipped.
  void load(const std::filesystem::path& path);
  std::string get(const std::string& key, const std::string& fallback) const;
  // A whole decimal number in -1..32767; fallback otherwise.
  int get_int(const std::string& key, int fallback) const;
  // Writes the store through a temporary file moved over the old one; the old
  // contents are kept as the backup first. False when the file could not be
  // replaced (the previous file is then still in place).
  bool save() const;

  const std::filesystem::path& path() const { return path_; }
  // Ordered by plain byte comparison, the order the file is written in.
  std::map<std::string, std::string> entries;

 private:
  std::filesystem::path path_;
};

// The one store of the program.
PortSettings& shell_port_settings();
