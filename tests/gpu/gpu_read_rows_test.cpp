// GPUREAD words read in place from the software rasteriser's rows against
// the same transfers read pixel by pixel through the backend's reader.
#include <vector>

#include "tests/gpu/gpu_fixture.h"

namespace {

int pixel_reads = 0;

// The software table with its pixels counted as the reader gives them.
const RendererBackend* counting_backend() {
  static const RendererBackend table = [] {
    RendererBackend b = gpu_soft_backend;
    b.name = "counting";
    b.vram_read = [](int x, int y) {
      ++pixel_reads;
      return gpu_soft_vram_read(x, y);
    };
    return b;
  }();
  return &table;
}

// The same with no rows to offer: every word pixel by pixel.
const RendererBackend* pixels_only_backend() {
  static const RendererBackend table = [] {
    RendererBackend b = *counting_backend();
    b.name = "pixels only";
    b.vram_row = nullptr;
    return b;
  }();
  return &table;
}

uint16_t pattern(int x, int y) { return uint16_t((x * 37 + y * 1031) ^ (y << 9)); }

// What happens to video memory (or the view of it, or the transfer) once
// `after` words of the transfer have been read. The state load and the
// checkpoint restore go back to the transfer's start, taken just after its
// command.
enum class Between {
  kNothing,
  kUpload,
  kFill,
  kRestart,
  kOtherArray,
  kBackendSwitch,
  kStateLoad,
  kCheckpointRestore,
  kReset
};

struct ReadCase {
  const char* name;
  int x, y, w, h;
  Between between;
  int after;
};

std::vector<uint16_t> other_array(1024 * 512);

class GpuReadRows : public GpuTest {
 protected:
  static void paint(uint16_t* vram, int salt) {
    for (int y = 0; y < 512; ++y)
      for (int x = 0; x < 1024; ++x) vram[y * 1024 + x] = uint16_t(pattern(x, y) + salt);
  }

  static std::vector<uint32_t> read_transfer(const ReadCase& c) {
    const uint32_t position = uint32_t(c.x) | uint32_t(c.y) << 16, size = uint32_t(c.w) | uint32_t(c.h) << 16;
    gp0({0xC0000000, position, size});
    std::vector<uint8_t> at_start(gpu_state_size());
    gpu_state_save(at_start.data());
    if (c.between == Between::kCheckpointRestore) gpu_state_snapshot();
    const int words = ((c.w ? c.w : 1024) * (c.h ? c.h : 512) + 1) / 2;
    std::vector<uint32_t> out;
    // Two past the end: the latch after the transfer.
    for (int i = 0; i < words + 2; ++i) {
      if (i == c.after) {
        const uint32_t here = uint32_t((c.x + 2 * i) & 0x3FF) | uint32_t(c.y) << 16;
        switch (c.between) {
          case Between::kNothing:
            break;
          case Between::kUpload:  // the next four pixels of the row
            gp0({0xA0000000, here, 4u | 1u << 16, 0x11112222, 0x33334444});
            break;
          case Between::kFill:  // from the row's start, over the cursor
            gp0({0x020000FF, uint32_t(c.x & 0x3F0) | uint32_t(c.y) << 16, 64u | 2u << 16});
            break;
          case Between::kRestart:
            gp0({0xC0000000, position, size});
            break;
          case Between::kOtherArray:
            gpu_soft_set_vram(other_array.data());
            break;
          case Between::kBackendSwitch:
            gpu_select_backend_table(gpu_active_backend() == counting_backend() ? pixels_only_backend()
                                                                                 : counting_backend());
            break;
          case Between::kStateLoad:
            EXPECT_EQ(gpu_state_load(at_start.data(), at_start.size()), 1);
            break;
          case Between::kCheckpointRestore:
            gpu_state_restore_snapshot();
            break;
          case Between::kReset:  // the latch from here on
            gpu_reset(false);
            break;
        }
      }
      out.push_back(gpu_read_data());
    }
    return out;
  }
};

TEST_F(GpuReadRows, RowsReadTheWordsThePixelsRead) {
  const ReadCase cases[] = {
      {"one pixel", 5, 5, 1, 1, Between::kNothing, -1},
      {"odd width, rows pair across their ends", 40, 9, 7, 5, Between::kNothing, -1},
      {"even width", 100, 20, 64, 3, Between::kNothing, -1},
      {"row of three", 10, 11, 3, 4, Between::kNothing, -1},
      {"right edge, even start", 1016, 30, 20, 3, Between::kNothing, -1},
      {"right edge, odd start", 1019, 31, 9, 3, Between::kNothing, -1},
      {"last column", 1023, 0, 2, 3, Between::kNothing, -1},
      {"bottom edge wraps to row 0", 200, 509, 33, 6, Between::kNothing, -1},
      {"the whole of video memory", 0, 0, 0, 0, Between::kNothing, -1},
      {"full-width rows from the middle", 512, 100, 0, 2, Between::kNothing, -1},
      {"an upload ahead of the cursor", 300, 40, 320, 2, Between::kUpload, 10},
      {"an upload across the right edge", 1000, 41, 60, 2, Between::kUpload, 11},
      {"a fill over the row", 64, 50, 33, 3, Between::kFill, 5},
      {"the transfer started again mid-row", 64, 60, 40, 3, Between::kRestart, 7},
      {"the transfer started again on the next row", 64, 61, 9, 4, Between::kRestart, 6},
      {"another pixel array", 128, 70, 50, 3, Between::kOtherArray, 9},
      {"another backend mid-row", 128, 80, 50, 3, Between::kBackendSwitch, 9},
      {"a state load back to the start mid-row", 96, 90, 40, 3, Between::kStateLoad, 8},
      {"a state load back to the start on the next row", 96, 91, 9, 4, Between::kStateLoad, 6},
      {"a checkpoint restored mid-row", 96, 92, 40, 3, Between::kCheckpointRestore, 8},
      {"a reset mid-row", 96, 93, 40, 3, Between::kReset, 8},
  };
  paint(other_array.data(), 0x4321);
  for (const ReadCase& c : cases) {
    std::vector<uint32_t> roads[2];
    const RendererBackend* backends[] = {counting_backend(), pixels_only_backend()};
    for (int road = 0; road < 2; ++road) {
      gpu_soft_set_vram(gpu_vram());
      paint(gpu_vram(), 0);
      gpu_select_backend_table(backends[road]);
      roads[road] = read_transfer(c);
    }
    gpu_soft_set_vram(gpu_vram());
    gpu_select_backend_table(nullptr);
    ASSERT_EQ(roads[0].size(), roads[1].size()) << c.name;
    for (size_t i = 0; i < roads[0].size(); ++i) {
      ASSERT_EQ(roads[0][i], roads[1][i]) << c.name << ", word " << i;
    }
  }
}

// The rows are what make the reads cheap: the reader is asked only for a
// transfer's first word and the last word before a row's end or the right edge.
TEST_F(GpuReadRows, PixelsAreReadOnlyAtRowEnds) {
  const struct {
    int x, y, w, h;
    int pixel_reads;
  } cases[] = {
      {0, 0, 320, 4, 2 + 4 * 2},        // the first word, then each row's last
      {1000, 8, 64, 2, 2 + 2 * (2 + 2)},  // and each row's last before the right edge
      {7, 9, 5, 2, 2 + 2 + 2},          // odd rows: the word spanning their end
  };
  gpu_select_backend_table(counting_backend());
  for (const auto& c : cases) {
    gp0({0xC0000000, uint32_t(c.x) | uint32_t(c.y) << 16, uint32_t(c.w) | uint32_t(c.h) << 16});
    pixel_reads = 0;
    for (int i = 0; i < (c.w * c.h + 1) / 2; ++i) {
      const int k = 2 * i;
      const uint32_t low = px(c.x + k % c.w, c.y + k / c.w);
      const uint32_t high = k + 1 < c.w * c.h ? px(c.x + (k + 1) % c.w, c.y + (k + 1) / c.w) : 0;
      ASSERT_EQ(gpu_read_data(), low | high << 16) << c.x << "," << c.y << " word " << i;
    }
    EXPECT_EQ(pixel_reads, c.pixel_reads) << c.x << "," << c.y;
  }
  gpu_select_backend_table(nullptr);
}

}  // namespace
