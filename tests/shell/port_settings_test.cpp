/*
 * Runs the settings store against real files: text is written, loaded into a map of entries,
 * changed there and saved again. The failure cases check the files on disk as well as save's
 * result, since a failed save must leave the earlier settings and their backup as they were.
 */
#include <gtest/gtest.h>

#include "shell/port_settings.h"
#include "tests/platform/scratch.h"
#include "tests/shell/shell_files.h"

namespace {

class PortSettingsFile : public testing::Test {
 protected:
  PortSettings load(const std::string& text) {
    write_text(path_, text);
    PortSettings settings;
    settings.load(path_);
    return settings;
  }
  ScratchDir dir_;
  // Both paths are built from dir_, so dir_ has to be declared before them.
  std::filesystem::path path_ = dir_.path() / "calvane-port.ini";
  std::filesystem::path backup_ = dir_.path() / "calvane-port.ini.bak";
};

TEST_F(PortSettingsFile, LineForms) {
  // A line splits at its first '=', so "a==b" gives "=b". Lines with no '=' or no key are dropped,
  // and '#' marks a comment only in the first column. A final carriage return goes but a trailing
  // space stays, and the last duplicate wins.
  const PortSettings s = load("a==b\n=x\nnovalue\n#k=v\n #k=v\nk=v\r\ntrail=v \nd=1\nd=2\n");
  const std::map<std::string, std::string> expected{
      {"a", "=b"}, {" #k", "v"}, {"k", "v"}, {"trail", "v "}, {"d", "2"}};
  EXPECT_EQ(s.entries, expected);
}

TEST_F(PortSettingsFile, MissingFileGivesEmptyStore) {
  PortSettings s;
  // Loading replaces the entries, even when there is no file to read.
  s.entries["stale"] = "1";
  s.load(dir_.path() / "absent.ini");
  EXPECT_TRUE(s.entries.empty());
  EXPECT_EQ(s.path(), dir_.path() / "absent.ini");
}

TEST_F(PortSettingsFile, GetIntAcceptsOnlyWholeNumbersInRange) {
  // The limits show at their edges: -1 is taken and -2 refused, and 32768 is already too high. A
  // leading space or plus sign is accepted, a trailing space is not.
  const PortSettings s = load("empty=\nsuffix=12abc\nlow=-2\nhigh=32768\ntrail=1 \nlead= 42\nplus=+7\nminus=-1\n");
  const struct {
    const char* key;
    int expected;
  } cases[] = {{"empty", 99}, {"suffix", 99}, {"low", 99},  {"high", 99},   {"trail", 99},
               {"lead", 42},  {"plus", 7},    {"minus", -1}, {"absent", 99}};
  for (const auto& c : cases) EXPECT_EQ(s.get_int(c.key, 99), c.expected) << c.key;
  EXPECT_EQ(s.get("absent", "dflt"), "dflt");
}

TEST_F(PortSettingsFile, SaveWritesBannerAndByteOrder) {
  PortSettings s = load("# comment\nbad line\nk=1\nk=2\n");
  s.entries["B"] = "x";
  s.entries["a"] = "y";
  s.entries["aa"] = "z";
  ASSERT_TRUE(s.save());
  // Only entries survive a save, so the comment and the bad line are gone. Capitals sort before
  // small letters in byte order.
  EXPECT_EQ(read_text(path_), "# Quillmark native port settings\nB=x\na=y\naa=z\nk=2\n");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "calvane-port.ini.tmp"));
}

TEST_F(PortSettingsFile, BackupHoldsThePreviousVersion) {
  PortSettings s;
  s.load(path_);
  s.entries["v"] = "1";
  ASSERT_TRUE(s.save());
  EXPECT_FALSE(std::filesystem::exists(backup_));
  s.entries["v"] = "2";
  ASSERT_TRUE(s.save());
  EXPECT_EQ(read_text(backup_), "# Quillmark native port settings\nv=1\n");
  EXPECT_EQ(read_text(path_), "# Quillmark native port settings\nv=2\n");
}

// A backup left from earlier is the only copy when the settings file is gone;
// saving must not throw it away.
TEST_F(PortSettingsFile, LoneBackupSurvivesSave) {
  write_text(backup_, "old=1\n");
  PortSettings s;
  s.load(path_);
  s.entries["new"] = "1";
  ASSERT_TRUE(s.save());
  EXPECT_EQ(read_text(backup_), "old=1\n");
}

// When the new file cannot be moved into place the old one stays whole.
TEST_F(PortSettingsFile, FailedSaveKeepsTheOldFile) {
  write_text(path_, "keep=1\n");
  PortSettings s;
  s.load(path_);
  s.entries["keep"] = "2";
  // A folder under the temporary file's name blocks the save.
  std::filesystem::create_directory(dir_.path() / "calvane-port.ini.tmp");
  EXPECT_FALSE(s.save());
  EXPECT_EQ(read_text(path_), "keep=1\n");
}

TEST_F(PortSettingsFile, FailedWriteKeepsTheOldFileAndBackup) {
  write_text(path_, "keep=1\n");
  write_text(backup_, "older=1\n");
  PortSettings s;
  s.load(path_);
  s.entries["long"] = std::string(4096, 'x');
  {
    // The value alone is 4096 bytes, so the write breaks off at 1024. The backup may therefore be
    // replaced only once the new file is complete.
    FileSizeLimit limit(1024);
    EXPECT_FALSE(s.save());
  }
  EXPECT_EQ(read_text(path_), "keep=1\n");
  EXPECT_EQ(read_text(backup_), "older=1\n");
}

TEST_F(PortSettingsFile, SaveIntoMissingFolderFails) {
  PortSettings s;
  s.load(dir_.path() / "no" / "calvane-port.ini");
  s.entries["k"] = "v";
  EXPECT_FALSE(s.save());
}

}  // namespace
