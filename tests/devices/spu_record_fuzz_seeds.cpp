// Writes the seeds of the SPU record fuzz entry into the folder named on the
// command line: both forms of the SPU record, with and without the remainder,
// and the CD section, each after its selector byte.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/devices/spu_record_fuzz_fixture.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, uint8_t selector, const std::vector<uint8_t>& record) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out.put(char(selector));
  out.write(reinterpret_cast<const char*>(record.data()), std::streamsize(record.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const fs::path folder = fs::path(argv[1]) / "devices_spu_record";
  spu_fuzz_playing_state();
  std::vector<uint8_t> spu(spu_state_size());
  spu_save_state(spu.data());
  write(folder / "spu_24_voices", 0, spu);
  write(folder / "spu_24_voices_no_remainder", 0, std::vector<uint8_t>(spu.begin(), spu.end() - 4));
  std::vector<uint8_t> wide(6460);
  std::copy(spu.begin(), spu.end() - 4, wide.begin());
  wide[3312 + 16] = 3;  // extra voice 0: noise into the reverb
  write(folder / "spu_48_voices", 0, wide);
  std::vector<uint8_t> cd(spu_cd_audio_state_size());
  spu_cd_audio_save(cd.data());
  write(folder / "cd_audio", 1, cd);
  return 0;
}
