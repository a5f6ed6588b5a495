// Which file is mounted for the path a player chose.
#include <gtest/gtest.h>

#include "cdrom/disc/mount_choice.h"
#include "disc_fixture.h"

namespace disc_test {
namespace {

// Lays cue sheets and images in a temporary folder, resolves a path there and checks the file to
// mount, the flags telling how it was chosen and the note for the player. The images are one byte
// long, so these choices rest on names and on which files exist, not on sector data. Files stay
// for the rest of a test, so later cases also see the earlier ones.
class MountChoice : public DiscFolder {
 protected:
  static constexpr const char* kThreeTracks =
      "FILE \"game (Track 1).bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
      "FILE \"game (Track 2).bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n"
      "FILE \"game (Track 3).bin\" BINARY\n TRACK 03 AUDIO\n  INDEX 01 00:00:00\n";
  // The names must match the FILE lines of kThreeTracks, or the sheet counts as unusable.
  void write_tracks() {
    for (int i = 1; i <= 3; ++i) write_text("game (Track " + std::to_string(i) + ").bin", "x");
  }
};

TEST_F(MountChoice, PathsMountedAsTheyAre) {
  // None of these exist on disk, and an empty path comes back empty.
  for (const fs::path& p : {fs::path(), dir_ / "game.chd", dir_ / "game.mds"}) {
    const DiscMountChoice c = disc_resolve_mount_path(p);
    EXPECT_EQ(c.mount_path, p);
    // The sum is zero only if no flag is set.
    EXPECT_EQ(c.via_cue + c.switched_to_cue + c.cue_fell_back, 0);
    EXPECT_EQ(c.note, "");
  }
}

TEST_F(MountChoice, AUsableCueSheetIsMounted) {
  write_tracks();
  // The capitals show that the extension is matched in either case.
  const fs::path cue = write_text("game.CUE", kThreeTracks);
  const DiscMountChoice c = disc_resolve_mount_path(cue);
  EXPECT_EQ(c.mount_path, cue);
  EXPECT_EQ(c.via_cue, 1);
  EXPECT_EQ(c.data_file_path, dir_ / "game (Track 1).bin");
}

TEST_F(MountChoice, ABinBesideItsSheetSwitchesToTheSheet) {
  write_tracks();
  // The sheet's name has nothing in common with the image's; only its FILE line links the two.
  write_text("other name.cue", kThreeTracks);
  const DiscMountChoice c = disc_resolve_mount_path(dir_ / "game (Track 1).bin");
  EXPECT_EQ(c.mount_path, dir_ / "other name.cue") << "found by the folder walk";
  EXPECT_EQ(c.switched_to_cue, 1);
  EXPECT_EQ(c.note,
            "Mounting \"other name.cue\" instead of \"game (Track 1).bin\" so the disc's 3 tracks (including CD audio) "
            "are available.");

  write_text("solo.BIN", "x");
  write_text("solo.cue", "FILE \"solo.BIN\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n");
  const DiscMountChoice solo = disc_resolve_mount_path(dir_ / "solo.BIN");
  EXPECT_EQ(solo.mount_path, dir_ / "solo.cue");
  EXPECT_EQ(solo.note, "") << "one track: switched silently; the extension in capitals is an image's";

  // Two sheets lie in the folder by now, but neither names this image, so it is mounted itself.
  write_text("lonely.bin", "x");
  EXPECT_EQ(disc_resolve_mount_path(dir_ / "lonely.bin").mount_path, dir_ / "lonely.bin");
}

TEST_F(MountChoice, UnusableSheetsFallBackOrSayWhy) {
  // Tracks 2 and 3 are missing, which makes the whole sheet unusable although its data track is
  // there.
  write_text("game (Track 1).bin", "x");
  const DiscMountChoice partial = disc_resolve_mount_path(write_text("game.cue", kThreeTracks));
  EXPECT_EQ(partial.mount_path, dir_ / "game (Track 1).bin");
  EXPECT_EQ(partial.cue_fell_back, 1);
  EXPECT_EQ(partial.via_cue, 0);
  EXPECT_EQ(partial.note,
            "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back to \"game (Track "
            "1).bin\". CD audio tracks described by the cue will not be available.");

  // A damaged sheet that also names itself: the sheet holds no sectors, and
  // the image beside it stands in.
  write_text("self.bin", "x");
  EXPECT_EQ(
      disc_resolve_mount_path(write_text("self.cue", "FILE \"gone.bin\" BINARY\nFILE \"self.cue\" BINARY\n")).mount_path,
      dir_ / "self.bin");

  // An .img stands in as well as a .bin, again by sharing the sheet's name.
  write_text("lost.img", "x");
  EXPECT_EQ(disc_resolve_mount_path(write_text("lost.cue", "FILE \"gone.bin\" BINARY\n")).mount_path,
            dir_ / "lost.img");

  // No image is named after x.cue, so the sheet stays the mount path and the note gives the
  // reason. The WAVE file is missing too, yet its type is what gets reported; missing BINARY files
  // are all listed.
  const struct {
    const char* sheet;
    const char* note;
  } notes[] = {
      {"FILE \"music.wav\" WAVE\n",
       "The cue sheet \"x.cue\" references a non-BINARY track payload (WAVE/MP3), which has no fixed sector geometry "
       "and cannot be mounted."},
      {"FILE \"a.bin\" BINARY\nFILE \"b.bin\" BINARY\n",
       "The cue sheet \"x.cue\" references files that are not next to it: \"a.bin\", \"b.bin\"."},
      {"REM nothing\n", "The cue sheet \"x.cue\" names no FILE."},
  };
  for (const auto& n : notes) {
    const DiscMountChoice c = disc_resolve_mount_path(write_text("x.cue", n.sheet));
    EXPECT_EQ(c.mount_path, dir_ / "x.cue");
    EXPECT_EQ(c.note, n.note);
  }
  // This sheet was never written, so reading it fails.
  EXPECT_EQ(disc_resolve_mount_path(dir_ / "unread.cue").note, "The cue sheet \"unread.cue\" could not be read.");
}

}  // namespace
}  // namespace disc_test
