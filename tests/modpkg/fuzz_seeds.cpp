// Writes the seeds of the mod package fuzz entries, one folder per entry,
// into the folder named on the command line.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "modpkg/modpkg.h"
#include "tests/modpkg/fuzz_seed_inputs.h"
#include "tests/modpkg/zip_test_archive.h"

namespace {

namespace fs = std::filesystem;
using namespace VarnlodeV4;
using namespace VarnlodeV4::modpkg_test;

void write(const fs::path& file, const std::vector<uint8_t>& bytes) {
  // A file stream does not make missing folders, so they have to exist before it opens.
  fs::create_directories(file.parent_path());
  // The stream is a temporary: it truncates an older file of that name and closes at the end of
  // this statement.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Selections written by the state writer itself.
void write_state_seeds(const fs::path& out) {
  // The manager gets a root of its own inside the output folder, which is removed once its state
  // files are copied out.
  const fs::path root = out / ".state-work";
  fs::create_directories(root);
  ModPackageManager manager(root);
  // Round 0 writes a state with nothing selected; round 1 fills the same manager first.
  for (int seed = 0; seed < 2; ++seed) {
    if (seed == 1) {
      manager.selection["old"].enabled = 1;
      // The quote, backslash, tab and byte 0x01 cannot stand as they are in a basic TOML string,
      // apart from the tab, so the writer has to deal with them.
      manager.selection["old"].values["odd \"key\""] = "quote \" back \\ slash\ttab\x01";
      manager.selection["new"].features["f"].enabled = 1;
      manager.selection["new"].features["f"].explicit_choice = 1;
      manager.selection["new"].features["f"].values["n"] = "1";
      manager.selection["new"].features["f"].resources["pack"] = "/p";
      manager.selection["gone"].version = "1.0.0";
      manager.shared_sources["src"] = "/data/a b";
    }
    if (!manager.write_state()) std::exit(1);
    fs::create_directories(out / "modpkg_state");
    // Each round writes the same state.toml, so it is copied under its own name before the next.
    // Overwriting lets the program run again into a used folder.
    fs::copy_file(root / "state.toml", out / "modpkg_state" / ("written_" + std::to_string(seed) + ".toml"),
                  fs::copy_options::overwrite_existing);
  }
  fs::remove_all(root);
}

// Streams of zlib's at every strategy, behind their two-byte declared size.
void write_inflate_seeds(const fs::path& out) {
  std::vector<uint8_t> text;
  for (const std::string& manifest : manifest_seed_texts()) text.insert(text.end(), manifest.begin(), manifest.end());
  // Compressible text, noise that hardly shrinks, and one long run; each is short enough for a
  // two-byte size.
  const std::vector<std::vector<uint8_t>> sources = {text, random_bytes(600, 3), std::vector<uint8_t>(3000, 'a')};
  int n = 0;
  // Three sources, four strategies and two levels give 24 files, zlib_0 to zlib_23.
  for (const std::vector<uint8_t>& data : sources)
    for (const int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE})
      for (const int level : {0, 9}) {
        // Low byte first: 3000 is 0x0BB8 and becomes B8 0B.
        std::vector<uint8_t> input = {uint8_t(data.size()), uint8_t(data.size() >> 8)};
        const std::vector<uint8_t> stream = zlib_deflate_raw(data, {level, strategy});
        input.insert(input.end(), stream.begin(), stream.end());
        write(out / "modpkg_inflate" / ("zlib_" + std::to_string(n++)), input);
      }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const fs::path out = argv[1];
  int n = 0;
  for (const std::string& text : manifest_seed_texts())
    write(out / "modpkg_manifest" / ("seed_" + std::to_string(n++) + ".toml"), {text.begin(), text.end()});
  // Numbering starts again because the archives go to another folder.
  n = 0;
  for (const TestZip& zip : zip_seed_archives()) write(out / "modpkg_zip" / ("seed_" + std::to_string(n++) + ".zip"), zip.bytes);
  write_state_seeds(out);
  write_inflate_seeds(out);
  return 0;
}
