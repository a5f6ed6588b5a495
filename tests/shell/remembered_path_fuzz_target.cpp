// Fuzz entry over "disc.cfg" and "bios.cfg": whatever the file holds, the
// path read from it comes from its first line alone, without line ends, and
// lies in the program folder unless the line names an absolute path.
#include "shell/remembered_path.h"
#include "tests/support/fuzz_entry.h"

std::string fuzz_check(std::span<const uint8_t> input) {
  const std::string_view bytes(reinterpret_cast<const char*>(input.data()), input.size());
  const std::filesystem::path dir = "/program/folder";
  const std::filesystem::path path = shell_remembered_path_in(bytes, dir);
  const std::string first_line(bytes.substr(0, bytes.find('\n')));
  if (path.empty()) {
    if (first_line.find_first_not_of('\r') != std::string::npos) return "a first line with text read as no path";
    return "";
  }
  const std::string text = path.string();
  if (text.find('\n') != std::string::npos) return "a path across lines";
  if (!text.empty() && text.back() == '\r') return "a path ending in a carriage return";
  if (text.rfind(dir.string(), 0) != 0 && !path.is_absolute()) return "a relative path outside the program folder";
  return "";
}
