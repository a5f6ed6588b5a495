/*
 * Lays out an ISO 9660 volume with CD-XA marks as a list of data sectors, from files held in
 * memory. Files are grouped into folders one level deep, then every directory and file gets its
 * sectors, and only then are contents written, because directory records need the final positions.
 * The folder map is walked in the same sorted order each time, which keeps the root first and the
 * layout repeatable. The path tables and volume descriptors come last, built from the same
 * positions.
 */
#include "tools/disc_builder/iso_builder.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace disc_builder {

namespace {

// The primary descriptor is here and its terminator in the next sector, 17.
constexpr uint32_t kDescriptorLba = 16;
// Each path table has exactly one sector, which is why build_iso limits their size.
constexpr uint32_t kPathTableL = 18, kPathTableM = 19, kFirstDirectory = 20;

// Little-endian, then big-endian: 0x1234 becomes 34 12 12 34.
void both16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
// Fills from both ends at once: 0x12345678 becomes 78 56 34 12 12 34 56 78.
void both32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    p[i] = uint8_t(v >> (8 * i));
    p[7 - i] = uint8_t(v >> (8 * i));
  }
}
// Longer text is cut at width, and no terminator is written.
void padded(uint8_t* p, size_t width, const std::string& text) {
  std::memset(p, ' ', width);
  std::memcpy(p, text.data(), std::min(width, text.size()));
}

// file points into the caller's volume and is null for a directory; lba and length stay 0 until
// the layout pass.
struct Entry {
  std::string name;  // as recorded: files carry ";1"
  uint32_t lba = 0, length = 0;
  bool directory = false;
  const IsoFile* file = nullptr;
};

// Records never straddle a sector: one that does not fit starts the next.
std::vector<uint8_t> directory_bytes(uint32_t self_lba, uint32_t self_length, uint32_t parent_lba,
                                     uint32_t parent_length, const std::vector<Entry>& entries) {
  std::vector<uint8_t> out;
  const auto add = [&out](const std::string& id, uint32_t lba, uint32_t length, bool directory) {
    // 33 fixed bytes plus the name, rounded up to even: a 1-byte name takes 34 and a 7-byte name
    // 40.
    const size_t record = (33 + id.size() + 1) & ~size_t(1);
    const size_t room = 2048 - out.size() % 2048;
    if (record > room) out.resize(out.size() + room, 0);
    const size_t at = out.size();
    out.resize(at + record, 0);
    uint8_t* r = out.data() + at;
    r[0] = uint8_t(record);
    both32(r + 2, lba);
    both32(r + 10, length);
    r[18] = 99;  // 1999-01-01 00:00:00
    r[19] = 1;
    r[20] = 1;
    r[25] = directory ? 0x02 : 0x00;
    both16(r + 28, 1);
    r[32] = uint8_t(id.size());
    std::memcpy(r + 33, id.data(), id.size());
  };
  // A directory opens with itself, named by a zero byte, and its parent, named by a one byte. The
  // count constructor is needed because a "\0" literal would give an empty string.
  add(std::string(1, '\0'), self_lba, self_length, true);
  add(std::string(1, '\1'), parent_lba, parent_length, true);
  for (const Entry& e : entries) add(e.name, e.lba, e.length, e.directory);
  return out;
}

// Rounds up: 2049 bytes at 2048 a sector need 2, and 0 bytes need none.
uint32_t sectors_for(size_t bytes, uint32_t per_sector) { return uint32_t((bytes + per_sector - 1) / per_sector); }

// The size of a directory: records for its entries laid out as above.
uint32_t directory_sectors(const std::vector<Entry>& entries) {
  // Zeros will do for positions and lengths, as they do not change a record's size; so a directory
  // can be measured before anything is placed.
  return std::max<uint32_t>(1, sectors_for(directory_bytes(0, 0, 0, 0, entries).size(), 2048));
}

struct Folder {
  std::vector<Entry> entries;
  uint32_t lba = 0, sectors = 0;
};

}  // namespace

// On false, *error says why. The path table check comes after *sectors is filled, so its contents
// mean nothing unless true is returned.
bool build_iso(const IsoVolume& volume, std::vector<DataSector>* sectors, std::string* error) {
  std::map<std::string, Folder> folders;  // "" is the root
  // Creates the root even when there are no files.
  folders[""];
  for (const IsoFile& file : volume.files) {
    const size_t slash = file.disc_path.find('/');
    const std::string folder = slash == std::string::npos ? "" : file.disc_path.substr(0, slash);
    const std::string name = slash == std::string::npos ? file.disc_path : file.disc_path.substr(slash + 1);
    // Accepts "NAME" and "FOLDER/NAME"; refuses an empty path, "FOLDER/", "/NAME" and anything
    // deeper.
    if (name.empty() || name.find('/') != std::string::npos || (slash != std::string::npos && folder.empty())) {
      *error = "unsupported disc path: " + file.disc_path;
      return false;
    }
    Folder& f = folders[folder];
    const std::string recorded = name + ";1";
    for (const Entry& e : f.entries)
      if (e.name == recorded) {
        *error = "disc path given twice: " + file.disc_path;
        return false;
      }
    f.entries.push_back({recorded, 0, 0, false, &file});
  }
  // The root already exists, so this lookup inserts nothing into the map being walked.
  for (auto& [name, folder] : folders)
    if (!name.empty()) folders[""].entries.push_back({name, 0, 0, true});
  for (auto& [name, folder] : folders)
    std::sort(folder.entries.begin(), folder.entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });

  // Directories first (root, then folders by name), then the files.
  uint32_t next = kFirstDirectory;
  // With a one-sector root and one small folder, the root is at 20, the folder at 21 and the first
  // file at 22.
  for (auto& [name, folder] : folders) {
    folder.sectors = directory_sectors(folder.entries);
    folder.lba = next;
    next += folder.sectors;
  }
  for (auto& [name, folder] : folders) {
    for (Entry& e : folder.entries) {
      if (e.directory) {
        e.lba = folders[e.name].lba;
        e.length = folders[e.name].sectors * 2048;
        continue;
      }
      const IsoFile& file = *e.file;
      const uint32_t count = sectors_for(file.bytes.size(), file.form2 ? kForm2Bytes : kForm1Bytes);
      e.lba = next;
      // Directory lengths count 2048 bytes a sector, so a three-sector Form 2 file records 6144,
      // while a Form 1 file records its exact size. An empty file takes no sectors.
      e.length = file.form2 ? count * 2048 : uint32_t(file.bytes.size());
      next += count;
    }
  }
  const uint32_t total = next + volume.padding_sectors;
  sectors->assign(total, DataSector{});

  Folder& root = folders[""];
  for (auto& [name, folder] : folders) {
    // Same records as in the measuring run, now with real positions, so they fit the sectors set
    // aside.
    const std::vector<uint8_t> bytes = directory_bytes(folder.lba, folder.sectors * 2048, root.lba,
                                                       root.sectors * 2048, folder.entries);
    for (uint32_t s = 0; s < folder.sectors; ++s) {
      DataSector& d = (*sectors)[folder.lba + s];
      const size_t from = size_t(s) * 2048;
      if (from < bytes.size()) std::memcpy(d.data.data(), bytes.data() + from, std::min<size_t>(2048, bytes.size() - from));
      if (s + 1 == folder.sectors) d.sub.submode |= kSubmodeEndOfFile | kSubmodeEndOfRecord;
    }
    for (const Entry& e : folder.entries) {
      if (e.directory) continue;
      const IsoFile& file = *e.file;
      const uint32_t per = file.form2 ? kForm2Bytes : kForm1Bytes;
      const uint32_t count = sectors_for(file.bytes.size(), per);
      for (uint32_t s = 0; s < count; ++s) {
        DataSector& d = (*sectors)[e.lba + s];
        const size_t from = size_t(s) * per;
        std::memcpy(d.data.data(), file.bytes.data() + from, std::min<size_t>(per, file.bytes.size() - from));
        if (file.form2) {
          d.form2 = true;
          // Replaces the whole subheader, so it must come before the end flags are added below.
          d.sub = file.form2_sub;
        }
        if (s + 1 == count) d.sub.submode |= kSubmodeEndOfFile | kSubmodeEndOfRecord;
      }
    }
  }

  // Path tables: the root, then each folder with the root as its parent.
  std::vector<uint8_t> path_l, path_m;
  for (auto& [name, folder] : folders) {
    const std::string id = name.empty() ? std::string(1, '\0') : name;
    const size_t at = path_l.size();
    // 8 fixed bytes plus the name, padded to even: 10 for the root, 12 for a 3-letter folder.
    const size_t length = 8 + id.size() + (id.size() & 1);
    path_l.resize(at + length, 0);
    path_m.resize(at + length, 0);
    for (auto* t : {&path_l, &path_m}) {
      (*t)[at] = uint8_t(id.size());
      std::memcpy(t->data() + at + 8, id.data(), id.size());
    }
    // LBA 21 is stored as 15 00 00 00 in the L table and 00 00 00 15 in the M table.
    for (int i = 0; i < 4; ++i) {
      path_l[at + 2 + size_t(i)] = uint8_t(folder.lba >> (8 * i));
      path_m[at + 5 - size_t(i)] = uint8_t(folder.lba >> (8 * i));
    }
    // Parent number 1 is the root, which is also its own parent; the low byte comes first in L and
    // last in M.
    path_l[at + 6] = 1;
    path_m[at + 7] = 1;
  }
  if (path_l.size() > 2048) {
    *error = "too many folders for one path table sector";
    return false;
  }
  std::memcpy((*sectors)[kPathTableL].data.data(), path_l.data(), path_l.size());
  std::memcpy((*sectors)[kPathTableM].data.data(), path_m.data(), path_m.size());

  uint8_t* pvd = (*sectors)[kDescriptorLba].data.data();
  pvd[0] = 1;
  std::memcpy(pvd + 1, "CD001", 5);
  pvd[6] = 1;
  padded(pvd + 8, 32, "PLAYSTATION");
  padded(pvd + 40, 32, volume.label);
  both32(pvd + 80, total);
  both16(pvd + 120, 1);
  both16(pvd + 124, 1);
  both16(pvd + 128, 2048);
  both32(pvd + 132, uint32_t(path_l.size()));
  for (int i = 0; i < 4; ++i) pvd[140 + i] = uint8_t(kPathTableL >> (8 * i));
  for (int i = 0; i < 4; ++i) pvd[151 - i] = uint8_t(kPathTableM >> (8 * i));
  // Only the first 34 bytes, the root's record of itself, are used, so the parent and the entries
  // can be left empty.
  const std::vector<uint8_t> root_record = directory_bytes(root.lba, root.sectors * 2048, 0, 0, {});
  std::memcpy(pvd + 156, root_record.data(), 34);
  // Blanks bytes 190 to 812, up to the first date field.
  padded(pvd + 190, 623, "");
  // Sixteen '0' digits mean a date is not given; the 17th byte of each field, the time zone, stays
  // 0.
  for (size_t field : {813u, 830u, 847u, 864u}) std::memset(pvd + field, '0', 16);
  pvd[881] = 1;
  std::memcpy(pvd + 1024, "CD-XA001", 8);
  (*sectors)[kDescriptorLba].sub.submode |= kSubmodeEndOfRecord;

  uint8_t* terminator = (*sectors)[kDescriptorLba + 1].data.data();
  terminator[0] = 255;
  std::memcpy(terminator + 1, "CD001", 5);
  terminator[6] = 1;
  (*sectors)[kDescriptorLba + 1].sub.submode |= kSubmodeEndOfFile | kSubmodeEndOfRecord;
  return true;
}

}  // namespace disc_builder
