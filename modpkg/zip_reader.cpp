// ZIP central directory and entry reading over an archive held in memory.
// Offsets are widened to 64 bits so that no sum of 32-bit fields can wrap.
#include "modpkg/zip_reader.h"

#include <algorithm>

#include "core/core.h"
#include "modpkg/inflate.h"

namespace VarnlodeV4 {

namespace {

// Turns a ZIP archive in memory into checked entry records, and one such record into decoded
// bytes. zip_read_central_directory finds the end record, walks the directory it points to and
// refuses the archive at the first bad entry. zip_read_entry_bytes takes a record from that walk,
// follows it to the local header and decodes the payload. It relies on the walk for the method and
// the total size limit, so records should come from there.
constexpr uint32_t kEndRecordSignature = 0x06054b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint64_t kEndRecordSize = 22;
constexpr uint64_t kCentralHeaderSize = 46;
constexpr uint64_t kLocalHeaderSize = 30;
// The end record plus the longest archive comment it can announce.
constexpr uint64_t kEndRecordSearchSpan = kEndRecordSize + 0xFFFF;

// No bounds check here: the caller must have shown that the bytes lie inside the archive.
uint16_t read_u16(std::span<const uint8_t> a, uint64_t at) { return uint16_t(a[at] | a[at + 1] << 8); }
uint32_t read_u32(std::span<const uint8_t> a, uint64_t at) {
  return uint32_t(a[at]) | uint32_t(a[at + 1]) << 8 | uint32_t(a[at + 2]) << 16 | uint32_t(a[at + 3]) << 24;
}

bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

// The offset of the end record: right at the end of the archive, else the
// last signature within reach of the longest comment.
bool find_end_record(std::span<const uint8_t> archive, uint64_t* offset) {
  const uint64_t size = archive.size();
  // The caller has ensured at least 22 bytes, so the subtraction cannot wrap.
  if (read_u32(archive, size - kEndRecordSize) == kEndRecordSignature) {
    *offset = size - kEndRecordSize;
    return true;
  }
  const uint64_t lowest = size - std::min(size, kEndRecordSearchSpan);
  // The test comes before the step down, so the first offset tried is size - 23 and the last is
  // lowest. Going backwards meets the signature nearest the end first, and a whole 22-byte record
  // fits at each offset tried.
  for (uint64_t at = size - kEndRecordSize; at-- > lowest;) {
    if (read_u32(archive, at) == kEndRecordSignature) {
      *offset = at;
      return true;
    }
  }
  return false;
}

}  // namespace

bool zip_read_central_directory(std::span<const uint8_t> archive, std::vector<ZipEntryRecord>* entries,
                                std::string* error) {
  const uint64_t size = archive.size();
  if (size < kEndRecordSize) return fail(error, "not a ZIP archive");
  uint64_t end_record = 0;
  if (!find_end_record(archive, &end_record)) return fail(error, "ZIP end record is missing");

  const uint32_t entry_count = read_u16(archive, end_record + 10);
  const uint64_t directory_size = read_u32(archive, end_record + 12);
  const uint64_t directory_offset = read_u32(archive, end_record + 16);
  if (entry_count > kZipEntryLimit || directory_offset + directory_size > size)
    return fail(error, "ZIP central directory is invalid");

  // Collected here and moved out after the loop, so a refusal half way discards the partial list.
  std::vector<ZipEntryRecord> records;
  records.reserve(entry_count);
  uint64_t expanded_total = 0;
  uint64_t at = directory_offset;
  for (uint32_t i = 0; i < entry_count; ++i) {
    // The bounds test must stay first, since || then skips the unchecked read.
    if (at + kCentralHeaderSize > size || read_u32(archive, at) != kCentralHeaderSignature)
      return fail(error, "ZIP entry record is invalid");
    // Bit 0 of the general purpose flags marks an encrypted entry.
    if (read_u16(archive, at + 8) & 1) return fail(error, "encrypted ZIP entries are not supported");
    ZipEntryRecord record;
    record.method = read_u16(archive, at + 10);
    if (record.method != kZipMethodStored && record.method != kZipMethodDeflate)
      return fail(error, "ZIP compression method is not supported");
    const uint64_t name_length = read_u16(archive, at + 28);
    // Name, extra field and comment follow the fixed header. A 10-byte name with neither of the
    // others puts the next header at at + 56. Testing next also covers the name copied below.
    const uint64_t next = at + kCentralHeaderSize + name_length + read_u16(archive, at + 30) +
                          read_u16(archive, at + 32);
    if (next > size) return fail(error, "ZIP entry name is truncated");

    const auto name_bytes = archive.subspan(at + kCentralHeaderSize, name_length);
    record.name.assign(name_bytes.begin(), name_bytes.end());
    std::replace(record.name.begin(), record.name.end(), '\\', '/');
    record.directory = !record.name.empty() && record.name.back() == '/';
    // directory is 0 or 1, so this drops one slash at most: mods/ is checked as mods, while mods//
    // keeps a slash and is refused for its empty part.
    const std::string_view path(record.name.data(), record.name.size() - record.directory);
    if (!zip_entry_path_is_safe(path)) return fail(error, "unsafe ZIP path: " + record.name);

    record.crc = read_u32(archive, at + 16);
    record.compressed_size = read_u32(archive, at + 20);
    record.uncompressed_size = read_u32(archive, at + 24);
    record.local_header_offset = read_u32(archive, at + 42);
    expanded_total += record.uncompressed_size;
    // Works on declared sizes, before any buffer is allocated from them: 256 MiB in total passes,
    // one byte more does not.
    if (expanded_total > kZipExpandedSizeLimit) return fail(error, "expanded archive exceeds the size limit");
    records.push_back(std::move(record));
    at = next;
  }
  *entries = std::move(records);
  return true;
}

bool zip_read_entry_bytes(std::span<const uint8_t> archive, const ZipEntryRecord& entry,
                          std::vector<uint8_t>* bytes, std::string* error) {
  const uint64_t size = archive.size();
  const uint64_t header = entry.local_header_offset;
  if (header + kLocalHeaderSize > size || read_u32(archive, header) != kLocalHeaderSignature)
    return fail(error, "ZIP local entry is invalid");
  // The local header has its own name and extra lengths, which can differ from the central ones,
  // so the payload start must be worked out from these.
  const uint64_t data =
      header + kLocalHeaderSize + read_u16(archive, header + 26) + read_u16(archive, header + 28);
  if (data + entry.compressed_size > size) return fail(error, "ZIP entry payload is invalid");
  const auto payload = archive.subspan(data, entry.compressed_size);

  std::vector<uint8_t> decoded;
  if (entry.method == kZipMethodDeflate) {
    decoded.resize(entry.uncompressed_size);
    if (!inflate_raw(payload, decoded)) return fail(error, "cannot inflate ZIP entry: " + entry.name);
  } else {
    if (entry.compressed_size != entry.uncompressed_size)
      return fail(error, "stored ZIP entry has inconsistent size");
    decoded.assign(payload.begin(), payload.end());
  }
  // The expected value comes from the central directory and covers the decoded bytes. On a
  // mismatch the caller's bytes stay as they were.
  if (psx_crc32(decoded.data(), decoded.size()) != entry.crc)
    return fail(error, "ZIP entry checksum failed: " + entry.name);
  *bytes = std::move(decoded);
  return true;
}

}  // namespace VarnlodeV4
