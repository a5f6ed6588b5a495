// The entry-name rule that keeps extraction inside the staging folder.
#include <vector>

#include "modpkg/zip_reader.h"

namespace VarnlodeV4 {

namespace {

constexpr size_t kZipPathMaxBytes = 512;

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// NUL would cut the name short at the file system, and control bytes have no
// business in a package file name.
bool has_control_byte(std::string_view name) {
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

}  // namespace

bool zip_entry_path_is_safe(std::string_view name) {
  if (name.empty() || name.size() > kZipPathMaxBytes) return false;
  if (name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') return false;
  if (has_control_byte(name)) return false;

  // Empty parts are refused before folding: "a//.." names the staging folder
  // itself on the file system, so folding "" with ".." would hide an escape.
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t slash = name.find_first_of("/\\", start);
    const std::string_view part = name.substr(start, slash - start);
    if (part.empty()) return false;
    if (part == "..") {
      // A ".." with nothing left to fold stays in the name for good.
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return !parts.empty();
}

}  // namespace VarnlodeV4
