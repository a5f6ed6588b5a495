// Writes the state reader's seeds into the folder named on the command line:
// a whole state, the older versions' forms and one with a section the reader
// skips.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/print.h"
#include "tests/savestate/fuzz_machine.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
  fs::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

// The state under an older version number, which the reader also takes.
std::vector<uint8_t> with_version(std::vector<uint8_t> bytes, uint32_t version) {
  std::memcpy(bytes.data() + 4, &version, 4);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  fuzz_machine::start();
  const fs::path folder = fs::path(argv[1]) / "savestate_reader";
  const std::vector<uint8_t> state = fuzz_machine::state();
  write(folder, "state_v9.pst", state);
  write(folder, "state_v8.pst", with_version(state, 8));
  std::vector<uint8_t> extra = state;
  const uint8_t skipped[] = {22, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0xAB, 0xCD};
  extra.insert(extra.end(), std::begin(skipped), std::end(skipped));
  uint32_t count;
  std::memcpy(&count, extra.data() + 28, 4);
  ++count;
  std::memcpy(extra.data() + 28, &count, 4);
  write(folder, "state_extra_section.pst", extra);
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
    (void)quiet;
    if (savestate_load(bytes.data(), bytes.size(), fuzz_machine::kBios, fuzz_machine::kGame,
                       &fuzz_machine::context()) != StateLoad::applied) {
      platform_print_stdout("savestate seeds: %s does not load\n", entry.path().c_str());
      return 1;
    }
  }
  return 0;
}
