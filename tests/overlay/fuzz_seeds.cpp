// Writes the seeds of the overlay fuzz entries, one folder per entry, into
// the folder named on the command line: files the readers accept.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "overlay/datashard_file.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
  fs::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void datashard_seeds(const fs::path& folder) {
  DataShard empty;
  empty.key = 0x80031000;
  write(folder, "empty.dss", overlay_datashard_serialize(empty));
  DataShard full = empty;
  full.cycles = 5000;
  full.reads = {{0x2000, 4}, {0x5000, 8}};
  full.read_bytes.assign(12, 0x5A);
  full.writes = {{0x3000, 2}, {kDataShardScratchBase + 0x10, 1}};
  full.written_bytes = {1, 2, 3};
  write(folder, "full.dss", overlay_datashard_serialize(full));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SEED_ROOT\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  datashard_seeds(root / "overlay_datashard");
  return 0;
}
