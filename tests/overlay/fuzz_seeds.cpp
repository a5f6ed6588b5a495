// Writes the seeds of the overlay fuzz entries, one folder per entry, into
// the folder named on the command line: files the readers accept.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "overlay/datashard_file.h"
#include "platform/print.h"

namespace {

namespace fs = std::filesystem;

// Binary mode matters for the text seeds as well: their mixed \r\n and \n endings must reach the
// readers unchanged.
void write(const fs::path& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
  fs::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void datashard_seeds(const fs::path& folder) {
  // With nothing but a key set, this is the smallest valid shard, a head without ranges or bytes.
  DataShard empty;
  empty.key = 0x80031000;
  write(folder, "empty.dss", overlay_datashard_serialize(empty));
  DataShard full = empty;
  full.cycles = 5000;
  full.reads = {{0x2000, 4}, {0x5000, 8}};
  // The byte vectors must match the range lengths or the reader refuses the file: 4 + 8 is 12
  // bytes read, 2 + 1 is 3 written.
  full.read_bytes.assign(12, 0x5A);
  full.writes = {{0x3000, 2}, {kDataShardScratchBase + 0x10, 1}};
  full.written_bytes = {1, 2, 3};
  write(folder, "full.dss", overlay_datashard_serialize(full));
}

void write_text(const fs::path& folder, const std::string& name, const std::string& text) {
  write(folder, name, std::vector<uint8_t>(text.begin(), text.end()));
}

// The three files spell addresses in different segment forms, some mixed within one file, and vary
// the line endings, comments and digits in the lengths.
void manifest_seeds(const fs::path& folder) {
  write_text(folder, "kseg0.ranges",
             "# varnlode overlay provenance hosted-v1\nP 0123456789abcdef\n"
             "F 80010000 1234ABCD\nR 80010000 00000040\nR 80020000 8\n");
  write_text(folder, "kuseg.ranges", "S 00000000\r\nF 00030004 1\r\nR 80030000 10\r\n");
  write_text(folder, "kseg1.ranges", "# comment\nS A0000000\nF A0010000 1\nR 80010000 4\nF A0020000 2\nR 80020000 8\n");
}

// Compiler output as the pipeline reads it; the first byte is the read size.
void compile_lines_seeds(const fs::path& folder) {
  // The fuzz target takes the first byte modulo 64 and adds 1, so 5 feeds the text in pieces of 6
  // bytes. Lines are therefore split across reads.
  write_text(folder, "run.txt",
             std::string(1, 5) + "compile: 0001F000_12AB34CD with g++\r\nPSX_SHARD_PUBLISHED /c/0001F000_12AB34CD.so\n"
             "PSX_SHARD_RESULT ok=1 failed=0 skipped=2 elapsed_ms=40\n");
  // 63 gives the largest piece, 64 bytes. The path has 801 characters, above the limit of 767,
  // followed by a line of 1100 characters and a result line with an odd last field.
  write_text(folder, "long.txt", std::string(1, 63) + "PSX_SHARD_PUBLISHED /" + std::string(800, 'p') + "\n" +
                                     std::string(1100, 'x') + "\nPSX_SHARD_RESULT ok=0 failed=1 skipped=0 x=1y\n");
}

void env_file_seeds(const fs::path& folder) {
  write_text(folder, "plain.env", "# capture\nPSX_OVERLAY_CAPTURES=caps/overlay_captures.json\n");
  // Collects the awkward spellings: blanks around the key and the equals sign, single quotes,
  // trailing blanks before \r\n, and a value that is one lone quote.
  write_text(folder, "quoted.env", "OTHER=1\r\n  PSX_OVERLAY_CAPTURE_ROOT = 'captures'  \r\nPSX_OVERLAY_CAPTURES=\"\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument is accepted; anything else ends with status 2 before a file is written.
  if (argc != 2) {
    platform_print_stderr("usage: %s SEED_ROOT\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  datashard_seeds(root / "overlay_datashard");
  manifest_seeds(root / "overlay_manifest");
  compile_lines_seeds(root / "overlay_compile_lines");
  env_file_seeds(root / "overlay_env_file");
  return 0;
}
