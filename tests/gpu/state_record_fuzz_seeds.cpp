// Writes the seeds of the GPU state record fuzz entry into the folder named
// on the command line: the record saved in each state of the GP0 port and in
// a 24-bit display mode, each followed by the words that carry it on.
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/gpu/state_record_fuzz_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t vertex(int x, int y) { return (uint32_t(x) & 0x7FF) | (uint32_t(y) & 0x7FF) << 16; }

// Saves the record of the fixture after the set-up words and writes it with
// the words that follow.
void write(const fs::path& file, std::initializer_list<uint32_t> set_up, std::initializer_list<uint32_t> gp1,
           std::initializer_list<uint32_t> then) {
  gpu_fuzz_fresh_state();
  for (uint32_t w : gp1) gpu_gp1_write(w);
  gpu_fuzz_gp0(set_up);
  std::vector<uint8_t> record(gpu_state_size());
  gpu_state_save(record.data());
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(record.data()), std::streamsize(record.size()));
  for (uint32_t w : then) out.write(reinterpret_cast<const char*>(&w), 4);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const fs::path folder = fs::path(argv[1]) / "gpu_state_record";
  fs::create_directories(folder);
  write(folder / "idle_after_drawing",
        {0xE1000205, 0xE2012345, 0xE5000000 | 3u << 11 | 5u, 0xE6000001, 0x20FF0000, vertex(0, 0), vertex(30, 0),
         vertex(0, 20)},
        {}, {0x40FFFFFF, vertex(0, 0), vertex(40, 40), 0x02000000, 0, 16u | 16u << 16});
  write(folder / "collecting_fill", {0x02FFFFFF, 0}, {}, {16u | 2u << 16});
  write(folder / "cpu_to_vram", {0xA0000000, 100u | 100u << 16, 3u | 2u << 16, 0x00020001}, {},
        {0x00040003, 0x00060005});
  write(folder / "flat_polyline", {0x48FFFFFF, vertex(10, 10), vertex(50, 20)}, {},
        {vertex(60, 60), 0x55555555});
  write(folder / "shaded_polyline", {0x58FF0000, vertex(0, 0), 0x0000FF00, vertex(40, 40)}, {},
        {0x000000FF, vertex(80, 10), 0x55555555});
  write(folder / "vram_to_cpu", {0xC0000000, 0, 3u | 2u << 16}, {}, {});
  write(folder / "display_24bit", {0xA0000000, 1000, 320u | 1u << 16}, {0x08000011, 0x05000000 | 1000u,
        0x06000000 | 0xC00u << 12 | 0x200u, 0x07000000 | 0x100u << 10 | 0x10u, 0x03000000}, {0});
  return 0;
}
