// Fuzz entry over the mod selection's state.toml: a file that reads writes
// back, reads again and writes the same text; one that does not names the file.
#include <fstream>
#include <sstream>
#include <string>

#include "modpkg/modpkg.h"
#include "tests/support/fuzz_entry.h"
#include "tests/support/fuzz_toml.h"

namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string fuzz_check(std::span<const uint8_t> input) {
  using VarnlodeV4::ModPackageManager;
  // The manager names its file by its folder, here the working directory.
  const std::filesystem::path path = std::filesystem::path(".") / fuzz_toml_write("state.toml", input);
  ModPackageManager first(".");
  std::string error;
  const bool read = first.read_state(&error);
  if (const std::string owed = fuzz_owed_utf8_refusal(input, path); !owed.empty())
    return fuzz_check_utf8_refusal(owed, !read, error);
  if (!read)
    return error.rfind(path.string() + ": ", 0) == 0 ? "" : "refusal does not name the file: " + error;
  if (!first.write_state(&error)) return "state read but not written: " + error;
  const std::string written = read_text(path);
  ModPackageManager second(".");
  if (!second.read_state(&error)) return "written state does not read back: " + error;
  if (!second.write_state(&error)) return "state read back but not written: " + error;
  if (read_text(path) != written) return "state changes between two round trips:\n" + written;
  return "";
}
