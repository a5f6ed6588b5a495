/*
 * Checks a table of entry names against zip_entry_path_is_safe, with accepted and refused names
 * side by side.
 */
#include <gtest/gtest.h>

#include "modpkg/zip_reader.h"

namespace VarnlodeV4 {
namespace {

TEST(ZipEntryPath, KeepsExtractionInsideTheStagingFolder) {
  // Depth decides the dotted names: "a/b/.." still leaves a and passes, while "a/.." leaves
  // nothing and fails. A letter before a colon is refused, a digit is not. The explicit length 3
  // keeps the null byte in the name.
  const struct {
    std::string name;
    bool safe;
  } cases[] = {
      {"manifest.toml", true},
      {"a/./b", true},
      {"a/b/../c", true},
      {"./a", true},
      {"a/b/..", true},
      {"1:x", true},
      {"data/\xC3\xA9t\xC3\xA9.bin", true},
      {std::string(512, 'n'), true},
      {std::string(513, 'n'), false},
      {"", false},
      {".", false},
      {"a/..", false},
      {"..", false},
      {"../a", false},
      {"a/../../b", false},
      {"a/b/../../..", false},
      {"/a", false},
      {"\\a", false},
      {"c:a", false},
      {"Z:/a", false},
      {"a//b", false},
      {"a//../../b", false},
      {"a/", false},
      {"a\\..\\..\\b", false},
      {std::string("a\0b", 3), false},
      {"a\nb", false},
      {"a\x1F", false},
      {"a\x7F", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zip_entry_path_is_safe(c.name), c.safe);
  }
}

}  // namespace
}  // namespace VarnlodeV4
