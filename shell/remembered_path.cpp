#include "shell/remembered_path.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/platform.h"
#include "shell/paths.h"

namespace {

std::filesystem::path relative_inside(const std::filesystem::path& folder, const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::weakly_canonical(folder, error);
  if (error) return path;
  const std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
  if (error) return path;
  const std::filesystem::path relative = target.lexically_relative(base);
  if (relative.empty() || relative.is_absolute() || relative.string().rfind("..", 0) == 0) return path;
  return relative;
}

}  // namespace

std::filesystem::path shell_read_remembered_path(const char* argv0, const char* name) {
  std::ifstream file(shell_program_file(argv0, name), std::ios::binary);
  std::string line;
  if (!file || !std::getline(file, line)) return {};
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.empty()) return {};
  return shell_exe_dir(argv0) / shell_path_from_text(line);
}

void shell_remember_path(const char* argv0, const char* name, const std::filesystem::path& path) {
  std::string text = relative_inside(shell_exe_dir(argv0), path).string();
  std::replace(text.begin(), text.end(), '\\', '/');
  text += "\n";
  std::string error;
  platform_replace_file(shell_program_file(argv0, name), text.data(), text.size(), error);
}
