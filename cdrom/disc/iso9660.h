// ISO 9660 directories of a mounted image, read afresh on every look-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cdrom/disc/disc_image.h"

// The entries of the directory at `lba`, without "." and "..". Empty when any
// of its sectors cannot be read.
std::vector<IsoDirEntry> disc_iso_read_directory(DiscImage& image, uint32_t lba, uint32_t length);
// The root for an empty name, else the entries of that folder of the root.
std::vector<IsoDirEntry> disc_iso_list_directory(DiscImage& image, const std::string& folder);
// One directory record (at least its first byte, and `length` bytes) as an
// entry; false for records that carry no entry.
bool disc_iso_parse_record(const uint8_t* record, size_t length, IsoDirEntry* out);
