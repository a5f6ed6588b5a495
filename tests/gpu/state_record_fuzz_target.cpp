// Fuzz entry over the GPU state record. The first 288 bytes are the record,
// the rest GP0 words sent after it. A refused record leaves the GPU as it
// was; an accepted one saves back to its bytes, takes the words (those that
// would start a command the GPU halts on are left out), answers GPUREAD and
// describes a display the read-out can show.
#include <algorithm>
#include <cstring>
#include <vector>

#include "gpu/gpu_state.h"
#include "tests/gpu/state_record_fuzz_fixture.h"
#include "tests/support/fuzz_entry.h"

namespace {

std::vector<uint8_t> saved() {
  std::vector<uint8_t> r(gpu_state_size());
  gpu_state_save(r.data());
  return r;
}

bool starts_a_halting_command(uint32_t word) {
  const uint8_t opcode = uint8_t(word >> 24);
  return gpu_gp0_command_words(opcode) == 0 || opcode == 0x1F;
}

void send_words(std::span<const uint8_t> bytes) {
  constexpr size_t kMostWords = 64;
  for (size_t i = 0; i + 4 <= bytes.size() && i < 4 * kMostWords; i += 4) {
    uint32_t word;
    std::memcpy(&word, bytes.data() + i, 4);
    if (gpu_regs.gp0_state == kGp0Idle && starts_a_halting_command(word)) continue;
    gpu_fuzz_gp0({word});
  }
}

// The first promise about the display geometry that is broken, or "".
std::string check_display() {
  DisplayGeometry g;
  gpu_display_geometry(&g);
  if (g.vram_x < 0 || g.vram_x > 1023 || g.vram_y < 0 || g.vram_y > 511) return "display area outside video memory";
  if (g.width < 4 || g.width > 640) return "display width " + std::to_string(g.width);
  if (g.height < 0 || g.height > 576 || g.frame_height < 0 || g.frame_height > 576)
    return "display height " + std::to_string(g.height) + " of " + std::to_string(g.frame_height);
  if (gpu_display_fmv_width(uint32_t(g.vram_x), uint32_t(g.width)) > uint32_t(g.width))
    return "movie width beyond the display width";
  std::vector<uint32_t> row(size_t(g.width));
  if (g.is_24bit) {
    gpu_display_row_24bit(&g, 0, row.data(), g.width);
  } else {
    for (int x = 0; x < g.width; ++x) row[size_t(x)] = gpu_display_pixel_argb(&g, x, g.height - 1);
  }
  return "";
}

}  // namespace

std::string fuzz_check(std::span<const uint8_t> input) {
  gpu_fuzz_fresh_state();
  const std::vector<uint8_t> before = saved();
  const std::span<const uint8_t> record = input.first(std::min(input.size(), kGpuFuzzRecordSize));
  if (!gpu_state_load(record.data(), record.size()))
    return saved() == before ? "" : "a refused record changed the GPU";
  if (!std::equal(record.begin(), record.end(), saved().begin()))
    return "an accepted record does not save back to its bytes";
  send_words(input.subspan(record.size()));
  for (int i = 0; i < 4; ++i) gpu_read_data();
  return check_display();
}
