/*
 * Turns names and the program's location into file system paths. shell_exe_dir picks the base
 * folder, and shell_locate_file builds on it: the name as given first, then beside the program,
 * then in the folders above. Conversions to absolute paths use the error_code overloads, so a
 * failure there leads to a fallback value and not to a file system exception.
 */
#include "shell/paths.h"

#include <cctype>
#include <system_error>

#include "platform/platform.h"

namespace {

std::filesystem::path directory_of_absolute(const char* file) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(file, error);
  return error ? std::filesystem::path() : absolute.parent_path();
}

}  // namespace

std::filesystem::path shell_absolute(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute;
}

std::filesystem::path shell_exe_dir(const char* argv0) {
  std::filesystem::path dir = platform_program_dir();
  const char* appimage = platform_env_text("APPIMAGE");
  // Each later source is tried only while dir is empty. directory_of_absolute returns an empty
  // path on failure, which lets the next source have its turn.
  if (dir.empty() && appimage != nullptr && appimage[0] != '\0') dir = directory_of_absolute(appimage);
  if (dir.empty() && argv0 != nullptr && argv0[0] != '\0') dir = directory_of_absolute(argv0);
  return dir.empty() ? std::filesystem::path(".") : dir;
}

std::filesystem::path shell_find_upward(const std::filesystem::path& start, const std::filesystem::path& name) {
  std::error_code error;
  std::filesystem::path dir = std::filesystem::absolute(start, error);
  if (error) dir = std::filesystem::current_path(error);
  // A start that is not a directory, such as a file, begins the search at its parent.
  if (!std::filesystem::is_directory(dir, error)) dir = dir.parent_path();
  while (!dir.empty()) {
    if (shell_path_exists(dir / name)) return dir;
    std::filesystem::path parent = dir.parent_path();
    // The root is its own parent; without this test the loop would never end there.
    if (parent == dir) break;
    dir = std::move(parent);
  }
  return {};
}

std::filesystem::path shell_locate_file(const std::filesystem::path& name, const char* argv0) {
  if (name.empty()) return {};
  if (shell_path_exists(name)) return name.is_absolute() ? name : shell_absolute(name);
  if (name.is_absolute()) return {};
  const std::filesystem::path program_dir = shell_exe_dir(argv0);
  const std::filesystem::path beside = program_dir / name;
  if (shell_path_exists(beside)) return shell_absolute(beside);
  const std::filesystem::path above = shell_find_upward(program_dir, name);
  // The search returns the folder that holds name, so name is joined to it again.
  return above.empty() ? std::filesystem::path() : shell_absolute(above / name);
}

std::filesystem::path shell_beside_program(const char* argv0, const std::filesystem::path& path) {
  if (path.empty()) return {};
  return shell_exe_dir(argv0) / path;
}

std::filesystem::path shell_program_file(const char* argv0, const char* name) { return shell_exe_dir(argv0) / name; }

std::string shell_trim_copy(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  // Text of nothing but white space leaves begin equal to end, which gives an empty string.
  return text.substr(begin, end - begin);
}

std::filesystem::path shell_path_from_text(const std::string& text) { return std::filesystem::path(text); }
