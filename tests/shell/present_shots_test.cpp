// Output rectangle, overlay placement, the PNG writer's bytes and present
// shots taken from a window stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render_gl/render_gl.h"
#include "shell/present_shot.h"
#include "shell/subsystem_hooks.h"
#include "stb_image.h"
#include "tests/platform/scratch.h"

namespace {

// The picture is fitted into the drawable at its aspect and centred, with lengths rounded down.
// For 21:9 in 1920x1080 the height is 1920 * 9 / 21 = 822, and (1080 - 822) / 2 = 129 lines stay
// free above it. An output aspect of "5:4" has no effect, so 4:3 still gives 1440 columns with 240
// on the left, and an aspect with a zero term fills the drawable.
TEST(OutputRect, PlacesThePictureInTheDrawable) {
  struct Case {
    const char* name;
    int dw, dh, num, den;
    const char* fill;
    const char* aspect;
    GlRect rect;
  };
  const Case cases[] = {
      {"4:3 in 1080p", 1920, 1080, 4, 3, "0", nullptr, {240, 0, 1440, 1080}},
      {"21:9 output", 1920, 1080, 4, 3, "0", "21:9", {0, 129, 1920, 822}},
      {"fill screen", 1920, 1080, 4, 3, "1", nullptr, {0, 0, 1920, 1080}},
      {"16:9 in 640x480", 640, 480, 16, 9, nullptr, nullptr, {0, 60, 640, 360}},
      {"other output aspect keeps 4:3", 1920, 1080, 4, 3, nullptr, "5:4", {240, 0, 1440, 1080}},
      {"no aspect fills", 800, 600, 0, 3, nullptr, nullptr, {0, 0, 800, 600}},
  };
  for (const Case& c : cases) {
    ScopedEnv fill("PS1_CALVANE_FILL_SCREEN", c.fill);
    ScopedEnv aspect("PS1_CALVANE_OUTPUT_ASPECT", c.aspect);
    GlRect r{};
    gl_output_rect(c.dw, c.dh, c.num, c.den, &r.x, &r.y, &r.w, &r.h);
    // Comparing vectors makes a failure print all four numbers at once.
    EXPECT_EQ(std::vector<int>({r.x, r.y, r.w, r.h}), std::vector<int>({c.rect.x, c.rect.y, c.rect.w, c.rect.h}))
        << c.name;
  }
}

// Text and side panels grow by a whole factor k taken from the drawable's height, from 1 up to 8,
// and their margin is 8 * k. At 1080 lines k is 2, so a 200x100 side panel becomes 400x200 and
// starts at 1920 - 400 - 16 = 1504. When a panel is larger than the drawable its position stops at
// the margin instead of going negative.
TEST(OverlayPlacement, GrowsInWholeStepsWithTheDrawable) {
  struct Case {
    const char* name;
    OverlaySlot slot;
    int dw, dh, w, h;
    float slide;
    GlRect rect;
  };
  // A toast spans the full width and scales with the height, not in whole steps: 40 lines at 1080
  // become 40 * 1080 / 480 = 90. The slide is the share already in view, so at 0.5 it starts at
  // 1080 - 45 = 1035.
  const Case cases[] = {
      {"text at 1080 lines: k 2, margin 16", OverlaySlot::Text, 1920, 1080, 100, 20, 0, {16, 16, 200, 40}},
      {"text at 4320 lines: k 8 of 9", OverlaySlot::Text, 7680, 4320, 100, 20, 0, {64, 64, 800, 160}},
      {"text at 240 lines keeps k 1", OverlaySlot::Text, 320, 240, 100, 20, 0, {8, 8, 100, 20}},
      {"side panel right and centred", OverlaySlot::Side, 1920, 1080, 200, 100, 0, {1504, 440, 400, 200}},
      {"side panel wider than the drawable", OverlaySlot::Side, 300, 1080, 200, 600, 0, {16, 16, 400, 1200}},
      {"toast of 40 lines at 1080, half in", OverlaySlot::Toast, 1920, 1080, 640, 40, 0.5f, {0, 1035, 1920, 90}},
      {"small toast keeps its lines", OverlaySlot::Toast, 640, 480, 640, 7, 1.0f, {0, 473, 640, 7}},
      {"menu covers all", OverlaySlot::Menu, 1920, 1080, 640, 480, 0, {0, 0, 1920, 1080}},
  };
  for (const Case& c : cases) {
    const GlRect r = gl_overlay_placement(c.slot, c.dw, c.dh, c.w, c.h, c.slide);
    EXPECT_EQ(std::vector<int>({r.x, r.y, r.w, r.h}), std::vector<int>({c.rect.x, c.rect.y, c.rect.w, c.rect.h}))
        << c.name;
  }
}

// Returns the exact bytes the writer puts in a file; rgb must hold w * h * 3 bytes.
std::vector<uint8_t> png_bytes(const std::vector<uint8_t>& rgb, int w, int h) {
  ScratchDir dir;
  const std::string path = (dir.path() / "p.png").string();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  EXPECT_EQ(gl_write_png(file, rgb.data(), w, h), 1);
  // Closing flushes the buffered output, without which the read below could come up short.
  std::fclose(file);
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(PngWriter, StoredBlocksAndTheirSizes) {
  const std::vector<uint8_t> one = png_bytes({1, 2, 3}, 1, 1);
  // 8 signature, 25 IHDR, 12 around the IDAT data and 12 IEND make 57. The other 15 are the data:
  // 2 for the zlib header, 5 for the block header, 4 of content and 4 for the checksum.
  EXPECT_EQ(one.size(), 72u);
  // IDAT data starts after signature, IHDR and the IDAT length and type.
  const size_t idat = 8 + 25 + 8;
  EXPECT_EQ(one[idat + 2], 1);  // BFINAL, stored
  // One filter byte for the row plus three colour bytes, with the length stored low byte first.
  EXPECT_EQ(one[idat + 3] | one[idat + 4] << 8, 4);

  // A stored block has a 16-bit length, so 65535 bytes is the most it can hold. The two sizes sit
  // on either side of that limit: the first must fit in one block, the second must spill a single
  // byte into another.
  struct Case {
    int w, h;
    std::vector<int> lengths;
  };
  // 15 rows of 1456 pixels filter to 65535 bytes; one row of 21845 to 65536.
  for (const Case& c : {Case{1456, 15, {65535}}, Case{21845, 1, {65535, 1}}}) {
    std::vector<uint8_t> rgb(size_t(c.w) * c.h * 3);
    // Steps of 7 run through all 256 byte values before repeating, so a shifted or lost byte shows
    // up in the comparison.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7);
    const std::vector<uint8_t> bytes = png_bytes(rgb, c.w, c.h);
    // Walks from block header to block header, starting after the two zlib bytes. Only the last
    // block may carry the final flag, and each length is followed by its complement.
    size_t at = idat + 2;
    for (size_t b = 0; b < c.lengths.size(); ++b) {
      EXPECT_EQ(bytes[at], b + 1 == c.lengths.size() ? 1 : 0) << c.w;
      const int len = bytes[at + 1] | bytes[at + 2] << 8;
      const int nlen = bytes[at + 3] | bytes[at + 4] << 8;
      EXPECT_EQ(len, c.lengths[b]) << c.w;
      EXPECT_EQ(nlen, len ^ 0xFFFF) << c.w;
      // Five header bytes, then the content.
      at += 5 + size_t(len);
    }
    int w = 0, h = 0, channels = 0;
    stbi_uc* decoded = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 3);
    ASSERT_NE(decoded, nullptr) << c.w;
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(std::memcmp(decoded, rgb.data(), rgb.size()), 0) << c.w;
    stbi_image_free(decoded);
  }
}

// A window of a given size whose rows hold their own index, bottom first.
struct FakeWindow {
  int reads = 0;
  // Static so it can serve as a plain callback, with the object coming back through context. It
  // always succeeds, so a failed shot in these tests comes from writing the file.
  static bool read(void* context, uint8_t* rgb, int w, int h) {
    auto* self = static_cast<FakeWindow*>(context);
    ++self->reads;
    for (int y = 0; y < h; ++y) std::memset(rgb + size_t(y) * w * 3, y, size_t(w) * 3);
    return true;
  }
  // The returned window points back at this object, which must outlive its use.
  ShotWindow window(int w, int h, uint64_t frame, bool generated = false) {
    ShotWindow win;
    win.width = w;
    win.height = h;
    win.frame_number = frame;
    win.generated = generated;
    win.read = read;
    win.context = this;
    return win;
  }
};

// A folder listing comes in no fixed order, so it is sorted before names are compared by position.
std::vector<std::string> sorted_names(const std::filesystem::path& dir) {
  std::vector<std::string> names = names_in(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The shell's request and its sequence, served by the renderer.
class PresentShots : public ::testing::Test {
 protected:
  // The hooks connect the renderer's shot serving with the shell's request; the tests below make
  // the request on one side and serve it on the other.
  void SetUp() override { shell_install_hooks(); }
};

TEST_F(PresentShots, BurstSettingIsAFrameCount) {
  EXPECT_EQ(gl_shot_burst_from(nullptr), 0);
  EXPECT_EQ(gl_shot_burst_from("-3"), 0);
  EXPECT_EQ(gl_shot_burst_from("8"), 8);
  // Long bursts are cut to 240 frames.
  EXPECT_EQ(gl_shot_burst_from("500"), 240);
  EXPECT_FALSE(gl_shot_generated_only_from(""));
  EXPECT_FALSE(gl_shot_generated_only_from("0"));
  EXPECT_TRUE(gl_shot_generated_only_from("1"));
}

// Frames are held until the burst is complete and only then written, which the empty folder before
// each call shows. A file name joins the requested path, a two-digit index, r or g for a generated
// frame, and the frame number: the eighth frame, number 107 and generated, ends in 07_g_f107.
TEST_F(PresentShots, ABurstOfEightWritesEightFilesAtItsEnd) {
  ScratchDir dir;
  FakeWindow fake;
  const ShotSettings burst{8, false};
  ASSERT_TRUE(shell_request_present_shot((dir.path() / "shot").c_str()));
  // The count runs on across tests, so only the difference is checked. A whole burst counts as one
  // served request.
  const uint64_t served = gl_present_shot_results().served;
  for (int frame = 0; frame < 8; ++frame) {
    EXPECT_TRUE(names_in(dir.path()).empty()) << "written before the burst ended";
    gl_serve_present_shots(burst, fake.window(4, 3, 100 + frame, frame % 2 == 1));
  }
  EXPECT_EQ(gl_present_shot_results().served, served + 1);
  EXPECT_EQ(gl_present_shot_results().last_written, 1);
  const std::vector<std::string> names = sorted_names(dir.path());
  ASSERT_EQ(names.size(), 8u);
  EXPECT_EQ(names.front(), "shot_00_r_f100.png");
  EXPECT_EQ(names.back(), "shot_07_g_f107.png");
  // Rows are turned top first: the top row held the highest index.
  std::ifstream in(dir.path() / names[0], std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  int w = 0, h = 0, channels = 0;
  stbi_uc* decoded = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 3);
  ASSERT_NE(decoded, nullptr);
  // The window is three rows high, so the top row held 2 and the bottom one 0.
  EXPECT_EQ(decoded[0], 2);
  EXPECT_EQ(decoded[size_t(2) * w * 3], 0);
  stbi_image_free(decoded);
  // No request: nothing runs.
  gl_serve_present_shots(burst, fake.window(4, 3, 200));
  EXPECT_EQ(sorted_names(dir.path()).size(), 8u);
}

TEST_F(PresentShots, AResizeEndsTheBurstWithItsFramesWritten) {
  ScratchDir dir;
  FakeWindow fake;
  const ShotSettings burst{8, false};
  ASSERT_TRUE(shell_request_present_shot((dir.path() / "b").c_str()));
  for (int frame = 0; frame < 3; ++frame) gl_serve_present_shots(burst, fake.window(4, 3, frame));
  // The frame of the new size ends the burst and is not written itself.
  gl_serve_present_shots(burst, fake.window(5, 3, 3));
  EXPECT_EQ(sorted_names(dir.path()), std::vector<std::string>({"b_00_r_f0.png", "b_01_r_f1.png", "b_02_r_f2.png"}));
  EXPECT_EQ(gl_present_shot_results().last_written, 0);  // cut short
}

TEST_F(PresentShots, AFailedShotLeavesNoFileAndReportsZero) {
  ScratchDir dir;
  FakeWindow fake;
  const std::filesystem::path path = dir.path() / "single.png";
  // The temporary stream closes at the end of this statement, so the old content is on disk before
  // the shot starts.
  std::ofstream(path) << "earlier";
  ASSERT_TRUE(shell_request_present_shot(path.c_str()));
  const uint64_t served = gl_present_shot_results().served;
  const uint32_t shell_sequence = shell_present_shot_seq();
  {
    // A 64x64 picture takes 64 * (1 + 64 * 3) = 12352 bytes before any headers, far beyond the
    // limit. The block ends the limit before the second shot, which has to succeed.
    FileSizeLimit limit(64);
    gl_serve_present_shots(ShotSettings{}, fake.window(64, 64, 1));
  }
  EXPECT_EQ(gl_present_shot_results().served, served + 1);
  EXPECT_EQ(gl_present_shot_results().last_written, 0);
  // The requester, waiting on the shell's sequence, sees the shot finished and not written.
  EXPECT_EQ(shell_present_shot_seq(), shell_sequence + 1);
  EXPECT_FALSE(shell_present_shot_wrote());
  // The listing also proves that no partly written file is left next to the old one.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>({"single.png"}));
  std::ifstream earlier(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "earlier");

  ASSERT_TRUE(shell_request_present_shot(path.c_str()));
  gl_serve_present_shots(ShotSettings{}, fake.window(64, 64, 2));
  EXPECT_EQ(gl_present_shot_results().last_written, 1);
  EXPECT_EQ(shell_present_shot_seq(), shell_sequence + 2);
  EXPECT_TRUE(shell_present_shot_wrote());
  EXPECT_GT(std::filesystem::file_size(path), 64u);
}

TEST_F(PresentShots, GeneratedOnlyWaitsForAGeneratedFrame) {
  ScratchDir dir;
  FakeWindow fake;
  const ShotSettings generated_only{0, true};
  const std::filesystem::path path = dir.path() / "g.png";
  ASSERT_TRUE(shell_request_present_shot(path.c_str()));
  gl_serve_present_shots(generated_only, fake.window(8, 8, 1, false));
  // A frame that is not generated must be passed over before its pixels are read, and the request
  // must stay pending.
  EXPECT_EQ(fake.reads, 0);
  char pending[512];
  ASSERT_TRUE(shell_take_present_shot_request(pending, sizeof pending));  // still waiting
  EXPECT_EQ(std::string(pending), path.string());
}

}  // namespace

namespace {

// The wide surface is the picture's width times the aspect's gain over 4:3, and with the scale
// applied it has to stay within the largest dimension. If not even the plain width leaves room,
// the aspect falls back to 4:3: 2048 at scale 8 is 256 columns, fewer than 320. The result is 1
// whenever the limit applied, even if the aspect was 4:3 already.
TEST(WideAspectLimit, KeepsTheWideSurfaceWithinTheLargestDimension) {
  struct Case {
    const char* name;
    int32_t max_dimension, scale, width, num, den;
    int changed;
    int32_t out_num, out_den;
  };
  const Case cases[] = {
      {"16:9 fits", 4096, 1, 320, 16, 9, 0, 16, 9},
      {"a limit below one scaled line width leaves 4:3", 300, 1, 320, 4, 3, 1, 4, 3},
      // 400 wide at 16:9 needs 534 columns; 512 fit, so 511 wide: 2044:1200.
      {"narrowed to the widest fit", 512, 1, 400, 16, 9, 1, 511, 300},
      {"scale 8 leaves one column", 2048, 8, 320, 16, 9, 1, 4, 3},
      {"the picture already fills the fit", 2048, 4, 511, 21, 9, 1, 4, 3},
  };
  for (const Case& c : cases) {
    // The call rewrites the aspect in place, so it gets copies of the constant row.
    int32_t num = c.num, den = c.den;
    EXPECT_EQ(gl_wide_aspect_limit(c.max_dimension, c.scale, c.width, &num, &den), c.changed) << c.name;
    EXPECT_EQ(num, c.out_num) << c.name;
    EXPECT_EQ(den, c.out_den) << c.name;
  }
}

}  // namespace
