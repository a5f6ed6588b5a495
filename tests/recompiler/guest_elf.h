// Our guest programs' ELF files, read and placed in guest RAM the way the
// loader would place their image.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "core/core.h"
#include "tools/psxexe/psxexe.h"

// Reads the program's image; a failure is the calling test's failure.
inline std::optional<VarnlodeV4::GuestImage> read_guest_elf(const char* path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::string error;
  auto image = VarnlodeV4::read_elf_image(bytes, error);
  EXPECT_TRUE(image) << path << ": " << error;
  return image;
}

// Copies the image to its place in the 2 MB of RAM.
inline void place_guest_image(const VarnlodeV4::GuestImage& image) {
  std::memcpy(psx_memory_map.ram + (image.load_address & 0x1FFFFF), image.bytes.data(), image.bytes.size());
}
