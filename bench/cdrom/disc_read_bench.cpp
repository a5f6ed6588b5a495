// Sequential raw sector reads through DiscImage from a .bin and from an
// uncompressed CHD of the same 32 MiB disc, as the drive streams a file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "cdrom/disc/disc_image.h"
#include "tools/disc_builder/disc_layout.h"

namespace {

namespace fs = std::filesystem;
using namespace disc_builder;

constexpr uint32_t kSectors = 14000;  // about 32 MiB of raw sectors

// The disc is written once per process, into a folder removed at exit.
struct BenchDisc {
  fs::path folder = fs::temp_directory_path() / ("varnlode_bench_disc_" + std::to_string(::getpid()));
  BenchDisc() {
    fs::create_directories(folder);
    std::vector<DataSector> sectors(kSectors);
    for (uint32_t i = 0; i < kSectors; ++i) sectors[i].data.fill(uint8_t(i));
    Disc disc;
    disc.add_data_track(sectors);
    write_bin(folder / "disc.bin", disc);
    write_chd(folder / "disc.chd", disc);
  }
  ~BenchDisc() { fs::remove_all(folder); }
};

const BenchDisc& bench_disc() {
  static const BenchDisc disc;
  return disc;
}

void sequential_raw_reads(benchmark::State& state, const char* name) {
  DiscImage image;
  if (!image.open((bench_disc().folder / name).c_str())) {
    state.SkipWithError("the disc image did not open");
    return;
  }
  uint8_t sector[2352];
  uint32_t lba = 0;
  for (auto _ : state) {
    if (!image.read_raw_sector(lba, sector)) {
      state.SkipWithError("a sector read failed");
      return;
    }
    benchmark::DoNotOptimize(sector);
    lba = lba + 1 == kSectors ? 0 : lba + 1;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 2352);
}

BENCHMARK_CAPTURE(sequential_raw_reads, bin, "disc.bin");
BENCHMARK_CAPTURE(sequential_raw_reads, chd, "disc.chd");

}  // namespace
