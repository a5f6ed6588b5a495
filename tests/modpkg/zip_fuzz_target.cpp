// Fuzz entry over the archive reader: the central directory and every entry
// that reads keep the reader's promises.
#include <vector>

#include "modpkg/zip_reader.h"
#include "tests/support/fuzz_entry.h"

namespace {

// Entries may declare up to 256 MiB; zero-filling that much per input would
// only slow the search down.
constexpr uint32_t kLargestDecodedEntry = 1u << 20;

}  // namespace

std::string fuzz_check(std::span<const uint8_t> archive) {
  using namespace VarnlodeV4;
  std::vector<ZipEntryRecord> entries;
  if (!zip_read_central_directory(archive, &entries)) return "";
  for (const ZipEntryRecord& entry : entries) {
    if (!zip_entry_path_is_safe(entry.directory ? entry.name.substr(0, entry.name.size() - 1) : entry.name))
      return "unsafe entry path accepted: " + entry.name;
    if (entry.directory || entry.uncompressed_size > kLargestDecodedEntry) continue;
    std::vector<uint8_t> bytes;
    if (zip_read_entry_bytes(archive, entry, &bytes) && bytes.size() != entry.uncompressed_size)
      return "entry " + entry.name + " read " + std::to_string(bytes.size()) + " bytes, declared " +
             std::to_string(entry.uncompressed_size);
  }
  return "";
}
