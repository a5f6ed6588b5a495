// Writes the seeds of the DMA and MDEC record fuzz entries into the folder
// named on the command line: each record saved from its busy state and from
// reset.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/devices/dma_record_fuzz_fixture.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::vector<uint8_t>& record) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(record.data()), std::streamsize(record.size()));
}

std::vector<uint8_t> dma_record() {
  std::vector<uint8_t> r(dma_state_size());
  dma_save_state(r.data());
  return r;
}

std::vector<uint8_t> mdec_record() {
  std::vector<uint8_t> r(mdec_state_size());
  mdec_save_state(r.data());
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const fs::path root = argv[1];
  dma_fuzz_busy_state();
  write(root / "devices_dma_record" / "busy", dma_record());
  dma_reset();
  write(root / "devices_dma_record" / "reset", dma_record());
  mdec_fuzz_busy_state();
  write(root / "devices_mdec_record" / "busy", mdec_record());
  mdec_init();
  write(root / "devices_mdec_record" / "reset", mdec_record());
  return 0;
}
