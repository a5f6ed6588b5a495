// ISO 9660 volumes as the console's discs carry them: a primary volume
// descriptor at sector 16, path tables, the root directory, folders directly
// in the root, and the files, each file in contiguous sectors.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/disc_builder/sector_encoding.h"

namespace disc_builder {

// One sector of the data track before encoding: Form 1 uses the first 2048
// bytes of `data`, Form 2 all 2324.
struct DataSector {
  Subheader sub;
  bool form2 = false;
  std::array<uint8_t, kForm2Bytes> data{};
};

struct IsoFile {
  std::string disc_path;  // "SYSTEM.CNF" or "FOLDER/NAME.EXT", without version
  std::vector<uint8_t> bytes;
  // Form 2 files (XA streams) are cut into 2324-byte sectors with this
  // subheader; their recorded length counts 2048 bytes a sector.
  bool form2 = false;
  Subheader form2_sub{0, 1, kSubmodeAudio, 0};
};

struct IsoVolume {
  std::string label = "VARNLODE";
  std::vector<IsoFile> files;
  // Sectors of zeros left after the last file (room for a second track's
  // pregap, or a bigger volume).
  uint32_t padding_sectors = 0;
};

// The data track's sectors from LBA 0; returns false with `error` set for a
// path deeper than one folder, an empty name, or a name given twice.
bool build_iso(const IsoVolume& volume, std::vector<DataSector>* sectors, std::string* error);

}  // namespace disc_builder
