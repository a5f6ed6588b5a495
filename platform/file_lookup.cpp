// BIOS files are often named in another case, or with a model prefix
// ("SCPH-1001.BIN" for "1001.bin"); this finds them anyway.
#include "platform/file_lookup.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>

// A path that cannot be examined, for instance for lack of permission, counts as absent.
bool shell_path_exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error) && !error;
}

namespace {

// The part of a file name after its last "-", upper-cased.
std::string name_key(const std::string& name) {
  // "SCPH-1001.BIN" and "1001.bin" both give "1001.BIN"; a name without a dash is used whole. The
  // cast to unsigned char is needed because toupper is undefined for negative values other than
  // EOF.
  const std::size_t dash = name.rfind('-');
  std::string key = dash == std::string::npos ? name : name.substr(dash + 1);
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

bool bios_like_extension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".bin" || extension == ".rom";
}

// Returns the first match in directory order, which is unspecified, so with several matching files
// the choice may vary. A missing folder or a failed listing gives an empty path.
std::filesystem::path search_folder(const std::filesystem::path& folder, const std::string& key) {
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return {};
  std::filesystem::directory_iterator it(folder, error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::filesystem::path& candidate = it->path();
    // Kept apart from the loop's own error, so one entry that cannot be examined is skipped
    // instead of ending the search.
    std::error_code kind_error;
    if (!std::filesystem::is_regular_file(candidate, kind_error)) continue;
    if (bios_like_extension(candidate) && name_key(candidate.filename().string()) == key) return candidate;
  }
  return {};
}

}  // namespace

std::filesystem::path shell_find_file_nocase(const std::filesystem::path& path) {
  if (path.empty()) return path;
  std::error_code error;
  // A directory with the wanted name does not count as found; the search goes on for a regular
  // file.
  if (shell_path_exists(path) && !std::filesystem::is_directory(path, error)) return path;
  const std::string key = name_key(path.filename().string());
  const std::filesystem::path folder = path.parent_path();
  std::filesystem::path found = search_folder(folder, key);
  if (found.empty()) found = search_folder(folder / "bios", key);
  return found.empty() ? path : found;
}
