// Disc identification: boot serials, regions, netplay admission and whole
// inspections of built images.
#include <gtest/gtest.h>

#include <functional>

#include "cdrom/disc/disc_identity.h"
#include "core/core.h"
#include "disc_fixture.h"

namespace disc_test {
namespace {

TEST(BootSerial, FromSystemCnfLines) {
  // The separators and folders before the name are skipped, letters become upper case and the dot
  // is dropped, so 716.04 gives 71604. A serial needs five digits: SXQZ_716.4 has four, so the
  // search goes on to the next "cdrom:", and of 123.456789 the first five are kept.
  const struct {
    const char* text;
    const char* serial;
  } cases[] = {
      {"BOOT = cdrom:\\SXQZ_716.04;1", "SXQZ-71604"},
      {"BOOT=CDROM:/SXQZ_716.04", "SXQZ-71604"},
      {"BOOT = cdrom:\\\\//SXQZ_716.04;1", "SXQZ-71604"},
      {"BOOT = cdrom:\\DIR\\slus_123.45;1", "SLUS-12345"},
      {"BOOT = cdrom:SXQZ_716.4 cdrom:ABCD_123.45", "ABCD-12345"},
      {"BOOT = cdrom:\\ABCD_123.456789", "ABCD-12345"},
      {"cdrom:", ""},
      {"BOOT = cdrom:\\AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA1234567890", ""},
      {"BOOT = cdrom:\\ABCD_123.4", ""},
  };
  for (const auto& c : cases) {
    // The parser gets a pointer and a length, as it would for bytes read from a disc.
    const std::string text = c.text;
    EXPECT_EQ(disc_parse_boot_serial(reinterpret_cast<const uint8_t*>(text.data()), text.size()), c.serial) << c.text;
  }
}

TEST(BootSerial, RegionsByPrefix) {
  // The first four letters decide, in either case, and what follows them isn't checked: "slus-1"
  // and "ESPM" both have a region. An unknown prefix and the three-letter "SCU" give an empty
  // string.
  const struct {
    const char* serial;
    const char* region;
  } cases[] = {{"SCUS-00001", "NTSC-U"}, {"slus-1", "NTSC-U"}, {"LSP9-1", "NTSC-U"}, {"SCES-1", "PAL"},
               {"SLED-1", "PAL"},        {"SLPM-1", "NTSC-J"}, {"ESPM", "NTSC-J"},   {"SXQZ-71604", ""},
               {"SCU", ""}};
  for (const auto& c : cases) EXPECT_EQ(disc_region_from_serial(c.serial), c.region) << c.serial;
}

TEST(NetplayRequirement, RefusalsInOrder) {
  // An identity that meets the requirement below. Each case changes a copy of the pair, so a
  // refusal can be traced to that change.
  DiscIdentity good;
  good.toc_mounted = 1;
  good.mounted_via_cue = 1;
  good.track_count = 3;
  good.leadout_lba = 1000;
  good.toc_fingerprint = std::string(64, 'a');
  NetplayDiscRequirement all{1, 3, 1, 1000, std::string(64, 'a')};
  // A required_tracks of -1 switches the track count check off: two tracks are then accepted where
  // 3 would have refused them.
  const struct {
    const char* name;
    std::function<void(DiscIdentity&, NetplayDiscRequirement&)> change;
    const char* refusal;
  } cases[] = {
      {"nothing", [](DiscIdentity&, NetplayDiscRequirement&) {}, ""},
      {"no TOC", [](DiscIdentity& d, NetplayDiscRequirement&) { d.toc_mounted = 0; },
       "Disc TOC could not be opened for netplay."},
      {"cue fell back", [](DiscIdentity& d, NetplayDiscRequirement&) { d.cue_fell_back = 1; },
       "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump."},
      {"track count", [](DiscIdentity& d, NetplayDiscRequirement&) { d.track_count = 2; },
       "Disc has 2 track(s); netplay requires 3 (use the supported multi-track .cue dump)."},
      {"any track count", [](DiscIdentity& d, NetplayDiscRequirement& r) { d.track_count = 2, r.required_tracks = -1; }, ""},
      {"lead-out", [](DiscIdentity& d, NetplayDiscRequirement&) { d.leadout_lba = 999; },
       "Disc lead-out LBA 999 != required 1000."},
      {"fingerprint", [](DiscIdentity& d, NetplayDiscRequirement&) { d.toc_fingerprint[0] = 'b'; },
       "Disc TOC fingerprint does not match this build's required dump."},
  };
  for (const auto& c : cases) {
    DiscIdentity id = good;
    NetplayDiscRequirement r = all;
    c.change(id, r);
    id.netplay_ok = 0;
    // An old message is left in place to show that the check overwrites it, with an empty string
    // when the disc is accepted.
    id.netplay_refusal = "old";
    disc_check_netplay_requirement(&id, r);
    EXPECT_EQ(id.netplay_refusal, c.refusal) << c.name;
    // An empty refusal and netplay_ok == 1 go together; a disc is never refused without a message.
    EXPECT_EQ(id.netplay_ok, c.refusal[0] ? 0 : 1) << c.name;
  }
}

class DiscInspect : public DiscFolder {};

TEST_F(DiscInspect, CueBinAndChdOfOneDiscAgree) {
  const Disc disc = standard_disc();
  ASSERT_TRUE(write_cue_bin(dir_ / "game.cue", disc, CueFiles::file_per_track));
  ASSERT_TRUE(write_chd(dir_ / "game.chd", disc));
  // The expected serial is in lower case here and in upper case for the CHD, yet serial_matches
  // must be 1 for both, so the comparison ignores case.
  const DiscIdentity cue = disc_inspect(dir_ / "game.cue", "sxqz-71604", 0, false, true, std::nullopt);
  const DiscIdentity chd = disc_inspect(dir_ / "game.chd", "SXQZ-71604", 0, false, true, std::nullopt);
  for (const DiscIdentity* id : {&cue, &chd}) {
    EXPECT_EQ(id->error, "");
    EXPECT_EQ(id->image_opened, 1);
    EXPECT_EQ(id->iso_header_found, 1);
    EXPECT_EQ(id->volume_label, "VARNLODE TEST");
    EXPECT_EQ(id->boot_serial, "SXQZ-71604");
    EXPECT_EQ(id->serial_matches, 1);
    EXPECT_EQ(id->toc_mounted, 1);
    EXPECT_EQ(id->track_count, 3);
    EXPECT_EQ(id->leadout_lba, disc.sector_count());
    EXPECT_EQ(id->crc_valid, 1);
    EXPECT_EQ(id->toc_fingerprint.size(), 64u);
  }
  EXPECT_EQ(cue.mounted_via_cue, 1);
  // The fingerprint depends on the track table and not on the container, so a CHD and a cue sheet
  // of one disc can be matched.
  EXPECT_EQ(cue.toc_fingerprint, chd.toc_fingerprint);

  DiscImage image;
  ASSERT_TRUE(image.open((dir_ / "game.cue").c_str()));
  // Computes the fingerprint again from its definition: the SHA-256 of the TOC text, written as 64
  // lower-case hex digits.
  const std::string text = disc_toc_text(image);
  uint8_t digest[32];
  psx_sha256(reinterpret_cast<const uint8_t*>(text.data()), text.size(), digest);
  char hex[65];
  // snprintf also writes a terminator, which the next pair overwrites; the last one lands in
  // hex[64], hence the 65 bytes.
  for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  EXPECT_EQ(cue.toc_fingerprint, std::string(hex, 64));
}

TEST_F(DiscInspect, ImagesWithoutAVolume) {
  // One byte short of 17 * 2048 = 34816, so sector 16, where an ISO volume descriptor belongs,
  // isn't complete.
  write_bytes("small.img", std::vector<uint8_t>(34815, 1));
  const DiscIdentity small = disc_inspect(dir_ / "small.img", "SCES-00001", 0, false, false, std::nullopt);
  EXPECT_EQ(small.image_opened, 1);
  EXPECT_EQ(small.iso_header_found, 0);
  EXPECT_EQ(small.error, "No ISO9660 CD001 header was found at the standard PS1 disc locations.");
  // There is no boot file to take a serial from, so the region comes from the expected serial,
  // SCES.
  EXPECT_EQ(small.region, "PAL");

  const DiscIdentity missing = disc_inspect(dir_ / "absent.bin", "", 0, false, false, std::nullopt);
  EXPECT_EQ(missing.error, "Could not open the disc image or its CUE-referenced BIN file.");
  EXPECT_EQ(missing.netplay_ok, 0);
  EXPECT_EQ(missing.track_count, 0);
}

}  // namespace
}  // namespace disc_test
