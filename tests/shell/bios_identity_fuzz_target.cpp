// Fuzz entry over the BIOS image's identification: any file is measured by
// its size and CRC-32 exactly, and only an image a backend was made from is
// identified as that backend.
#include "core/core.h"
#include "shell/bios_select.h"
#include "tests/support/fuzz_entry.h"
#include "tests/support/fuzz_scratch.h"

std::string fuzz_check(std::span<const uint8_t> input) {
  static const FuzzScratch scratch;
  std::error_code ignored;
  std::filesystem::remove(scratch.folder() / "bios.bin", ignored);
  const std::filesystem::path path = scratch.write("bios.bin", input);
  uint32_t crc = 0x5EED, size = 0x5EED;
  const BiosBackend* backend = shell_identify_bios(path, crc, size);
  if (input.empty()) {
    if (backend || crc != 0x5EED || size != 0x5EED) return "an empty file identified or measured";
    return "";
  }
  if (size != input.size()) return "the size is not the file's";
  if (crc != psx_crc32(input.data(), uint32_t(input.size()))) return "the CRC-32 is not the file's";
  if (backend && psx_bios_backend_find_image(crc, size) != backend) return "identified as a backend of another image";
  return "";
}
