// Reading mod package archives: the ZIP central directory and the bytes of
// one entry. Only stored and deflated entries, 32-bit sizes, no encryption.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace VarnlodeV4 {

// Counted from the central directory before anything is decoded; the size of
// the archive itself is bounded by whoever reads the file.
inline constexpr uint64_t kZipExpandedSizeLimit = 0x10000000;
inline constexpr uint32_t kZipEntryLimit = 4096;

inline constexpr uint16_t kZipMethodStored = 0;
inline constexpr uint16_t kZipMethodDeflate = 8;

// One central directory entry, in central directory order.
struct ZipEntryRecord {
  std::string name;  // the stored name with every '\' replaced by '/'
  uint16_t method = 0;
  uint32_t crc = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  uint32_t local_header_offset = 0;
  uint8_t directory = 0;  // 1 when the name ends with '/'
};

// Finds the end record and reads the whole central directory, checking every
// entry's record, method, name safety and the expanded size limit before
// anything is extracted. On failure entries is left unchanged.
bool zip_read_central_directory(std::span<const uint8_t> archive, std::vector<ZipEntryRecord>* entries,
                                std::string* error = nullptr);

// The decoded bytes of one file entry of that archive, checked against the
// entry's CRC-32.
bool zip_read_entry_bytes(std::span<const uint8_t> archive, const ZipEntryRecord& entry,
                          std::vector<uint8_t>* bytes, std::string* error = nullptr);

// The path rule for entry names ('\' already replaced, a directory's trailing
// '/' removed): 1 to 512 bytes of no control byte, not starting with '/' or
// a drive letter and ':', and after dropping "." parts and folding "x/.."
// pairs, no part empty, "." or "..".
bool zip_entry_path_is_safe(std::string_view name);

}  // namespace VarnlodeV4
