// Fuzz entry over the check a library passes before it is loaded: an
// accepted file really holds every segment its headers name.
#include <elf.h>
#include <link.h>

#include <cstring>

#include "platform/platform.h"
#include "tests/support/fuzz_entry.h"

namespace {

struct Bytes {
  std::span<const uint8_t> data;
};

// Compares the size with what is left after the offset, because offset + size could wrap around.
// With 16 bytes and offset 10, a size of 6 passes and 7 fails.
bool read_bytes(void* user, uint64_t offset, void* out, size_t size) {
  const std::span<const uint8_t> data = static_cast<Bytes*>(user)->data;
  if (offset > data.size() || size > data.size() - offset) return false;
  std::memcpy(out, data.data() + offset, size);
  return true;
}

}  // namespace

// Returns an empty string when the input passes and a description of the broken promise otherwise.
// A refusal passes only if it gives a reason.
std::string fuzz_check(std::span<const uint8_t> input) {
  Bytes bytes{input};
  std::string error;
  if (!platform_elf_segments_inside(read_bytes, &bytes, input.size(), error)) {
    return error.empty() ? "refusal without a reason" : "";
  }
  ElfW(Ehdr) header;
  std::memcpy(&header, input.data(), sizeof header);
  for (uint32_t i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) segment;
    const uint64_t at = header.e_phoff + uint64_t(i) * sizeof segment;
    if (at > input.size() || sizeof segment > input.size() - at) return "accepted a header outside the file";
    std::memcpy(&segment, input.data() + at, sizeof segment);
    // The second comparison catches a sum that wrapped: with 64-bit fields, the highest offset
    // plus a size of 2 gives 1, which the first would accept.
    if (segment.p_offset + segment.p_filesz > input.size() || segment.p_offset + segment.p_filesz < segment.p_offset) {
      return "accepted a segment outside the file";
    }
  }
  return "";
}
