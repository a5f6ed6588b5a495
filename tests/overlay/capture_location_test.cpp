/*
 * Checks where the capture file is placed, by building a small folder tree for each table row and
 * comparing the path overlay_capture_location returns. The rows cover environment files in the
 * project folder, in the program folder and in folders above it, and the default used when none
 * sets a value. Relative values are resolved against the folder of the file that holds them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "overlay/capture_location.h"
#include "tests/core/machine_fixture.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& text) {
  // An ofstream creates no folders, so the parents must come first.
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

TEST(CaptureLocation, EnvironmentFilesBesideTheProjectAndAboveTheProgram) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // relative to the test folder
    std::string expected;                                     // relative to the test folder
  } cases[] = {
      {"no variable and no file", {}, "a/b/prog/overlay_captures.json"},
      {"a relative root two folders above the program",
       {{"a/.varnlode.env", "# comment\nPSX_OVERLAY_CAPTURE_ROOT = caps\n"}},
       "a/caps/Game/overlay_captures.json"},
      {"quotes are dropped", {{"project/.varnlode.env", "PSX_OVERLAY_CAPTURES='c.json'\n"}}, "project/c.json"},
      {"one quote character stays", {{"project/.env", "PSX_OVERLAY_CAPTURES=\"\n"}}, "project/\""},
      {"an empty value does not end the search",
       {{"project/.varnlode.env", "PSX_OVERLAY_CAPTURES=\n"}, {"project/.env", "PSX_OVERLAY_CAPTURES=\"d.json\"\n"}},
       "project/d.json"},
      {"the project's file comes first",
       {{"project/.env", "PSX_OVERLAY_CAPTURES=p.json\n"}, {"a/b/prog/.varnlode.env", "PSX_OVERLAY_CAPTURES=q.json\n"}},
       "project/p.json"},
      {"an absolute value stands", {{"a/b/.varnlode.env", "PSX_OVERLAY_CAPTURES=/x/y.json\n"}}, "/x/y.json"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A numbered folder per row keeps one row's environment files out of the next row's search.
    const fs::path dir = fs::path(test_own_dir()) / std::to_string(n++);
    for (const auto& [file, text] : c.files) write(dir / file, text);
    // Rows without a file in the program folder still need it to exist.
    fs::create_directories(dir / "a/b/prog");
    const fs::path expected = c.expected[0] == '/' ? fs::path(c.expected) : dir / c.expected;
    EXPECT_EQ(overlay_capture_location(dir / "a/b/prog", dir / "project", "Game"), expected);
  }
}

}  // namespace
