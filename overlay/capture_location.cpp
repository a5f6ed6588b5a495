#include "overlay/capture_location.h"

#include <fstream>
#include <vector>

#include "platform/platform.h"

namespace {

std::string trim(const std::string& text) {
  const char* blank = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(blank);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blank) - first + 1);
}

struct CaptureValues {
  std::string captures;
  std::string root;
  std::filesystem::path base;
};

// Reads the two keys of one environment file; true when either is now set.
bool read_env_file(const std::filesystem::path& file, CaptureValues& values) {
  std::ifstream in(file);
  if (!in) return false;
  bool found = false;
  for (std::string line; std::getline(in, line);) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = trim(line.substr(0, equals));
    std::string value = trim(line.substr(equals + 1));
    if (value.size() >= 2 && (value[0] == '\'' || value[0] == '"') && value.back() == value[0]) {
      value = value.substr(1, value.size() - 2);
    }
    if (key == "PSX_OVERLAY_CAPTURES") {
      values.captures = value;
    } else if (key == "PSX_OVERLAY_CAPTURE_ROOT") {
      values.root = value;
    } else {
      continue;
    }
    if (!found) values.base = file.parent_path();
    found = true;
  }
  return !values.captures.empty() || !values.root.empty();
}

}  // namespace

std::filesystem::path overlay_resolve_path(const std::filesystem::path& base, const std::string& path) {
  const std::filesystem::path p(path);
  return p.is_absolute() ? p : base / p;
}

std::filesystem::path overlay_capture_location(const std::filesystem::path& program_dir,
                                               const std::filesystem::path& project_dir, const std::string& game_name) {
  CaptureValues values;
  const char* captures = platform_env_text("PSX_OVERLAY_CAPTURES");
  const char* root = platform_env_text("PSX_OVERLAY_CAPTURE_ROOT");
  values.captures = captures ? captures : "";
  values.root = root ? root : "";
  values.base = project_dir;
  if (values.captures.empty() && values.root.empty()) {
    std::vector<std::filesystem::path> files = {project_dir / ".varnlode.env", project_dir / ".env"};
    std::filesystem::path folder = program_dir;
    for (int i = 0; i < 8; ++i) {
      files.push_back(folder / ".varnlode.env");
      if (folder == folder.parent_path()) break;
      folder = folder.parent_path();
    }
    for (const std::filesystem::path& file : files) {
      if (read_env_file(file, values)) break;
    }
  }
  if (!values.captures.empty()) return overlay_resolve_path(values.base, values.captures);
  if (!values.root.empty()) return overlay_resolve_path(values.base, values.root) / game_name / "overlay_captures.json";
  return program_dir / "overlay_captures.json";
}
