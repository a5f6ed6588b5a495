// The disc facade without mod changes answers as the stock image does, and
// refuses short buffers without reading.
#include <gtest/gtest.h>

#include <cstring>

#include "disc_fixture.h"

namespace disc_test {
namespace {

class DiscFacade : public DiscFolder {};

TEST_F(DiscFacade, AnswersAsTheStockImage) {
  ASSERT_TRUE(write_cue_bin(dir_ / "game.cue", standard_disc(), CueFiles::one_file));
  DiscImage stock;
  ASSERT_TRUE(stock.open((dir_ / "game.cue").c_str()));
  DiscImage* disc = disc_open((dir_ / "game.cue").c_str());
  ASSERT_NE(disc, nullptr);
  EXPECT_EQ(disc_track_count(disc), 3);
  EXPECT_EQ(disc_image_track_count(disc), 3);
  EXPECT_EQ(disc_leadout_lba(disc), stock.leadout_lba());
  EXPECT_EQ(disc_image_leadout_lba(disc), stock.leadout_lba());
  // The disc has tracks 1 to 3, so 0 and 4 also compare the answers for track numbers just outside
  // the table.
  for (int t = 0; t <= 4; ++t) {
    EXPECT_EQ(disc_track_start(disc, t), stock.track_start(t)) << t;
    EXPECT_EQ(disc_track_pregap_start(disc, t), stock.track_pregap_start(t)) << t;
    EXPECT_EQ(disc_track_is_audio(disc, t), stock.track_is_audio(t)) << t;
    EXPECT_EQ(disc_image_track_start(disc, t), stock.track_start(t)) << t;
  }
  const uint32_t audio = stock.track_start(2);
  std::vector<uint8_t> got(2352), want(2352);
  // Two sectors of the data track and the first sector of audio track 2, so both kinds of track
  // are read.
  for (uint32_t lba : {0u, 16u, audio}) {
    ASSERT_TRUE(stock.read_raw_sector(lba, want.data()));
    ASSERT_EQ(disc_read_raw_sector(disc, lba, got.data(), got.size()), 1);
    EXPECT_EQ(got, want) << lba;
    // The audio read gives the same 2352 bytes as the raw read, for the data sectors at LBA 0 and
    // 16 as well.
    ASSERT_EQ(disc_read_audio_sector(disc, lba, got.data(), got.size()), 1);
    EXPECT_EQ(got, want) << lba;
  }
  ASSERT_EQ(disc_read_sector(disc, 16, got.data(), 2048), 1);
  ASSERT_TRUE(stock.read_sector(16, want.data()));
  // Compares 2048 bytes only, because the rest of both 2352-byte buffers still holds what the raw
  // reads left there.
  EXPECT_EQ(0, std::memcmp(got.data(), want.data(), 2048));

  uint8_t q[12], computed = 0;
  SubchannelQ stock_q;
  ASSERT_EQ(disc_read_subq(disc, audio + 3, q, sizeof q, &computed), 1);
  ASSERT_TRUE(stock.read_subq(audio + 3, &stock_q, &computed));
  // The facade hands out subchannel Q as 12 plain bytes, which must match the memory of a
  // SubchannelQ.
  EXPECT_EQ(0, std::memcmp(q, &stock_q, 12));

  // Each length here is one byte below what the call needs: 2351 of 2352, 2047 of 2048 and 11 of
  // 12. The last call has room enough but no place for the computed flag, and is refused too.
  EXPECT_EQ(disc_read_raw_sector(disc, 0, got.data(), 2351), 0);
  EXPECT_EQ(disc_read_audio_sector(disc, 0, got.data(), 2351), 0);
  EXPECT_EQ(disc_read_sector(disc, 0, got.data(), 2047), 0);
  EXPECT_EQ(disc_read_subq(disc, 0, q, 11, &computed), 0);
  EXPECT_EQ(disc_read_subq(disc, 0, q, 12, nullptr), 0);
  disc_close(disc);
}

TEST_F(DiscFacade, ANullHandleIsAnAbsentDisc) {
  EXPECT_EQ(disc_open((dir_ / "absent.cue").c_str()), nullptr);
  uint8_t b[2352], computed = 0;
  // Without a disc the track count is 1, not 0, while the lead-out is 0; callers can't tell an
  // absent disc by its track count.
  EXPECT_EQ(disc_track_count(nullptr), 1);
  EXPECT_EQ(disc_image_track_count(nullptr), 1);
  EXPECT_EQ(disc_track_start(nullptr, 1), 0u);
  EXPECT_EQ(disc_leadout_lba(nullptr), 0u);
  // The buffer is large enough for both reads, so the 0 comes from the null handle and not from
  // the length check.
  EXPECT_EQ(disc_read_raw_sector(nullptr, 0, b, sizeof b), 0);
  EXPECT_EQ(disc_read_subq(nullptr, 0, b, sizeof b, &computed), 0);
  disc_close(nullptr);
}

}  // namespace
}  // namespace disc_test
