// Path texts of settings.toml: paths inside the settings file's folder are
// stored relative to it, so the folder can move as a whole.
#include <algorithm>
#include <system_error>

#include "config/user_settings.h"

std::filesystem::path config_path_relative_to_dir(const std::filesystem::path& path,
                                                  const std::filesystem::path& base) {
  if (path.empty() || base.empty() || !path.is_absolute()) return path;
  std::error_code ec;
  const std::filesystem::path resolved_base = std::filesystem::weakly_canonical(base, ec);
  if (ec) return path;
  const std::filesystem::path resolved_path = std::filesystem::weakly_canonical(path, ec);
  if (ec) return path;
  const std::filesystem::path relative = resolved_path.lexically_relative(resolved_base);
  if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") return path;
  return relative;
}

std::string config_settings_path_text(const std::filesystem::path& settings_path, const std::filesystem::path& path) {
  std::string text = config_path_relative_to_dir(path, settings_path.parent_path()).string();
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}
