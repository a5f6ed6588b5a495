/*
 * Settles on one capture path by trying sources in a fixed order and stopping at the first that
 * gives a non-empty value. overlay_capture_location carries the two values together with the
 * folder that relative paths start from: the project folder for environment variables, the file's
 * own folder for values read from a file. Parsing is kept apart from file access, so
 * overlay_env_file_parse works on plain text.
 */
#include "overlay/capture_location.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/platform.h"

namespace {

std::string trim(const std::string& text) {
  const char* blank = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(blank);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blank) - first + 1);
}

// `base` belongs to the source of the two values and must change with them, or a relative path
// would resolve against the wrong folder.
struct CaptureValues {
  std::string captures;
  std::string root;
  std::filesystem::path base;
};

}  // namespace

bool overlay_env_file_parse(std::string_view text, std::string& captures, std::string& root) {
  bool found = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string line = trim(std::string(text.substr(0, end)));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line[0] == '#') continue;
    // Splits at the first '=', so a value may contain more of them.
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = trim(line.substr(0, equals));
    std::string value = trim(line.substr(equals + 1));
    // The length test stops a lone quote from counting as a pair. Blanks inside the quotes
    // survive, as trimming came first.
    if (value.size() >= 2 && (value[0] == '\'' || value[0] == '"') && value.back() == value[0]) {
      value = value.substr(1, value.size() - 2);
    }
    if (key == "PSX_OVERLAY_CAPTURES") {
      captures = value;
    } else if (key == "PSX_OVERLAY_CAPTURE_ROOT") {
      root = value;
    } else {
      continue;
    }
    found = true;
  }
  return found;
}

namespace {

// Reads the two keys of one environment file; true when either is now set.
bool read_env_file(const std::filesystem::path& file, CaptureValues& values) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (overlay_env_file_parse(text, values.captures, values.root)) values.base = file.parent_path();
  // A file that names a key but leaves it empty does not end the search.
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
  // One non-empty variable is enough to keep the files from being read.
  if (values.captures.empty() && values.root.empty()) {
    std::vector<std::filesystem::path> files = {project_dir / ".varnlode.env", project_dir / ".env"};
    std::filesystem::path folder = program_dir;
    for (int i = 0; i < 8; ++i) {
      files.push_back(folder / ".varnlode.env");
      // At the file system root the parent is the folder itself, so going on would add the same
      // file again.
      if (folder == folder.parent_path()) break;
      folder = folder.parent_path();
    }
    for (const std::filesystem::path& file : files) {
      if (read_env_file(file, values)) break;
    }
  }
  // An exact file beats a root. With base /proj, root "caps" and game "G1", the result is
  // /proj/caps/G1/overlay_captures.json.
  if (!values.captures.empty()) return overlay_resolve_path(values.base, values.captures);
  if (!values.root.empty()) return overlay_resolve_path(values.base, values.root) / game_name / "overlay_captures.json";
  return program_dir / "overlay_captures.json";
}
