// The present image ring: thumbnail geometry, pushes, conversions, freezing
// and the switch that turns it off.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "diag/present_image_ring.h"
#include "tests/platform/scratch.h"

namespace {

// An image copied out of the ring, three bytes per pixel in red, green, blue order, rows packed
// without padding. A width of 0 is how the tests recognise a frame the ring did not return.
struct Picture {
  std::vector<uint8_t> bytes;
  int32_t width = 0;
  int32_t height = 0;
};

// A picture of 4-byte pixels, each channel from the function.
template <typename Fill>
std::vector<uint8_t> pixels(int32_t width, int32_t height, Fill fill) {
  // The cast comes before the multiplication so the size is computed as size_t rather than
  // int32_t.
  std::vector<uint8_t> out(size_t(width) * height * 4);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) fill(x, y, &out[(size_t(y) * width + x) * 4]);
  return out;
}

// The ring hands out a malloc-style buffer that the caller must free, so the pixels are copied
// into the vector first. When get refuses, data is not touched and the picture comes back without
// bytes.
Picture take(const PresentImageRing& ring, int32_t frame_id) {
  Picture p;
  uint8_t* data = nullptr;
  if (!ring.get(frame_id, &data, &p.width, &p.height)) return p;
  p.bytes.assign(data, data + size_t(p.width) * p.height * 3);
  std::free(data);
  return p;
}

// Unchecked access: x and y must lie inside the picture, so tests look at the size before they
// read pixels.
const uint8_t* at(const Picture& p, int32_t x, int32_t y) { return &p.bytes[(size_t(y) * p.width + x) * 3]; }

TEST(PresentImageRing, ColumnsKeepTheAspectAt120Rows) {
  struct Case {
    int32_t width, height, columns;
  };
  // The rule is width * 120 / height, limited to 1 through 720: 640 * 120 / 480 = 160, 10000 by 10
  // would give 120000 and stops at 720, and 1 by 1000 rounds down to 0 but is raised to 1. A zero
  // or negative side gives 0.
  const Case cases[] = {{640, 480, 160}, {320, 240, 160}, {10000, 10, 720}, {1, 1000, 1},
                        {368, 240, 184}, {0, 240, 0},     {320, 0, 0},      {-5, 240, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(diag_present_ring_columns(c.width, c.height), c.columns) << c.width << "x" << c.height;
}

TEST(PresentImageRing, RowsAreStoredAsRgb565) {
  auto ring = std::make_unique<PresentImageRing>(true);
  // push_rows takes red first. The largest values, 9 * 25 = 225 and 119 * 2 = 238, still fit a
  // byte, so pixels stay distinguishable by position; the fourth byte is not part of the result.
  const auto image = pixels(10, 120, [](int32_t x, int32_t y, uint8_t* p) {
    p[0] = uint8_t(x * 25), p[1] = uint8_t(y * 2), p[2] = 0xFF, p[3] = 0x12;
  });
  // The stride is in bytes here: 10 columns of 4 bytes make 40.
  ring->push_rows(7, image.data(), 10, 40, false);
  ring->push_rows(8, image.data(), 10, 40, true);
  const Picture top = take(*ring, 7), flipped = take(*ring, 8);
  ASSERT_EQ(top.width, 10);
  ASSERT_EQ(top.height, 120);
  // Five bits of red and blue and six of green survive, and the lost low bits come back as zero:
  // 225 becomes 224, 10 becomes 8 and 0xFF becomes 0xF8.
  EXPECT_EQ(at(top, 9, 5)[0], 225 & 0xF8);
  EXPECT_EQ(at(top, 9, 5)[1], 10 & 0xFC);
  EXPECT_EQ(at(top, 9, 5)[2], 0xF8);
  EXPECT_EQ(at(flipped, 9, 0)[1], (119 * 2) & 0xFC) << "bottom-up takes the last row first";
  int32_t min = -1, max = -1, count = -1;
  EXPECT_EQ(ring->frame_range(&min, &max, &count), 2);
  EXPECT_EQ(min, 7);
  EXPECT_EQ(max, 8);
  // Sequence numbers start at 1, so frame 7 has number 1, frame 8 has number 2, and 3 is not
  // written yet.
  EXPECT_EQ(ring->seq_range(&min, &max), 2);
  EXPECT_EQ(min, 1);
  uint8_t* data = nullptr;
  int32_t w = 0, h = 0, frame = 0;
  ASSERT_EQ(ring->get_by_seq(2, &data, &w, &h, &frame), 1);
  std::free(data);
  EXPECT_EQ(frame, 8);
  EXPECT_EQ(ring->get_by_seq(3, &data, &w, &h, &frame), 0);
}

TEST(PresentImageRing, RefusedPushesLeaveTheRingAlone) {
  auto ring = std::make_unique<PresentImageRing>(true);
  // The picture really is 721 pixels wide, so the 721-column push is refused for its width and not
  // for want of data.
  const auto image = pixels(721, 120, [](int32_t, int32_t, uint8_t* p) { p[0] = p[1] = p[2] = 0xFF; });
  struct Case {
    const char* name;
    const uint8_t* data;
    int32_t columns;
  };
  const Case cases[] = {{"no pixels", nullptr, 10}, {"no columns", image.data(), 0}, {"721 columns", image.data(), 721}};
  for (const Case& c : cases) ring->push_rows(1, c.data, c.columns, 721 * 4, false);
  ring->push_scaled(1, nullptr, 320, 240, 320);
  ring->push_scaled(1, image.data(), 0, 240, 320);
  ring->push_scaled(1, image.data(), 320, -1, 320);
  EXPECT_EQ(ring->frame_range(nullptr, nullptr, nullptr), 0);
  ring->freeze(1);
  EXPECT_EQ(ring->frozen(), 1);
  ring->push_rows(1, image.data(), 10, 721 * 4, false);
  EXPECT_EQ(ring->frame_range(nullptr, nullptr, nullptr), 0) << "frozen";
  ring->freeze(0);
  // 720 columns is the widest accepted row; the push also shows that thawing lets pictures in
  // again.
  ring->push_rows(1, image.data(), 720, 721 * 4, false);
  EXPECT_EQ(take(*ring, 1).width, 720);
}

TEST(PresentImageRing, ScaledPicturesAreBoxAveraged) {
  auto ring = std::make_unique<PresentImageRing>(true);
  // Left half red, right half blue, a grey row band at the top; bytes are blue, green, red.
  const auto image = pixels(240, 240, [](int32_t x, int32_t y, uint8_t* p) {
    if (y < 2) {
      p[0] = 0x00, p[1] = 0x80, p[2] = 0xFF;
      if (y == 1) p[0] = 0xFF, p[1] = 0x00, p[2] = 0x00;
      return;
    }
    p[0] = x < 120 ? 0 : 0xFF, p[1] = 0, p[2] = x < 120 ? 0xFF : 0;
  });
  // Here the last argument counts pixels, not bytes. 240 by 240 becomes 120 by 120, so an output
  // pixel averages a 2 by 2 block, and the blue-first source is turned into red-first output.
  ring->push_scaled(3, image.data(), 240, 240, 240);
  const Picture p = take(*ring, 3);
  ASSERT_EQ(p.width, 120);
  EXPECT_EQ(at(p, 0, 60)[0], 0xF8);
  EXPECT_EQ(at(p, 0, 60)[2], 0);
  EXPECT_EQ(at(p, 119, 60)[0], 0);
  EXPECT_EQ(at(p, 119, 60)[2], 0xF8);
  // Row 0 averages source rows 0 and 1: red 127, green 64, blue 127.
  EXPECT_EQ(at(p, 0, 0)[0], 127 & 0xF8);
  EXPECT_EQ(at(p, 0, 0)[1], 64 & 0xFC);
  EXPECT_EQ(at(p, 0, 0)[2], 127 & 0xF8);
}

TEST(PresentImageRing, SixHundredSlotsWrap) {
  auto ring = std::make_unique<PresentImageRing>(true);
  const auto image = pixels(1, 120, [](int32_t, int32_t, uint8_t* p) { p[0] = p[1] = p[2] = 0; });
  for (int32_t frame = 0; frame < 605; ++frame) ring->push_rows(frame, image.data(), 1, 4, false);
  int32_t min = 0, max = 0, count = 0;
  // With 605 pushes into 600 slots, frames 0 to 4 are gone. frame_range returns how many are held,
  // while seq_range returns the newest number, 605, with 6 as the oldest.
  EXPECT_EQ(ring->frame_range(&min, &max, &count), 600);
  EXPECT_EQ(min, 5);
  EXPECT_EQ(max, 604);
  EXPECT_EQ(ring->seq_range(&min, &max), 605);
  EXPECT_EQ(min, 6);
  EXPECT_EQ(take(*ring, 4).width, 0) << "overwritten";
}

TEST(PresentImageRing, DisabledRingStaysEmpty) {
  PresentImageRing ring(false);
  const auto image = pixels(10, 120, [](int32_t, int32_t, uint8_t* p) { p[0] = p[1] = p[2] = 0xFF; });
  EXPECT_EQ(ring.alloc(), 0);
  ring.push_rows(1, image.data(), 10, 40, false);
  ring.push_scaled(1, image.data(), 10, 120, 10);
  EXPECT_EQ(ring.frame_range(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(take(ring, 1).width, 0);
}

TEST(PresentImageRing, EnvironmentSwitchTurnsTheProgramsRingOff) {
  ScopedEnv off("PSX_PRESENT_IMAGE_RING", "0");
  const auto image = pixels(10, 120, [](int32_t, int32_t, uint8_t* p) { p[0] = p[1] = p[2] = 0xFF; });
  // These free functions work on the program's shared ring, so the variable is set before the
  // first of them is called.
  diag_present_ring_push_rows(1, image.data(), 10, 40, 0);
  EXPECT_EQ(diag_present_ring_alloc(), 0);
  uint8_t* data = nullptr;
  int32_t w = 0, h = 0, frame = 0;
  EXPECT_EQ(diag_present_ring_get(1, &data, &w, &h), 0);
  EXPECT_EQ(diag_present_ring_get_by_seq(1, &data, &w, &h, &frame), 0);
  int32_t min = -1, max = -1, count = -1;
  EXPECT_EQ(diag_present_ring_frame_range(&min, &max, &count), 0);
  EXPECT_EQ(min, 0);
  EXPECT_EQ(count, 0);
  // The freeze flag is kept even with the ring off, and is put back to 0 because the ring is
  // shared.
  diag_present_ring_freeze(1);
  EXPECT_EQ(diag_present_ring_frozen(), 1);
  diag_present_ring_freeze(0);
  EXPECT_EQ(diag_present_ring_frozen(), 0);
}

}  // namespace
