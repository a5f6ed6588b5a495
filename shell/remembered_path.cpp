/*
 * Keeps a chosen path in a one-line text file beside the program, written relative to the program
 * folder where possible and joined to that folder again when read.
 */
#include "shell/remembered_path.h"

#include <algorithm>
#include <fstream>
#include <string>

#include "config/user_settings.h"
#include "platform/platform.h"
#include "shell/paths.h"

std::filesystem::path shell_read_remembered_path(const char* argv0, const char* name) {
  std::ifstream file(shell_program_file(argv0, name), std::ios::binary);
  std::string line;
  if (!file || !std::getline(file, line)) return {};
  return shell_remembered_path_in(line, shell_exe_dir(argv0));
}

std::filesystem::path shell_remembered_path_in(std::string_view bytes, const std::filesystem::path& dir) {
  // Without a line feed, find returns npos and the whole text is the line.
  std::string_view line = bytes.substr(0, bytes.find('\n'));
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) return {};
  // Joining an absolute path replaces dir, so choices outside the program folder survive.
  return dir / shell_path_from_text(std::string(line));
}

void shell_remember_path(const char* argv0, const char* name, const std::filesystem::path& path) {
  std::string text = config_path_relative_to_dir(path, shell_exe_dir(argv0)).string();
  std::replace(text.begin(), text.end(), '\\', '/');
  text += "\n";
  std::string error;
  // The error text is dropped: failing to remember does not stop the caller.
  platform_replace_file(shell_program_file(argv0, name), text.data(), text.size(), error);
}
