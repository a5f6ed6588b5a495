// ISO 9660 look-ups on built volumes: names, folders, files across sector
// ends, directories over several sectors, and damaged directory records.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "cdrom/disc/iso9660.h"
#include "disc_fixture.h"

namespace disc_test {
namespace {

// Builds a small ISO volume in memory, writes it into a temporary folder, opens it with the disc
// reader and looks paths up in it. The sectors written last stay in sectors_, so a test can open a
// sound volume, damage those sectors and open the result again through the same image_. open()
// writes a raw track, while open_edited() writes plain 2048-byte sectors and needs sectors_ filled
// beforehand.
class IsoLookups : public DiscFolder {
 protected:
  // The volume as a raw .bin, opened.
  void open(const IsoVolume& volume) {
    sectors_ = iso_sectors(volume);
    Disc disc;
    disc.add_data_track(sectors_);
    ASSERT_TRUE(write_bin(dir_ / "v.bin", disc));
    ASSERT_TRUE(image_.open((dir_ / "v.bin").c_str()));
  }
  // The 2048-byte image after `edit` changed its sectors.
  void open_edited(const std::function<void(std::vector<DataSector>&)>& edit) {
    edit(sectors_);
    ASSERT_TRUE(write_iso(dir_ / "e.iso", sectors_));
    ASSERT_TRUE(image_.open((dir_ / "e.iso").c_str()));
  }
  std::vector<DataSector> sectors_;
  DiscImage image_;
};

TEST_F(IsoLookups, VolumeLabelAndRoot) {
  IsoVolume v = standard_volume();
  v.label = "MY DISC  ";
  open(v);
  EXPECT_EQ(image_.volume_label(), "MYDISC") << "blanks are dropped wherever they stand";
  uint32_t lba = 0, size = 0;
  image_.root_extent(&lba, &size);
  // With the standard volume the root is the single sector 20, which is why the damage cases below
  // edit s[20].
  EXPECT_EQ(lba, 20u);
  EXPECT_EQ(size, 2048u);
}

TEST_F(IsoLookups, PathsFindFilesInTheRootAndOneFolderDown) {
  open(standard_volume());
  // Case and one leading slash of either kind don't matter, but a version suffix in the request
  // finds nothing, and neither does a path two folders down.
  const struct {
    const char* path;
    bool found;
    const char* name;
  } cases[] = {
      {"SYSTEM.CNF", true, "SYSTEM.CNF"},  {"system.cnf", true, "SYSTEM.CNF"},
      {"/SYSTEM.CNF", true, "SYSTEM.CNF"}, {"\\SYSTEM.CNF", true, "SYSTEM.CNF"},
      {"SYSTEM.CNF;1", false, ""},         {"DATA/LEVEL1.BIN", true, "LEVEL1.BIN"},
      {"data\\level2.bin", true, "LEVEL2.BIN"}, {"DATA\\X/LEVEL1.BIN", false, ""},
      {"DATA", true, "DATA"},              {"DATA/SUB/LEVEL1.BIN", false, ""},
      {"MISSING.BIN", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    IsoDirEntry e;
    ASSERT_EQ(image_.find_file(c.path, &e), c.found);
    if (c.found) {
      EXPECT_EQ(e.name, c.name);
    }
  }
  IsoDirEntry folder;
  ASSERT_TRUE(image_.find_file("DATA", &folder));
  EXPECT_EQ(folder.directory, 1);
  // DATA holds two files, so a count of 2 means its own and its parent's records are left out.
  EXPECT_EQ(disc_iso_list_directory(image_, "data").size(), 2u);
}

TEST_F(IsoLookups, ReadFileCopiesUpToTheMaximumAcrossSectorEnds) {
  open(standard_volume());
  std::vector<uint8_t> buffer(8192, 0xEE);
  // The maximum is an upper bound: a 300-byte file gives 300, while the 5000-byte one is cut at
  // 2047. Read whole, it takes three sectors: 2048 + 2048 + 904.
  EXPECT_EQ(image_.read_file("DATA/LEVEL1.BIN", buffer.data(), 2047), 300u);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 300), numbered_bytes(300, 2));
  EXPECT_EQ(image_.read_file("SXQZ_716.04", buffer.data(), 2047), 2047u);
  EXPECT_EQ(image_.read_file("SXQZ_716.04", buffer.data(), buffer.size()), 5000u);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 5000), numbered_bytes(5000, 1));
  EXPECT_EQ(image_.file_size("SXQZ_716.04"), 5000u);
  EXPECT_EQ(image_.read_file("MISSING", buffer.data(), buffer.size()), 0u);
  // A null buffer yields 0 even though the file exists.
  EXPECT_EQ(image_.read_file("SXQZ_716.04", nullptr, 10), 0u);
}

TEST_F(IsoLookups, DirectoriesGoOnInTheirNextSector) {
  IsoVolume v;
  // A record needs at least 33 + 11 = 44 bytes, so a sector takes 46 at most and 120 files must
  // spill into a third.
  for (int i = 0; i < 120; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "FILE%03d.DAT", i);
    // Each file holds its own name, so the bytes read show which record was followed.
    v.files.push_back({name, bytes_of(name)});
  }
  open(v);
  uint32_t lba = 0, size = 0;
  image_.root_extent(&lba, &size);
  ASSERT_GE(size, 3u * 2048) << "the root spans sectors, records padded at each end";
  EXPECT_EQ(disc_iso_list_directory(image_, "").size(), 120u);
  std::vector<uint8_t> buffer(64);
  EXPECT_EQ(image_.read_file("FILE119.DAT", buffer.data(), buffer.size()), 11u);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 11), "FILE119.DAT");

  // A next sector that begins with a zero byte ends the directory.
  open_edited([lba](std::vector<DataSector>& s) { s[lba + 1].data.fill(0); });
  // The count depends on the record length, so it is only bounded: the first sector's records
  // remain, those of the cleared one are gone.
  const size_t first_sector_entries = disc_iso_list_directory(image_, "").size();
  EXPECT_GT(first_sector_entries, 0u);
  EXPECT_LT(first_sector_entries, 120u);
}

TEST_F(IsoLookups, DamagedRecordsStayInsideTheBuffer) {
  open(standard_volume());
  // Sector 16 is the volume descriptor with the root's record at offset 156. Its little-endian LBA
  // is therefore at 158 and its length at 166.
  const struct {
    const char* name;
    std::function<void(std::vector<DataSector>&)> edit;
  } cases[] = {
      {"a root length of 4 GiB",
       [](std::vector<DataSector>& s) { std::memset(s[16].data.data() + 166, 0xFF, 4); }},
      {"a root past the image", [](std::vector<DataSector>& s) { std::memset(s[16].data.data() + 158, 0x7F, 4); }},
      {"a record running past the end",
       [](std::vector<DataSector>& s) {
         uint8_t* r = s[20].data.data();
         size_t at = 0;
         while (r[at] && at + r[at] < 2048) at += r[at];
         // The walk stops at the zero after the last record, so this turns padding into a record
         // claiming 255 bytes.
         r[at] = 0xFF;
       }},
      {"an identifier longer than its record",
       [](std::vector<DataSector>& s) {
         uint8_t* r = s[20].data.data();
         // Adding the lengths of the first two records, the folder itself and its parent, gives
         // the offset of the third: 34 + 34 = 68 for the usual sizes. Byte 32 of a record is its
         // identifier length.
         const size_t third = size_t(r[0]) + r[r[0]];
         r[third + 32] = 0xFF;
       }},
      {"a folder of length 0 and LBA 0",
       [](std::vector<DataSector>& s) {
         // Bit 2 of byte 25 marks a folder. The 16 bytes from offset 2 hold LBA and length, each
         // in both byte orders.
         uint8_t* r = s[20].data.data();
         for (size_t at = 0; r[at]; at += r[at])
           if (r[at + 25] & 2) std::memset(r + at + 2, 0, 16);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rebuilt for each case, so that one case's damage doesn't carry over into the next.
    sectors_ = iso_sectors(standard_volume());
    open_edited(c.edit);
    IsoDirEntry e;
    // The results are not checked, since damage may hide a file or not; the look-ups only have to
    // come back.
    image_.find_file("DATA/LEVEL1.BIN", &e);
    image_.find_file("SYSTEM.CNF", &e);
    disc_iso_list_directory(image_, "DATA");
  }
}

TEST(IsoRecord, ParsesOneRecordAndSkipsDotEntries) {
  uint8_t record[48] = {};
  // 33 fixed bytes and 8 of identifier fit in 44. Only the little-endian halves of LBA and length
  // are set, so those are the ones read.
  record[0] = 44;
  record[2] = 0x20;
  record[10] = 0x10;
  record[25] = 0x02;
  record[32] = 8;
  // Eight bytes include the terminating zero; the name still comes out as "ABC.X" because it ends
  // at the semicolon.
  std::memcpy(record + 33, "ABC.X;1", 8);
  IsoDirEntry e;
  ASSERT_TRUE(disc_iso_parse_record(record, sizeof record, &e));
  EXPECT_EQ(e.name, "ABC.X");
  EXPECT_EQ(e.lba, 0x20u);
  EXPECT_EQ(e.length, 0x10u);
  EXPECT_EQ(e.directory, 1);
  // A one-byte identifier of value 1 is how ISO 9660 writes the parent folder.
  record[32] = 1;
  record[33] = 1;
  EXPECT_FALSE(disc_iso_parse_record(record, sizeof record, &e)) << "..";
  record[0] = 32;
  EXPECT_FALSE(disc_iso_parse_record(record, sizeof record, &e)) << "too short";
}

}  // namespace
}  // namespace disc_test
