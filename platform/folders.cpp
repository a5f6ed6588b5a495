// Where the program lives and where it may keep per-user data.
#include "platform/platform.h"

#include <system_error>

std::filesystem::path platform_program_dir() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return executable.parent_path();
}

std::filesystem::path platform_user_data_dir() {
  // The base-directory rules say a relative value is invalid and must be ignored.
  const char* data_home = platform_env_text("XDG_DATA_HOME");
  if (data_home != nullptr && data_home[0] == '/') return data_home;
  const char* home = platform_env_text("HOME");
  if (home == nullptr || home[0] == '\0') return {};
  return std::filesystem::path(home) / ".local" / "share";
}
