// One disc written as .iso, raw .bin, cue sheets and CHD reads the same
// through DiscImage; single images, subchannel Q, CHD layouts and reopening.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "cdrom/disc/disc_identity.h"
#include "disc_fixture.h"

namespace disc_test {
namespace {

class DiscImageTest : public DiscFolder {};

// Returns the sector even when the read fails, after recording a failure with the LBA. ASSERT
// can't be used here because it needs a function returning void.
std::vector<uint8_t> user_sector(DiscImage& image, uint32_t lba) {
  std::vector<uint8_t> s(2048);
  EXPECT_TRUE(image.read_sector(lba, s.data())) << "LBA " << lba;
  return s;
}

std::vector<uint8_t> raw_sector(DiscImage& image, uint32_t lba) {
  std::vector<uint8_t> s(2352);
  EXPECT_TRUE(image.read_raw_sector(lba, s.data())) << "LBA " << lba;
  return s;
}

// Takes the cue sheet with one file as the reference and holds the other containers of the same
// disc against it, sector by sector. The data track alone is then compared in four more forms.
TEST_F(DiscImageTest, CueBinAndChdOfOneDiscGiveTheSameSectorsAndFingerprint) {
  const Disc disc = standard_disc();
  ASSERT_TRUE(write_cue_bin(dir_ / "one.cue", disc, CueFiles::one_file));
  ASSERT_TRUE(write_cue_bin(dir_ / "split.cue", disc, CueFiles::file_per_track));
  ASSERT_TRUE(write_chd(dir_ / "stored.chd", disc));
  ChdOptions unstored;
  // The pregap isn't in this CHD, so the reader has to supply those sectors itself and still keep
  // the later LBAs in place.
  unstored.pregap_stored = false;
  unstored.frames_per_hunk = 3;
  ASSERT_TRUE(write_chd(dir_ / "unstored.chd", disc, unstored));

  DiscImage reference;
  ASSERT_TRUE(reference.open((dir_ / "one.cue").c_str()));
  const uint32_t data_end = disc.tracks[0].sector_count();
  // A track's sector_count() includes its pregap. Track 2 starts 150 sectors after the data ends,
  // and track 3 starts 75 sectors after the end of track 2.
  const uint32_t track2 = data_end + 150, track3 = data_end + disc.tracks[1].sector_count() + 75;
  EXPECT_EQ(reference.track_count(), 3);
  EXPECT_EQ(reference.track_start(2), track2);
  EXPECT_EQ(reference.track_pregap_start(2), data_end);
  EXPECT_EQ(reference.track_start(3), track3);
  EXPECT_EQ(reference.leadout_lba(), disc.sector_count());
  const std::string toc = disc_toc_text(reference);

  for (const char* name : {"split.cue", "stored.chd", "unstored.chd"}) {
    SCOPED_TRACE(name);
    DiscImage image;
    ASSERT_TRUE(image.open((dir_ / name).c_str()));
    EXPECT_EQ(disc_toc_text(image), toc);
    for (uint32_t lba = 0; lba < disc.sector_count(); ++lba) {
      // True from the pregap of track 2 on. User data is compared in the data track only, while
      // raw sectors are compared over the whole disc.
      const bool audio = lba >= data_end;
      if (!audio) {
        ASSERT_EQ(user_sector(image, lba), user_sector(reference, lba)) << "LBA " << lba;
      }
      ASSERT_EQ(raw_sector(image, lba), raw_sector(reference, lba)) << "LBA " << lba;
    }
    uint8_t s[2352];
    // The lead-out is the first LBA that can't be read; valid sectors run from 0 to sector_count()
    // - 1.
    EXPECT_FALSE(image.read_raw_sector(disc.sector_count(), s));
  }

  // The data track alone as a 2048-byte image and as a raw single file.
  std::vector<DataSector> data = iso_sectors(standard_volume());
  ASSERT_TRUE(write_iso(dir_ / "data.iso", data));
  Disc data_only;
  data_only.add_data_track(data);
  ASSERT_TRUE(write_bin(dir_ / "data.bin", data_only));
  ASSERT_TRUE(write_cue_bin(dir_ / "data_cue.cue", data_only, CueFiles::one_file));
  ASSERT_TRUE(write_chd(dir_ / "data.chd", data_only));
  std::string data_toc;
  for (const char* name : {"data.iso", "data.bin", "data_cue.cue", "data.chd"}) {
    SCOPED_TRACE(name);
    DiscImage image;
    ASSERT_TRUE(image.open((dir_ / name).c_str()));
    EXPECT_EQ(image.leadout_lba(), data_end);
    // Compares user data and not raw sectors, because data.iso stores 2048 bytes a sector and has
    // no raw form to read.
    for (uint32_t lba = 0; lba < data_end; ++lba) ASSERT_EQ(user_sector(image, lba), user_sector(reference, lba));
    // The first image sets the text that the other three must repeat; the check after the loop
    // then pins its exact content.
    if (data_toc.empty()) data_toc = disc_toc_text(image);
    EXPECT_EQ(disc_toc_text(image), data_toc);
  }
  EXPECT_EQ(data_toc, "varnlode-toc-v1\ntracks=1\nleadout=" + std::to_string(data_end) + "\nt=1,a=0,start=0,pregap=0\n");
}

TEST_F(DiscImageTest, Form2StreamsKeepTheirWholePayloadAndSubheader) {
  ASSERT_TRUE(write_cue_bin(dir_ / "one.cue", standard_disc(), CueFiles::one_file));
  DiscImage image;
  ASSERT_TRUE(image.open((dir_ / "one.cue").c_str()));
  IsoDirEntry xa;
  ASSERT_TRUE(image.find_file("XA/MUSIC.XA", &xa));
  // A Form 2 sector carries 2324 bytes, so the three hold 6972, but the directory entry says 3 *
  // 2048 = 6144. Reading by that length would cut the stream short.
  EXPECT_EQ(xa.length, 3u * 2048) << "an XA file's length counts 2048 bytes a sector";
  const std::vector<uint8_t> payload = numbered_bytes(2324 * 3, 4);
  for (uint32_t k = 0; k < 3; ++k) {
    const std::vector<uint8_t> raw = raw_sector(image, xa.lba + k);
    // The subheader starts at byte 16, after 12 sync and 4 header bytes, and its third byte is the
    // submode.
    EXPECT_EQ(raw[18] & (kSubmodeForm2 | kSubmodeAudio), kSubmodeForm2 | kSubmodeAudio);
    EXPECT_EQ(raw[18] & kSubmodeEndOfFile, k == 2 ? kSubmodeEndOfFile : 0);
    // The payload starts at byte 24, after the two 4-byte copies of the subheader.
    EXPECT_EQ(std::vector<uint8_t>(raw.begin() + 24, raw.begin() + 24 + 2324),
              std::vector<uint8_t>(payload.begin() + k * 2324, payload.begin() + (k + 1) * 2324));
    // The 2336 bytes are the 8 of the subheader, the 2324 of payload and the 4 of the stored EDC.
    // Running the EDC over its own stored value gives 0 when the sector is intact.
    EXPECT_EQ(sector_edc(raw.data() + 16, 2336), 0u);
  }
}

TEST_F(DiscImageTest, TheFingerprintTextIsExact) {
  ASSERT_TRUE(write_cue_bin(dir_ / "one.cue", standard_disc(), CueFiles::one_file));
  DiscImage image;
  ASSERT_TRUE(image.open((dir_ / "one.cue").c_str()));
  const uint32_t d = image.track_pregap_start(2);
  // The text is what gets hashed, so a changed space, field order or line end would change the
  // fingerprint of every disc.
  const std::string expected = "varnlode-toc-v1\ntracks=3\nleadout=" + std::to_string(image.leadout_lba()) +
                               "\nt=1,a=0,start=0,pregap=0\nt=2,a=1,start=" + std::to_string(d + 150) +
                               ",pregap=" + std::to_string(d) + "\nt=3,a=1,start=" + std::to_string(image.track_start(3)) +
                               ",pregap=" + std::to_string(image.track_start(3) - 75) + "\n";
  EXPECT_EQ(disc_toc_text(image), expected);

  DiscImage closed;
  EXPECT_EQ(disc_toc_text(closed), "varnlode-toc-v1\ntracks=1\nleadout=0\nt=1,a=0,start=0,pregap=0\n")
      << "an empty track table still lists track 1";
}

TEST_F(DiscImageTest, SubchannelQOfLbaZeroAndInsideAnAudioPregap) {
  ASSERT_TRUE(write_cue_bin(dir_ / "one.cue", standard_disc(), CueFiles::one_file));
  DiscImage image;
  ASSERT_TRUE(image.open((dir_ / "one.cue").c_str()));
  SubchannelQ q;
  uint8_t computed = 0;
  ASSERT_TRUE(image.read_subq(0, &q, &computed));
  EXPECT_EQ(computed, 1);
  // Views the struct as bytes, which relies on SubchannelQ having its fields packed in the order
  // of the 12 bytes.
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&q);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 10), (std::vector<uint8_t>{0x41, 0x01, 0x01, 0, 0, 0, 0x00, 0x02, 0x00, 0}));
  // CRC-16 (0x1021, MSB first) of those ten bytes, inverted, low byte first.
  uint16_t crc = 0;
  for (int i = 0; i < 10; ++i) {
    crc = uint16_t(crc ^ (b[i] << 8));
    for (int k = 0; k < 8; ++k) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  crc = uint16_t(~crc);
  EXPECT_EQ(b[10], uint8_t(crc));
  EXPECT_EQ(b[11], uint8_t(crc >> 8));

  // The pregap of track 2 still reports track 1; track 2 itself is audio.
  const uint32_t start2 = image.track_start(2);
  ASSERT_TRUE(image.read_subq(start2 - 1, &q, &computed));
  EXPECT_EQ(q.track, 0x01);
  EXPECT_EQ(q.control_adr, 0x41);
  ASSERT_TRUE(image.read_subq(start2 + 5, &q, &computed));
  EXPECT_EQ(q.track, 0x02);
  EXPECT_EQ(q.control_adr, 0x01);
  // Relative time counts from the track's start and not from its pregap, so five sectors in reads
  // 00:00:05.
  EXPECT_EQ(std::vector<uint8_t>(q.relative, q.relative + 3), (std::vector<uint8_t>{0x00, 0x00, 0x05}));
  // Past the lead-out the last track goes on counting.
  const uint32_t far = image.track_start(3) + 75 * 61 + 3;
  ASSERT_TRUE(image.read_subq(far, &q, &computed));
  EXPECT_EQ(q.track, 0x03);
  EXPECT_EQ(std::vector<uint8_t>(q.relative, q.relative + 3), (std::vector<uint8_t>{0x01, 0x01, 0x03}));
  DiscImage closed;
  EXPECT_FALSE(closed.read_subq(0, &q, &computed));
}

TEST_F(DiscImageTest, SingleImagesTellRawFromPlainSectors) {
  // A plain image whose size is a multiple of 2352 but with no sync pattern.
  const std::vector<uint8_t> plain = numbered_bytes(2352 * 4, 9);
  write_bytes("plain.img", plain);
  DiscImage image;
  ASSERT_TRUE(image.open((dir_ / "plain.img").c_str()));
  // 9408 / 2048 rounds down to 4; the last 1216 bytes don't make a whole sector and aren't
  // counted.
  EXPECT_EQ(image.leadout_lba(), 2352u * 4 / 2048);
  EXPECT_EQ(image.track_count(), 1);
  EXPECT_EQ(image.track_is_audio(1), 0);
  uint8_t s[2352];
  EXPECT_FALSE(image.read_raw_sector(0, s)) << "no raw sectors in a 2048-byte image";
  ASSERT_TRUE(image.read_sector(1, s));
  EXPECT_EQ(0, std::memcmp(s, plain.data() + 2048, 2048));
  // Starts at a value that is neither answer, so a flag left unwritten would show. The return
  // value says that the file could be examined, and the flag says what was found.
  uint8_t raw = 9;
  EXPECT_TRUE(disc_image_is_raw((dir_ / "plain.img").c_str(), &raw));
  EXPECT_EQ(raw, 0);

  write_raw_sectors("raw.bin", 3);
  ASSERT_TRUE(image.open((dir_ / "raw.bin").c_str()));
  EXPECT_EQ(image.leadout_lba(), 3u);
  ASSERT_TRUE(image.read_sector(2, s));
  EXPECT_EQ(s[0], 2);
  EXPECT_TRUE(disc_image_is_raw((dir_ / "raw.bin").c_str(), &raw));
  EXPECT_EQ(raw, 1);
}

TEST_F(DiscImageTest, Mode1SectorsGiveUserDataFromByteSixteen) {
  std::vector<uint8_t> bytes;
  for (uint32_t lba = 0; lba < 3; ++lba) {
    // The LBA seeds the bytes, so reading the wrong sector would give different data.
    const std::vector<uint8_t> user = numbered_bytes(2048, lba);
    uint8_t raw[2352];
    encode_mode1(lba, user.data(), raw);
    bytes.insert(bytes.end(), raw, raw + 2352);
  }
  write_bytes("m1.bin", bytes);
  write_text("m1.cue", "FILE \"m1.bin\" BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\n");
  // The sheet names the mode, but for the bare .bin it must be found in the sector itself: Mode 1
  // data starts at byte 16, where Mode 2 has its subheader.
  for (const char* name : {"m1.cue", "m1.bin"}) {
    DiscImage image;
    ASSERT_TRUE(image.open((dir_ / name).c_str())) << name;
    EXPECT_EQ(user_sector(image, 2), numbered_bytes(2048, 2)) << name;
  }
}

TEST_F(DiscImageTest, ReopeningClosesTheOldImageEvenWhenTheNewOneFails) {
  write_raw_sectors("raw.bin", 3);
  DiscImage image;
  ASSERT_TRUE(image.open((dir_ / "raw.bin").c_str()));
  // The old image is closed although the new one can't be opened, so a caller can't fall back on
  // the disc it had before.
  EXPECT_FALSE(image.open((dir_ / "absent.bin").c_str()));
  EXPECT_FALSE(image.is_open());
  EXPECT_EQ(image.leadout_lba(), 0u);
  EXPECT_EQ(image.track_count(), 0);
  uint8_t s[2048];
  EXPECT_FALSE(image.read_sector(0, s));
  write_bytes("empty.bin", {});
  EXPECT_FALSE(image.open((dir_ / "empty.bin").c_str())) << "an empty file";
  // Failed opens leave the object usable, and a later open works as on a new one.
  ASSERT_TRUE(image.open((dir_ / "raw.bin").c_str()));
  EXPECT_EQ(image.path(), (dir_ / "raw.bin").string());
}

// CHD specifics: frames per hunk, track padding, pregaps stored or not,
// and the audio byte order.
TEST_F(DiscImageTest, ChdFramesHunksPaddingAndPregaps) {
  Disc disc;
  // 1001 isn't a multiple of 4, the number of frames CHD tracks are padded to. The padding must
  // not count in the LBAs, or track 2 would come out too late.
  std::vector<DataSector> data(1001);
  for (uint32_t i = 0; i < data.size(); ++i) data[i].data.fill(uint8_t(i));
  disc.add_data_track(data);
  disc.add_audio_track(150, tone(588 * 2 * 4, 257));
  // The positions are the same in both rounds: the data ends at 1001, 150 pregap sectors bring
  // track 2 to 1151, and its four sectors end at 1155.
  for (bool stored : {true, false}) {
    SCOPED_TRACE(stored ? "stored pregap" : "unstored pregap");
    ChdOptions options;
    options.pregap_stored = stored;
    ASSERT_TRUE(write_chd(dir_ / "d.chd", disc, options));
    DiscImage image;
    ASSERT_TRUE(image.open((dir_ / "d.chd").c_str()));
    EXPECT_EQ(image.track_pregap_start(2), 1001u);
    EXPECT_EQ(image.track_start(2), 1151u);
    EXPECT_EQ(image.leadout_lba(), 1155u);
    EXPECT_EQ(user_sector(image, 9)[0], 9) << "frame 9 lies in the second hunk";
    // The fill is the low byte of the index, so the last data sector holds 1000 - 768 = 232.
    EXPECT_EQ(user_sector(image, 1000)[0], uint8_t(1000));
    const std::vector<uint8_t> audio = raw_sector(image, 1151);
    const int16_t second_sample = int16_t(audio[2] | audio[3] << 8);
    EXPECT_EQ(second_sample, 257) << "samples come low byte first";
    // The first pregap sector is silence, whether it was read from the file or supplied by the
    // reader.
    EXPECT_EQ(raw_sector(image, 1001), std::vector<uint8_t>(2352, 0));
  }
  ChdOptions old;
  // With the older metadata the 150 sectors count as part of the track itself, so the start moves
  // from 1151 to 1001 and the lead-out stays where it was.
  old.cht2 = false;
  ASSERT_TRUE(write_chd(dir_ / "old.chd", disc, old));
  DiscImage image;
  ASSERT_TRUE(image.open((dir_ / "old.chd").c_str()));
  EXPECT_EQ(image.track_start(2), 1001u) << "CHTR tracks have no pregap";
  EXPECT_EQ(image.leadout_lba(), 1155u);
}

TEST_F(DiscImageTest, ChdWithoutTracksOrWithASkippedTrackFails) {
  Disc disc;
  disc.add_data_track(iso_sectors(standard_volume()));
  ASSERT_TRUE(write_chd(dir_ / "d.chd", disc));
  std::vector<uint8_t> bytes;
  {
    std::ifstream in(dir_ / "d.chd", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string track = "TRACK:1 ";
  auto at = std::search(bytes.begin(), bytes.end(), track.begin(), track.end());
  ASSERT_NE(at, bytes.end());
  // Turns "TRACK:1 " into "TRACK:2 ", so the numbering starts at 2 with no track 1.
  at[6] = '2';
  write_bytes("skipped.chd", bytes);
  // The 16-byte header of a metadata entry comes right before its text, and the tag is the first
  // thing in it.
  at[-16] = 'X';  // the tag: no track metadata at all
  write_bytes("untracked.chd", bytes);
  // 60 bytes end inside the 124-byte header of a version 5 CHD.
  write_bytes("short.chd", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 60));
  for (const char* name : {"skipped.chd", "untracked.chd", "short.chd"}) {
    DiscImage image;
    EXPECT_FALSE(image.open((dir_ / name).c_str())) << name;
  }
}

TEST_F(DiscImageTest, ChdHeadersThatWouldMisleadLibchdrAreRefused) {
  Disc disc;
  disc.add_data_track(iso_sectors(standard_volume()));
  ASSERT_TRUE(write_chd(dir_ / "d.chd", disc));
  std::vector<uint8_t> good;
  {
    std::ifstream in(dir_ / "d.chd", std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // CHD header fields are big-endian, so the highest of the n bytes goes first: 0xC0000000 in four
  // bytes is C0 00 00 00.
  const auto put_be = [](std::vector<uint8_t>& b, size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * (n - 1 - i)));
  };
  size_t metadata = 0;
  // The version 5 header keeps the file offset of the first metadata entry in the eight bytes at
  // 48.
  for (int i = 0; i < 8; ++i) metadata = metadata << 8 | good[48 + size_t(i)];
  // Makes sure the offset leads to the track entry, since two of the edits write to its link field
  // at metadata + 8.
  ASSERT_EQ(std::string(good.begin() + long(metadata), good.begin() + long(metadata) + 4), "CHT2");
  // The hunk size is at byte 56. 19584 is 8 frames of 2448 bytes, 2352 of sector and 96 of
  // subcode, so one more byte no longer divides into frames. The link to itself would make a walk
  // over the metadata go on without end.
  const struct {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> edit;
  } cases[] = {
      {"hunks of 3 GB", [&](std::vector<uint8_t>& b) { put_be(b, 56, 0xC0000000u, 4); }},
      {"hunks not of whole frames", [&](std::vector<uint8_t>& b) { put_be(b, 56, 19584 + 1, 4); }},
      {"a metadata link to itself", [&](std::vector<uint8_t>& b) { put_be(b, metadata + 8, metadata, 8); }},
      {"a metadata link past the end", [&](std::vector<uint8_t>& b) { put_be(b, metadata + 8, b.size() + 100, 8); }},
      {"a compressed map longer than the file",
       [&](std::vector<uint8_t>& b) {
         // Naming a codec in the first compressor slot marks the file as compressed, so the map is
         // read in its compressed form, which begins with its length.
         std::memcpy(b.data() + 16, "zlib", 4);
         put_be(b, 124, 0xF0000000u, 4);
       }},
  };
  write_bytes("good.chd", good);
  DiscImage image;
  // The unedited file must open, or the refusals below would say nothing about the edits.
  ASSERT_TRUE(image.open((dir_ / "good.chd").c_str()));
  for (const auto& c : cases) {
    // Starts from the good bytes again, so the edits don't add up and each refusal belongs to one
    // case.
    std::vector<uint8_t> bytes = good;
    c.edit(bytes);
    write_bytes("bad.chd", bytes);
    EXPECT_FALSE(image.open((dir_ / "bad.chd").c_str())) << c.name;
  }
}

}  // namespace
}  // namespace disc_test
