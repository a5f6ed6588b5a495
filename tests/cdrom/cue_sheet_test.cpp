// The cue sheet parser line by line, and the disc layouts that DiscImage
// builds from the sheets.
#include <gtest/gtest.h>

#include "cdrom/disc/cue_sheet.h"
#include "disc_fixture.h"

namespace disc_test {
namespace {

class CueSheetTest : public DiscFolder {};

// Covers quoted and bare names, lower-case keywords, leading blanks, and a missing type, which
// counts as not binary.
TEST_F(CueSheetTest, FileLinesTheirNamesAndTypes) {
  write_text("My Game (USA) [v1].bin", "x");
  write_text("plain.bin", "x");
  const struct {
    const char* line;
    const char* name;
    uint8_t binary;
  } cases[] = {
      {"FILE \"My Game (USA) [v1].bin\" BINARY", "My Game (USA) [v1].bin", 1},
      {"file plain.bin binary", "plain.bin", 1},
      {"  FILE \"track.wav\" WAVE", "track.wav", 0},
      {"FILE \"notype.bin\"", "notype.bin", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Parsing takes place after the files are written, and the sheet is rewritten under the same
    // name for each case.
    const CueSheet sheet = disc_parse_cue(write_text("a.cue", std::string(c.line) + "\n"));
    ASSERT_EQ(sheet.files.size(), 1u);
    EXPECT_EQ(sheet.files[0].name, c.name);
    EXPECT_EQ(sheet.files[0].binary, c.binary);
  }
}

// The word FILE appears here inside two remarks and at the end of another keyword. Taking either
// as a file line would add a second file or shift the track to the wrong one.
TEST_F(CueSheetTest, OnlyAFirstWordFileStartsAFile) {
  write_text("game.bin", "x");
  const CueSheet sheet = disc_parse_cue(write_text("a.cue",
                                                   "REM profile FILE written by a ripper\n"
                                                   "CDTEXTFILE \"game.cdt\"\n"
                                                   "FILE \"game.bin\" BINARY\n"
                                                   "  TRACK 01 MODE2/2352\n"
                                                   "    REM a FILE remark between index lines\n"
                                                   "    INDEX 01 00:00:00\n"));
  ASSERT_EQ(sheet.files.size(), 1u);
  EXPECT_EQ(sheet.files[0].name, "game.bin");
  ASSERT_EQ(sheet.tracks.size(), 1u);
  EXPECT_EQ(sheet.tracks[0].number, 1);
  DiscImage image;
  EXPECT_TRUE(image.open((dir_ / "a.cue").c_str())) << "CDTEXTFILE and REM do not break a valid sheet";
}

// Mixes line endings and letter case, and puts gap lines on both sides of INDEX 01. The place
// decides: a PREGAP after INDEX 01 (track 1) and a POSTGAP before it (track 3) are both ignored.
TEST_F(CueSheetTest, TracksIndexesGapsAndSectorSizes) {
  write_text("d.bin", "x");
  const CueSheet sheet = disc_parse_cue(write_text("a.cue",
                                                   "INDEX 01 00:00:00\n"
                                                   "FILE \"d.bin\" BINARY\r\n"
                                                   "  TRACK 00 MODE1/2048\n"
                                                   "    INDEX 01 00:00:00\n"
                                                   "  TRACK 01 MODE2/2352\r\n"
                                                   "    INDEX 01 00:00:00\n"
                                                   "    PREGAP 00:01:00\n"
                                                   "    POSTGAP 00:02:00\n"
                                                   "  TRACK 02 AUDIO\n"
                                                   "    PREGAP 00:02:00\n"
                                                   "    INDEX 00 00:10:00\n"
                                                   "    INDEX 01 00:12:00\n"
                                                   "  TRACK 03 mode1/2048\n"
                                                   "    POSTGAP 00:00:10\n"
                                                   "    INDEX 01 01:00:00\n"
                                                   "  TRACK 04 MODE2/2336\n"
                                                   "    INDEX 01 02:00:00\n"
                                                   "  TRACK 05 MODE2\n"
                                                   "    INDEX 01 03:00:00\n"
                                                   "  TRACK 06 MODE2/2340\n"
                                                   "    INDEX 01 04:00:00\n"));
  // The parser's own view of a track. Positions are frames inside the file, not disc addresses,
  // and no gap has been added to them yet.
  struct Expected {
    int32_t number;
    uint8_t audio;
    int32_t index01, index00;
    uint8_t has_index00;
    int32_t pregap, postgap, sector_size;
  };
  // Times become frames at 75 a second: 00:12:00 is 900, 00:10:00 is 750 and 01:00:00 is 4500. A
  // sector size of 0 marks a mode whose size is absent or unknown, as for tracks 5 and 6, so that
  // the track is still listed.
  const Expected expected[] = {
      {1, 0, 0, 0, 0, 0, 150, 2352},     {2, 1, 900, 750, 1, 150, 0, 2352}, {3, 0, 4500, 0, 0, 0, 0, 2048},
      {4, 0, 9000, 0, 0, 0, 0, 2336},    {5, 0, 13500, 0, 0, 0, 0, 0},     {6, 0, 18000, 0, 0, 0, 0, 0},
  };
  ASSERT_EQ(sheet.tracks.size(), std::size(expected)) << "INDEX 01 before FILE and TRACK 00 are ignored";
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const CueTrack& t = sheet.tracks[i];
    const Expected& e = expected[i];
    EXPECT_EQ(t.number, e.number);
    EXPECT_EQ(t.audio, e.audio);
    EXPECT_EQ(t.index01_frame, e.index01);
    EXPECT_EQ(t.index00_frame, e.index00);
    EXPECT_EQ(t.has_index00, e.has_index00);
    EXPECT_EQ(t.pregap_frames, e.pregap);
    EXPECT_EQ(t.postgap_frames, e.postgap);
    EXPECT_EQ(t.sector_size, e.sector_size);
    EXPECT_EQ(t.file_index, 0u);
  }
}

// Sheets may name files with backslashes or in another letter case than the folder has. The
// resolved path takes the spelling found on disk.
TEST_F(CueSheetTest, NamesResolveThroughBackslashesAndLetterCase) {
  fs::create_directories(dir_ / "tracks");
  write_text("tracks/data.bin", "x");
  write_text("game.bin", "x");
  const CueSheet sheet = disc_parse_cue(write_text("a.cue",
                                                   "FILE \"tracks\\data.bin\" BINARY\n"
                                                   "FILE \"GAME.BIN\" BINARY\n"
                                                   "FILE \"absent.bin\" BINARY\n"));
  ASSERT_EQ(sheet.files.size(), 3u);
  EXPECT_EQ(sheet.files[0].resolved_path, dir_ / "tracks" / "data.bin");
  EXPECT_EQ(sheet.files[0].exists, 1);
  EXPECT_EQ(sheet.files[1].resolved_path, dir_ / "game.bin");
  EXPECT_EQ(sheet.files[1].exists, 1);
  // A name that matches nothing keeps its plain joined path and is marked absent, so parsing
  // succeeds and the refusal is left to opening the image.
  EXPECT_EQ(sheet.files[2].resolved_path, dir_ / "absent.bin");
  EXPECT_EQ(sheet.files[2].exists, 0);
}

// A sheet that cannot be read differs from an empty one by its opened mark, which callers have to
// check before they look at the lists.
TEST_F(CueSheetTest, UnreadableSheetIsNotOpened) {
  const CueSheet sheet = disc_parse_cue(dir_ / "absent.cue");
  EXPECT_EQ(sheet.opened, 0);
  EXPECT_TRUE(sheet.files.empty());
}

TEST(DiscPathExtension, ComparesTheLastDotWithoutCase) {
  EXPECT_TRUE(disc_path_has_extension("a/b.CUE", ".cue"));
  EXPECT_TRUE(disc_path_has_extension("game.v1.Chd", ".chd"));
  // A dot in a folder name does not count, and a bare name equal to the extension's letters has no
  // dot at all.
  EXPECT_FALSE(disc_path_has_extension("dir.cue/file", ".cue"));
  EXPECT_FALSE(disc_path_has_extension("cue", ".cue"));
}

// Layouts: each case is a sheet over files of raw sectors that carry their
// own file offset in every byte, and the track table and extents it gives.
class CueLayout : public DiscFolder {};

TEST_F(CueLayout, TracksAndExtentsOfEachSheet) {
  // The tracks hold number, audio mark, INDEX 01 address and INDEX 00 address. The extents hold
  // first address, sector count, file index and first sector in that file, with file index -1 for
  // a gap that no file backs.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, uint32_t>> files;  // name and raw sectors
    std::string sheet;
    std::vector<DiscTrack> tracks;
    uint32_t leadout;
    std::vector<DiscExtent> extents;
  };
  // In the PREGAP case the second file follows 200 sectors, and 150 inserted zeros move its INDEX
  // 01 to 350. The end is then 200 + 150 + 100 = 450. In the POSTGAP case one file is split at
  // frame 00:02:50, which is 200. The gap comes between the halves, so file sector 200 lands at
  // address 350.
  const Case cases[] = {
      {"one file, INDEX 00 and 01 in a second track",
       {{"a.bin", 500}},
       "FILE \"a.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
       " TRACK 02 AUDIO\n  INDEX 00 00:04:00\n  INDEX 01 00:06:00\n",
       {{1, 0, 0, 0}, {2, 1, 450, 300}},
       500,
       {{0, 300, 0, 0}, {300, 200, 0, 300}}},
      {"a track in its own file, INDEX 00 at its start",
       {{"d.bin", 200}, {"t2.bin", 300}},
       "FILE \"d.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
       "FILE \"t2.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 00 00:00:00\n  INDEX 01 00:02:00\n",
       {{1, 0, 0, 0}, {2, 1, 350, 200}},
       500,
       {{0, 200, 0, 0}, {200, 300, 1, 0}}},
      {"PREGAP inserts zero sectors",
       {{"d.bin", 200}, {"t2.bin", 100}},
       "FILE \"d.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
       "FILE \"t2.bin\" BINARY\n TRACK 02 AUDIO\n  PREGAP 00:02:00\n  INDEX 01 00:00:00\n",
       {{1, 0, 0, 0}, {2, 1, 350, 200}},
       450,
       {{0, 200, 0, 0}, {200, 150, -1, 0}, {350, 100, 1, 0}}},
      {"POSTGAP follows the track's data",
       {{"a.bin", 300}},
       "FILE \"a.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n  POSTGAP 00:02:00\n"
       " TRACK 02 AUDIO\n  INDEX 01 00:02:50\n",
       {{1, 0, 0, 0}, {2, 1, 350, 350}},
       450,
       {{0, 200, 0, 0}, {200, 150, -1, 0}, {350, 100, 0, 200}}},
      {"lower case and a case-mismatched file name",
       {{"lower.bin", 100}},
       "file \"LOWER.BIN\" binary\n  track 01 mode2/2352\n    index 01 00:00:00\n",
       {{1, 0, 0, 0}},
       100,
       {{0, 100, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs on across the files of a case, so sectors of a second file are filled as a continuation
    // of the first.
    uint32_t first = 0;
    for (const auto& [name, count] : c.files) {
      write_raw_sectors(name, count, first);
      first += count;
    }
    DiscImage image;
    ASSERT_TRUE(image.open(write_text("disc.cue", c.sheet).c_str()));
    ASSERT_EQ(image.track_count(), int(c.tracks.size()));
    // Looks tracks up by number and not by position in the table.
    for (const DiscTrack& t : c.tracks) {
      EXPECT_EQ(image.track_start(int(t.number)), t.index1_lba) << "track " << t.number;
      EXPECT_EQ(image.track_pregap_start(int(t.number)), t.index0_lba) << "track " << t.number;
      EXPECT_EQ(image.track_is_audio(int(t.number)), t.audio) << "track " << t.number;
    }
    EXPECT_EQ(image.leadout_lba(), c.leadout);
    for (const DiscExtent& e : c.extents) {
      // Asks for the extent that covers its first address. A wrong split would give a different
      // count or file position here.
      const auto found = image.find_extent(e.first_lba);
      ASSERT_TRUE(found) << "extent at " << e.first_lba;
      EXPECT_EQ(found->sector_count, e.sector_count) << "extent at " << e.first_lba;
      EXPECT_EQ(found->file_index, e.file_index) << "extent at " << e.first_lba;
      EXPECT_EQ(found->first_sector, e.first_sector) << "extent at " << e.first_lba;
    }
    // The lead-out is the first address after the last sector, so no extent may reach it.
    EXPECT_FALSE(image.find_extent(c.leadout));
    // Removes this case's files so that a name in the next one cannot resolve to a leftover.
    for (const auto& [name, count] : c.files) fs::remove(dir_ / name);
  }
}

// Joins 10 sectors, a gap of 3 and 5 more sectors into 18. The second file is filled from 10 on,
// so its bytes continue the numbering of the first.
TEST_F(CueLayout, GapSectorsReadAsZerosAndFileSectorsFromTheirFile) {
  write_raw_sectors("d.bin", 10, 0);
  write_raw_sectors("t2.bin", 5, 10);
  DiscImage image;
  ASSERT_TRUE(image.open(write_text("disc.cue",
                                    "FILE \"d.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
                                    "FILE \"t2.bin\" BINARY\n TRACK 02 MODE2/2352\n  PREGAP 00:00:03\n"
                                    "  INDEX 01 00:00:00\n")
                             .c_str()));
  uint8_t user[2048];
  for (uint32_t lba = 0; lba < 18; ++lba) {
    SCOPED_TRACE(lba);
    ASSERT_TRUE(image.read_sector(lba, user));
    // Addresses 0 to 9 hold their own number and 10 to 12 are the gap. From 13 on the fill lags by
    // the gap length, so address 13 reads 10 and 17 reads 14.
    const uint8_t expected = lba < 10 ? uint8_t(lba) : lba < 13 ? 0 : uint8_t(lba - 3);
    EXPECT_EQ(user[0], expected);
    // Checking both ends of the 2048 bytes shows that the whole user area was filled from one
    // sector.
    EXPECT_EQ(user[2047], expected);
  }
  // 18 is the lead-out address, where a read has to fail.
  EXPECT_FALSE(image.read_sector(18, user));
}

// These sheets can be parsed but not turned into a layout. MODE2/2336, for one, gets a sector size
// from the parser and is refused here.
TEST_F(CueLayout, RefusedSheets) {
  // The file exists, so except in the missing-file case a refusal comes from the sheet's own
  // contents.
  write_raw_sectors("d.bin", 4);
  const struct {
    const char* name;
    const char* sheet;
  } cases[] = {
      {"MODE2/2336", "FILE \"d.bin\" BINARY\n TRACK 01 MODE2/2336\n  INDEX 01 00:00:00\n"},
      {"two sector sizes in one file",
       "FILE \"d.bin\" BINARY\n TRACK 01 MODE1/2048\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  INDEX 01 00:00:02\n"},
      {"a WAVE file", "FILE \"d.bin\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"},
      {"no FILE", "TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"},
      {"a missing file", "FILE \"gone.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"},
  };
  for (const auto& c : cases) {
    DiscImage image;
    EXPECT_FALSE(image.open(write_text("bad.cue", c.sheet).c_str())) << c.name;
    // A failed open must also leave the image closed, so that a caller testing is_open() does not
    // use half a layout.
    EXPECT_FALSE(image.is_open()) << c.name;
  }
}

}  // namespace
}  // namespace disc_test
