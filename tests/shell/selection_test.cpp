// Disc lists, expected IDs, remembered paths and BIOS path resolution.
#include <gtest/gtest.h>

#include "shell/bios_select.h"
#include "shell/disc_select.h"
#include "shell/paths.h"
#include "shell/remembered_path.h"
#include "tests/platform/scratch.h"
#include "tests/shell/shell_files.h"

namespace {

namespace fs = std::filesystem;

// File names are matched without regard to folder or case. The default ID applies only when the
// table is empty; with a table, an unlisted file has no expected ID.
TEST(DiscIds, PerFileTableAndDefault) {
  EXPECT_EQ(shell_expected_disc_id(shell_disc_id_table({}, {}), "any.bin", "SLUS-00001"), "SLUS-00001");
  const DiscIdTable table = shell_disc_id_table({"/g/DISC1.BIN", "/g/DISC2.BIN"}, {"SLUS-1", "SLUS-2"});
  EXPECT_EQ(shell_expected_disc_id(table, "/elsewhere/disc2.bin", "SLUS-00001"), "SLUS-2");
  EXPECT_EQ(shell_expected_disc_id(table, "/g/other.bin", "SLUS-00001"), "");
}

// The pick counts discs from 1 and clamps: 0 gives the first and 9 the last. A player's own path
// wins only if its file name matches the picked disc's, ignoring case. The index lookup counts
// from 0 and gives -1 for no match.
TEST(DiscList, PickAndIndexByFileName) {
  const std::vector<fs::path> list{"/g/Disc1.cue", "/g/Disc2.cue"};
  EXPECT_EQ(shell_disc_pick_from_list(list, 2, "/mine/DISC2.CUE"), fs::path("/mine/DISC2.CUE"));
  EXPECT_EQ(shell_disc_pick_from_list(list, 2, "/mine/disc1.cue"), fs::path("/g/Disc2.cue"));
  EXPECT_EQ(shell_disc_pick_from_list(list, 9, ""), fs::path("/g/Disc2.cue"));
  EXPECT_EQ(shell_disc_pick_from_list(list, 0, ""), fs::path("/g/Disc1.cue"));
  EXPECT_EQ(shell_disc_index_in_list(list, "/x/DISC2.cue"), 1);
  EXPECT_EQ(shell_disc_index_in_list(list, "/x/disc3.cue"), -1);
  EXPECT_EQ(shell_disc_index_in_list(list, ""), -1);
}

// Each test remembers into a file of its own: CTest runs them side by side in
// the one program folder.
class RememberedPath : public testing::Test {
 protected:
  // The file lies in the program folder, outside the scratch folder, so it has to be removed here.
  ~RememberedPath() override { fs::remove(file_); }
  // Members are initialised in the order they are declared: name_ points into name_str_, and file_
  // needs both program_dir_ and name_. Reordering them would read members not yet built.
  const fs::path program_dir_ = shell_exe_dir("");
  const std::string name_str_ =
      std::string("remembered-") + testing::UnitTest::GetInstance()->current_test_info()->name() + ".cfg";
  const char* name_ = name_str_.c_str();
  const fs::path file_ = program_dir_ / name_;
  ScratchDir dir_;
};

TEST_F(RememberedPath, InsideProgramFolderIsRelative) {
  shell_remember_path("", name_, program_dir_ / "games" / "name.cue");
  EXPECT_EQ(read_text(file_), "games/name.cue\n");
  EXPECT_EQ(shell_read_remembered_path("", name_), program_dir_ / "games" / "name.cue");
}

TEST_F(RememberedPath, OutsideStaysAbsolute) {
  const fs::path outside = dir_.path() / "x.cue";
  shell_remember_path("", name_, outside);
  EXPECT_EQ(read_text(file_), outside.string() + "\n");
  EXPECT_EQ(shell_read_remembered_path("", name_), outside);
}

// A blank first line means no path, even when a later line holds one, and a missing file reads the
// same way.
TEST_F(RememberedPath, FirstLineOnlyWithLineEndsRemoved) {
  write_text(file_, "a.cue\r\n\r\nb.cue\n");
  EXPECT_EQ(shell_read_remembered_path("", name_), program_dir_ / "a.cue");
  write_text(file_, "\nb.cue\n");
  EXPECT_EQ(shell_read_remembered_path("", name_), fs::path());
  fs::remove(file_);
  EXPECT_EQ(shell_read_remembered_path("", name_), fs::path());
}

// A typed path finds the file on disk whatever its case and comes back absolute with the real
// spelling. A path that matches nothing is returned as typed.
TEST(BiosPath, TypedPathsResolve) {
  ScratchDir dir;
  write_text(dir.path() / "bios" / "SCPH1001.BIN", "x");
  // The working folder belongs to the whole process, so it is put back before the scratch folder
  // goes away.
  const fs::path here = fs::current_path();
  fs::current_path(dir.path());
  EXPECT_EQ(shell_resolve_bios_path("bios/scph1001.bin", ""), dir.path() / "bios" / "SCPH1001.BIN");
  EXPECT_EQ(shell_resolve_bios_path("bios/SCPH1001.BIN", ""), dir.path() / "bios" / "SCPH1001.BIN");
  fs::current_path(here);
  EXPECT_EQ(shell_resolve_bios_path("", ""), fs::path());
  EXPECT_EQ(shell_resolve_bios_path((dir.path() / "none.bin").string(), ""), dir.path() / "none.bin");
  EXPECT_EQ(shell_resolve_bios_path("no-such-folder/none.bin", ""), fs::path("no-such-folder/none.bin"));
}

}  // namespace
