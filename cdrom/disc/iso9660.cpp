/*
 * Finds files by name on a mounted ISO 9660 image and copies out their data in 2048-byte sectors.
 * read_volume_info stores the root directory's place in the shared state. A look-up then goes from
 * find_file through disc_iso_list_directory to disc_iso_read_directory, which hands each record to
 * disc_iso_parse_record. read_file and file_size both start from find_file.
 */
#include "cdrom/disc/iso9660.h"

#include <algorithm>
#include <cstring>

#include "cdrom/disc/disc_image_state.h"

namespace {

constexpr uint32_t kSector = 2048;
constexpr uint32_t kDescriptorLba = 16;
// No console disc has a directory near this size; a damaged length beyond it
// would only make the walk allocate and read for nothing.
constexpr uint32_t kMaxDirectoryBytes = 16 * 1024 * 1024;

// Built byte by byte, so the field may be unaligned and the host's byte order does not matter.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

bool is_primary_descriptor(const uint8_t* s) { return s[0] == 1 && std::memcmp(s + 1, "CD001", 5) == 0; }

}  // namespace

// The extent's address is at byte 2, its length at byte 10 and the flags at byte 25, where bit 1
// marks a directory. ISO 9660 stores both numbers in both byte orders, little-endian first, which
// is the half taken here.
bool disc_iso_parse_record(const uint8_t* record, size_t length, IsoDirEntry* out) {
  // Byte 32 holds the name length, so both `length` and the record's own length byte must reach
  // past it.
  if (!record || !out || length <= 32 || record[0] <= 32 || record[32] == 0) return false;
  const size_t limit = std::min<size_t>(length, record[0]);
  const size_t id_length = record[32];
  if (id_length == 1 && (record[33] == 0 || record[33] == 1)) return false;  // "." and ".."
  std::string name;
  // The version suffix is dropped: "FILE.BIN;1" becomes "FILE.BIN". A name length that runs past
  // the record is cut at `limit`.
  for (size_t i = 0; i < id_length && 33 + i < limit && record[33 + i] != ';'; ++i) name += char(record[33 + i]);
  if (name == "." || name == "..") return false;
  *out = {name, le32(record + 2), le32(record + 10), uint8_t((record[25] & 0x02) ? 1 : 0)};
  return true;
}

std::vector<IsoDirEntry> disc_iso_read_directory(DiscImage& image, uint32_t lba, uint32_t length) {
  std::vector<IsoDirEntry> entries;
  if (length == 0 || lba == 0 || !image.is_open()) return entries;
  // The length comes from the image: bounded, and rounded in 64 bits.
  const uint64_t capped = std::min<uint64_t>(length, kMaxDirectoryBytes);
  // A length of 5000 gives (5000 + 2047) / 2048 = 3 sectors.
  const uint64_t sectors = (capped + kSector - 1) / kSector;
  if (uint64_t(lba) + sectors > image.leadout_lba()) return entries;  // its sectors cannot all be read
  std::vector<uint8_t> buffer(size_t(sectors * kSector), 0);
  for (uint64_t k = 0; k < sectors; ++k)
    if (lba + k > UINT32_MAX || !image.read_sector(uint32_t(lba + k), buffer.data() + k * kSector)) return {};
  uint64_t position = 0;
  while (position < capped) {
    const uint8_t record_length = buffer[size_t(position)];
    // Records do not cross sectors, so a zero length byte means the rest of this sector is
    // padding: from position 2000 the walk goes on at 2048. A zero at the very start of a sector
    // ends the directory.
    if (record_length == 0) {
      if (position % kSector == 0) break;
      position = (position / kSector + 1) * kSector;
      continue;
    }
    const uint64_t at = position;
    position += record_length;
    // A record that claims to run past the sectors read ends the walk; the entries found so far
    // are kept.
    if (position > buffer.size()) break;
    IsoDirEntry entry;
    if (disc_iso_parse_record(buffer.data() + at, record_length, &entry)) entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<IsoDirEntry> disc_iso_list_directory(DiscImage& image, const std::string& folder) {
  if (!image.is_open()) return {};
  uint32_t root_lba = 0, root_size = 0;
  image.root_extent(&root_lba, &root_size);
  std::vector<IsoDirEntry> root = disc_iso_read_directory(image, root_lba, root_size);
  if (folder.empty()) return root;
  const std::string wanted = upper(folder);
  // The folder is compared without regard to ASCII case. A folder record with length 0 still gets
  // one sector read, because disc_iso_read_directory returns nothing for length 0.
  for (const IsoDirEntry& e : root)
    if (e.directory && upper(e.name) == wanted) return disc_iso_read_directory(image, e.lba, e.length ? e.length : kSector);
  return {};
}

bool DiscImage::read_volume_info() {
  uint8_t sector[kSector];
  // Nothing in the state is changed until the sector has proved to be a primary descriptor.
  if (!read_sector(kDescriptorLba, sector) || !is_primary_descriptor(sector)) return false;
  state_->volume_label.clear();
  // The 32-byte label is padded with spaces; each space is skipped, inner ones too.
  for (int i = 40; i < 72; ++i)
    if (sector[i] != 0x00 && sector[i] != 0x20) state_->volume_label += char(sector[i]);
  // The root's directory record is embedded at byte 156, so 158 and 166 are its bytes 2 and 10,
  // the same fields disc_iso_parse_record reads.
  state_->root_lba = le32(sector + 158);
  state_->root_size = le32(sector + 166);
  return true;
}

bool DiscImage::find_file(const char* path, IsoDirEntry* out) {
  if (!state_->mounted || !path || !out) return false;
  const std::string p = path;
  // The path splits at the first '/', or at the first '\\' when it has no '/'. "DATA/A.BIN" looks
  // for A.BIN in folder DATA; "A.BIN" and "/A.BIN" give an empty folder name, which means the
  // root.
  size_t separator = p.find('/');
  if (separator == std::string::npos) separator = p.find('\\');
  const std::string folder = separator == std::string::npos ? "" : p.substr(0, separator);
  const std::string wanted = upper(separator == std::string::npos ? p : p.substr(separator + 1));
  for (const IsoDirEntry& e : disc_iso_list_directory(*this, folder))
    if (upper(e.name) == wanted) {
      *out = e;
      return true;
    }
  return false;
}

size_t DiscImage::read_file(const char* path, uint8_t* buffer, size_t max_bytes) {
  IsoDirEntry entry;
  if (!buffer || !find_file(path, &entry)) return 0;
  const size_t n = std::min<size_t>(max_bytes, entry.length);
  size_t copied = 0;
  uint8_t sector[kSector];
  // Each sector passes through a local buffer, so a short last piece does not overrun the
  // caller's: 3000 bytes are copied as 2048 and then 952. An unreadable sector ends the loop, and
  // the count returned is then smaller than asked.
  for (uint64_t k = 0; copied < n; ++k) {
    if (entry.lba + k > UINT32_MAX || !read_sector(uint32_t(entry.lba + k), sector)) break;
    const size_t take = std::min<size_t>(kSector, n - copied);
    std::memcpy(buffer + copied, sector, take);
    copied += take;
  }
  return copied;
}

// Returns 0 for a missing file as well as for an empty one.
uint32_t DiscImage::file_size(const char* path) {
  IsoDirEntry entry;
  return find_file(path, &entry) ? entry.length : 0;
}
