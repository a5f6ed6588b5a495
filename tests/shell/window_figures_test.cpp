// The window's first size, the internal scale for a line count, where the
// picture lands in the window, the refresh lock, and the PNG writer's bytes.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/pacing.h"
#include "shell/png_writer.h"
#include "shell/present_rect.h"
#include "shell/window_icon.h"
#include "shell/window_modes.h"
#include "tests/platform/scratch.h"

namespace {

struct SizeCase {
  int requested, num, den, usable_w, usable_h, width, height;
};

TEST(WindowSize, FitsWholeMultiplesOfThePictureIntoTheUsableArea) {
  const SizeCase cases[] = {
      {0, 4, 3, 1920, 1080, 960, 720},     // three times 240 lines
      {0, 4, 3, 2560, 1440, 1280, 960},
      {0, 4, 3, 1920, 1040, 640, 480},     // a taskbar on a 1080-line display
      {0, 16, 9, 3840, 2160, 2560, 1440},  // k = 6
      {0, 4, 3, 0, 0, 640, 480},           // no display known
      {800, 4, 3, 0, 0, 800, 600},
      {500, 4, 3, 1920, 1080, 640, 480},   // never below 640 wide
      {3000, 4, 3, 1920, 1080, 1440, 1080},  // shrunk to the height, aspect kept
      {3000, 4, 3, 1280, 2000, 1280, 960},   // shrunk to the width
      {0, 4, 3, 1920, 0, 640, 480},          // no usable height: the 480-line default
  };
  for (const SizeCase& c : cases) {
    int width = c.requested, height = 0;
    shell_window_size_for_area(&width, &height, c.num, c.den, c.usable_w, c.usable_h);
    EXPECT_EQ(width, c.width) << c.requested << " in " << c.usable_w << "x" << c.usable_h;
    EXPECT_EQ(height, c.height) << c.requested << " in " << c.usable_w << "x" << c.usable_h;
  }
}

struct ScaleCase {
  int lines, base, display, max;
  unsigned permille, scale;
};

TEST(InternalScale, CoversTheRequestedLinesInWholeSteps) {
  const ScaleCase cases[] = {
      {-1, 240, 1080, 32, 1500, 7},   // 1620 lines: ceil(6.75)
      {-1, 240, 1080, 32, 1000, 5},   // ceil(4.5)
      {720, 240, 0, 32, 1000, 3},
      {1080, 240, 0, 4, 1000, 4},     // capped at the renderer's maximum
      {240, 240, 0, 32, 1000, 1},     // base covers the target
      {1, 240, 0, 32, 4000, 1},       // native stays native when supersampled
      {-1, 240, 1, 32, 1000, 1},      // a display of one line
      {720, 0, 0, 32, 1000, 3},       // base 0 counts as 240
      {20000, 240, 0, 1000, 9000, 144},  // the factor stops at 4000 and the lines at 34560
      {260, 240, 0, 32, 1000, 2},
  };
  for (const ScaleCase& c : cases)
    EXPECT_EQ(shell_internal_scale_for_lines(c.lines, c.base, c.display, c.max, c.permille), c.scale)
        << c.lines << " lines over " << c.base << " at " << c.permille;
}

struct RectCase {
  const char* name;
  PresentPlacement placement;
  PresentRect rect;
};

PresentPlacement output(int w, int h, bool four_three, int lines, const char* fill = nullptr,
                        const char* aspect = nullptr) {
  PresentPlacement p;
  p.output_w = w;
  p.output_h = h;
  p.four_three = four_three;
  p.lines = lines;
  p.fill_screen = fill;
  p.output_aspect = aspect;
  return p;
}

PresentPlacement logical(int scale, bool four_three, int lines, int logical_width) {
  PresentPlacement p;
  p.scale = scale;
  p.four_three = four_three;
  p.lines = lines;
  p.logical_width = logical_width;
  return p;
}

TEST(PresentRect, PlacesThePictureAtItsAspect) {
  PresentPlacement wide = output(1920, 1080, false, 240);
  wide.aspect_num = 16;
  wide.aspect_den = 9;
  const RectCase cases[] = {
      {"4:3 pillarboxed", output(1920, 1080, true, 240, "0"), {240, 0, 1440, 1080}},
      {"output aspect 16:9", output(1920, 1080, true, 240, "0", "16:9"), {0, 0, 1920, 1080}},
      {"output aspect 21:9", output(1920, 1080, true, 240, nullptr, "21:9"), {0, 129, 1920, 822}},
      {"fill screen", output(1920, 1080, true, 240, "1", "21:9"), {0, 0, 1920, 1080}},
      {"176 lines", output(1920, 1080, true, 176, "0"), {240, 144, 1440, 792}},
      {"224 lines keep the height", output(1920, 1080, true, 224, "0"), {240, 0, 1440, 1080}},
      {"display aspect 16:9", wide, {0, 0, 1920, 1080}},
      {"tall output letterboxed", output(640, 960, true, 240), {0, 240, 640, 480}},
      {"logical 320x240", logical(1, true, 240, 640), {0, 0, 640, 480}},
      {"logical 256x224", logical(1, true, 224, 640), {0, 16, 640, 448}},
      {"logical wide width", logical(2, false, 240, 1706), {0, 0, 1706, 960}},
      {"logical 4:3 in a wide width", logical(2, true, 240, 1706), {213, 0, 1280, 960}},
  };
  for (const RectCase& c : cases) {
    const PresentRect rect = shell_present_rect(c.placement);
    EXPECT_EQ(rect.x, c.rect.x) << c.name;
    EXPECT_EQ(rect.y, c.rect.y) << c.name;
    EXPECT_EQ(rect.w, c.rect.w) << c.name;
    EXPECT_EQ(rect.h, c.rect.h) << c.name;
  }
}

struct LockCase {
  const char* name;
  double guest_period_ms, host_refresh_hz;
  int32_t vsync_mode;
  bool dropped;
  bool locks;
};

TEST(RefreshLock, HoldsWithinTwoPercentOfTheGuestRate) {
  const LockCase cases[] = {
      {"59.94 on 60", 1000.0 / 59.94, 60.0, 1, false, true},
      {"59.94 on 75", 1000.0 / 59.94, 75.0, 1, false, false},
      {"PAL on 50", 20.0, 50.0, 1, false, true},
      {"adaptive", 1000.0 / 59.94, 60.0, -1, false, true},
      {"variable refresh never locks", 1000.0 / 59.94, 60.0, 2, false, false},
      {"vsync off", 1000.0 / 59.94, 60.0, 0, false, false},
      {"dropped after slow presents", 1000.0 / 59.94, 60.0, 1, true, false},
      {"refresh unknown", 1000.0 / 59.94, 0.0, 1, false, false},
  };
  for (const LockCase& c : cases) {
    PacingState pacing;
    pacing.guest_period_ms = c.guest_period_ms;
    pacing.pacing_period_ms = c.guest_period_ms;
    pacing.host_refresh_hz = c.host_refresh_hz;
    pacing.vsync_mode = c.vsync_mode;
    pacing.vsync_dropped = c.dropped;
    EXPECT_EQ(shell_refresh_lock_holds(pacing), c.locks) << c.name;
  }
}

// The PNG file's chunks, each checked against its CRC.
struct Chunk {
  std::string type;
  std::vector<uint8_t> data;
};

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

std::vector<Chunk> write_and_split(const std::vector<uint8_t>& rgb, unsigned width, unsigned height) {
  std::FILE* file = std::tmpfile();
  EXPECT_EQ(shell_write_png_rgb(file, rgb.data(), width, height), 1);
  std::vector<uint8_t> bytes(size_t(std::ftell(file)));
  std::rewind(file);
  EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);
  const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  EXPECT_TRUE(std::equal(signature, signature + 8, bytes.begin()));
  std::vector<Chunk> chunks;
  for (size_t at = 8; at + 12 <= bytes.size();) {
    const uint32_t length = be32(&bytes[at]);
    Chunk chunk{std::string(bytes.begin() + long(at) + 4, bytes.begin() + long(at) + 8),
                std::vector<uint8_t>(bytes.begin() + long(at) + 8, bytes.begin() + long(at) + 8 + length)};
    const uint32_t crc = uint32_t(crc32(0, &bytes[at + 4], 4 + length));
    EXPECT_EQ(be32(&bytes[at + 8 + length]), crc) << chunk.type;
    chunks.push_back(chunk);
    at += 12 + length;
  }
  return chunks;
}

TEST(PngWriter, OnePixelIsAFilterByteAndItsColour) {
  const std::vector<Chunk> chunks = write_and_split({0x12, 0x34, 0x56}, 1, 1);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].type, "IHDR");
  EXPECT_EQ(chunks[0].data, (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0}));
  EXPECT_EQ(chunks[1].type, "IDAT");
  // Header, one final stored block of 4 bytes, then Adler-32.
  const std::vector<uint8_t> raw = {0, 0x12, 0x34, 0x56};
  const uint32_t adler = uint32_t(adler32(1, raw.data(), 4));
  EXPECT_EQ(chunks[1].data, (std::vector<uint8_t>{0x78, 0x01, 1, 4, 0, 0xFB, 0xFF, 0, 0x12, 0x34, 0x56,
                                                  uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8),
                                                  uint8_t(adler)}));
  EXPECT_EQ(chunks[2].type, "IEND");
  EXPECT_TRUE(chunks[2].data.empty());
}

TEST(PngWriter, AFullPictureIsSplitIntoStoredBlocksThatInflateBack) {
  const unsigned width = 640, height = 480;
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7 + i / 1921);
  const std::vector<Chunk> chunks = write_and_split(rgb, width, height);
  ASSERT_EQ(chunks.size(), 3u);
  const std::vector<uint8_t>& idat = chunks[1].data;
  // 922,080 raw bytes: 14 blocks of 65535 and one of 4590.
  EXPECT_EQ(idat.size(), 2 + 922080 + 15 * 5 + 4);
  size_t at = 2, blocks = 0, last_length = 0;
  while (at < idat.size() - 4) {
    const size_t length = size_t(idat[at + 1]) | size_t(idat[at + 2]) << 8;
    EXPECT_EQ(idat[at], at + 5 + length == idat.size() - 4 ? 1 : 0);
    EXPECT_EQ(uint16_t(length ^ (size_t(idat[at + 3]) | size_t(idat[at + 4]) << 8)), 0xFFFF);
    last_length = length;
    ++blocks;
    at += 5 + length;
  }
  EXPECT_EQ(blocks, 15u);
  EXPECT_EQ(last_length, 4590u);
  std::vector<uint8_t> inflated(922080);
  uLongf inflated_size = uLongf(inflated.size());
  ASSERT_EQ(uncompress(inflated.data(), &inflated_size, idat.data(), uLong(idat.size())), Z_OK);
  ASSERT_EQ(inflated_size, inflated.size());
  for (unsigned y = 0; y < height; ++y) {
    ASSERT_EQ(inflated[y * 1921], 0) << y;
    ASSERT_TRUE(std::equal(rgb.begin() + long(y) * 1920, rgb.begin() + long(y + 1) * 1920,
                           inflated.begin() + long(y) * 1921 + 1))
        << y;
  }
}

TEST(PngWriter, Adler32RunsPastTheReductionInterval) {
  std::vector<uint8_t> bytes(100000, 0xFF);
  EXPECT_EQ(shell_png_adler32(bytes.data(), bytes.size()), uint32_t(adler32(1, bytes.data(), uInt(bytes.size()))));
}

TEST(WindowIcon, AssetsFirstThenBesideThenTheParentsAssets) {
  ScratchDir dir;
  const std::filesystem::path base = dir.path() / "build";
  std::filesystem::create_directories(base);
  const auto touch = [](const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "png";
  };
  EXPECT_EQ(shell_find_window_icon(base), "");
  touch(dir.path() / "assets" / "varnlode.png");
  EXPECT_EQ(shell_find_window_icon(base), (base / ".." / "assets" / "varnlode.png").string());
  touch(base / "varnlode.png");
  EXPECT_EQ(shell_find_window_icon(base), (base / "varnlode.png").string());
  touch(base / "assets" / "varnlode.png");
  EXPECT_EQ(shell_find_window_icon(base), (base / "assets" / "varnlode.png").string());
  // A folder of that name is not an icon.
  ScratchDir other;
  std::filesystem::create_directories(other.path() / "varnlode.png");
  EXPECT_EQ(shell_find_window_icon(other.path()), "");
}

}  // namespace
