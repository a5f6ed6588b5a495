// The test disc as the disc builder wrote it: the XA stream's sectors are
// Form 2 real-time audio of file 1, channel 0, mono 4-bit, the last one
// ending the file; the boot file and the picture are plain data.
#include <cstdint>

#include <gtest/gtest.h>

#include "cdrom/disc/disc_image.h"

namespace {

constexpr uint32_t kRawBytes = 2352;
constexpr uint32_t kXaSectors = 16;

TEST(TestDiscImage, XaStreamIsRealTimeAudioOfFileOneChannelZero) {
  DiscImage disc;
  ASSERT_TRUE(disc.open(VARNLODE_TEST_DISC));
  IsoDirEntry entry;
  ASSERT_TRUE(disc.find_file("SOUND.XA", &entry));
  EXPECT_EQ(entry.length, kXaSectors * 2048) << "a Form 2 file's length counts 2048 bytes a sector";
  for (uint32_t s = 0; s < kXaSectors; ++s) {
    uint8_t raw[kRawBytes];
    ASSERT_TRUE(disc.read_raw_sector(entry.lba + s, raw));
    SCOPED_TRACE(s);
    EXPECT_EQ(raw[15], 2) << "mode 2";
    const uint8_t submode = s + 1 == kXaSectors ? 0xE5 : 0x64;
    for (int copy = 0; copy < 2; ++copy) {
      const uint8_t* sub = raw + 16 + 4 * copy;
      EXPECT_EQ(sub[0], 1);
      EXPECT_EQ(sub[1], 0);
      EXPECT_EQ(sub[2], submode);
      EXPECT_EQ(sub[3], 0) << "mono, 37800 Hz, 4 bits";
    }
  }
  for (const char* name : {"VARN_000.22", "PICTURE.MDC"}) {
    ASSERT_TRUE(disc.find_file(name, &entry)) << name;
    uint8_t raw[kRawBytes];
    ASSERT_TRUE(disc.read_raw_sector(entry.lba, raw));
    EXPECT_EQ(raw[18] & 0x20, 0) << name << " is Form 1";
  }
}

}  // namespace
