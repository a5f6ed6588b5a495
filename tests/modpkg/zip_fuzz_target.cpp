#include "tests/modpkg/zip_fuzz_target.h"

#include <cstdlib>
#include <vector>

#include "modpkg/zip_reader.h"

namespace {

// Entries may declare up to 256 MiB; zero-filling that much per input would
// only slow the search down.
constexpr uint32_t kLargestDecodedEntry = 1u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace VarnlodeV4;
  const std::span<const uint8_t> archive(data, size);
  std::vector<ZipEntryRecord> entries;
  if (!zip_read_central_directory(archive, &entries)) return 0;
  for (const ZipEntryRecord& entry : entries) {
    if (!zip_entry_path_is_safe(entry.directory ? entry.name.substr(0, entry.name.size() - 1) : entry.name))
      std::abort();
    if (entry.directory || entry.uncompressed_size > kLargestDecodedEntry) continue;
    std::vector<uint8_t> bytes;
    if (zip_read_entry_bytes(archive, entry, &bytes) && bytes.size() != entry.uncompressed_size) std::abort();
  }
  return 0;
}
