// Fuzz entry over the text guard's boot-file read: the input is a disc image
// whose SYSTEM.CNF names the boot file. Whatever its directory claims, what
// is read fits the disc and RAM, is more than a header, and the name is one
// plain file name of at most 64 characters.
#include <cstdio>

#include "core/mem/mem.h"
#include "shell/text_guard.h"
#include "tests/support/fuzz_entry.h"
#include "tests/support/fuzz_scratch.h"

std::string fuzz_check(std::span<const uint8_t> input) {
  static const FuzzScratch scratch;
  static const bool ram = [] {
    psx_mem_use_2mb_ram();
    psx_mem_apply_ram_size();
    return true;
  }();
  (void)ram;
  std::error_code ignored;
  std::filesystem::remove(scratch.folder() / "disc.iso", ignored);
  const std::filesystem::path disc = scratch.write("disc.iso", input);
  // The refusal line goes to standard output; a fuzzer's output stays short.
  std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
  (void)quiet;
  for (const char* preferred : {"", "MAIN.EXE"}) {
    std::string name;
    const std::vector<uint8_t> file = shell_read_disc_boot_file(disc, preferred, name);
    if (file.empty()) continue;
    if (file.size() <= 2048) return "a boot file of a header only";
    if (file.size() > 2048 + uint64_t(psx_mem_ram_size())) return "a boot file larger than RAM";
    if (file.size() > input.size()) return "a boot file larger than the disc";
    if (name.empty() || name.size() > 64 || name.find_first_of("/\\") != std::string::npos)
      return "a boot file name that is not one plain name: " + name;
  }
  return "";
}
