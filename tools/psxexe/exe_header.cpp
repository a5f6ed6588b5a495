// The PS-X EXE header: magic, the numeric fields from 0x10, the region marker.
#include <algorithm>

#include "tools/psxexe/little_endian.h"
#include "tools/psxexe/psxexe.h"

namespace VarnlodeV4 {

namespace {

// Word offsets of ExeHeader's fields, in declaration order.
constexpr std::size_t kPcOffset = 0x10;
constexpr std::size_t kGpOffset = 0x14;
constexpr std::size_t kTextAddressOffset = 0x18;
constexpr std::size_t kTextSizeOffset = 0x1C;
// build_exe leaves the two data fields at their defaults; they are still written and read back
// like the others.
constexpr std::size_t kDataAddressOffset = 0x20;
constexpr std::size_t kDataSizeOffset = 0x24;
constexpr std::size_t kBssAddressOffset = 0x28;
constexpr std::size_t kBssSizeOffset = 0x2C;
constexpr std::size_t kStackBaseOffset = 0x30;
constexpr std::size_t kStackOffsetOffset = 0x34;

}  // namespace

// The result is always a full header block. It starts zeroed, so whatever lies between the magic,
// the ten words from 0x10 to 0x37 and the region marker stays zero.
std::array<std::uint8_t, kExeHeaderSize> write_exe_header(const ExeHeader& header) {
  std::array<std::uint8_t, kExeHeaderSize> bytes{};
  std::copy(kExeMagic.begin(), kExeMagic.end(), bytes.begin());
  store_u32_le(bytes, kPcOffset, header.pc);
  store_u32_le(bytes, kGpOffset, header.gp);
  store_u32_le(bytes, kTextAddressOffset, header.text_address);
  store_u32_le(bytes, kTextSizeOffset, header.text_size);
  store_u32_le(bytes, kDataAddressOffset, header.data_address);
  store_u32_le(bytes, kDataSizeOffset, header.data_size);
  store_u32_le(bytes, kBssAddressOffset, header.bss_address);
  store_u32_le(bytes, kBssSizeOffset, header.bss_size);
  store_u32_le(bytes, kStackBaseOffset, header.stack_base);
  store_u32_le(bytes, kStackOffsetOffset, header.stack_offset);
  std::copy(kExeRegionText.begin(), kExeRegionText.end(), bytes.begin() + kExeRegionOffset);
  return bytes;
}

// Reads back the fields that write_exe_header stores, through the same offsets. The region marker
// is not checked, and text_size is not compared with the length of the file, so a caller that goes
// on to read the text has to do that itself.
std::optional<ExeHeader> read_exe_header(std::span<const std::uint8_t> file, std::string& error) {
  // Comes first because the magic comparison and the field loads below rely on a whole header
  // being present.
  if (file.size() < kExeHeaderSize) {
    error = "too short for a PS-X EXE header (" + std::to_string(file.size()) + " bytes, need 2048)";
    return std::nullopt;
  }
  if (!std::equal(kExeMagic.begin(), kExeMagic.end(), file.begin())) {
    error = "not a PS-X EXE (no \"PS-X EXE\" magic)";
    return std::nullopt;
  }
  // Designated initializers must follow the declaration order of ExeHeader, so a field moved there
  // has to move here too.
  return ExeHeader{
      .pc = load_u32_le(file, kPcOffset),
      .gp = load_u32_le(file, kGpOffset),
      .text_address = load_u32_le(file, kTextAddressOffset),
      .text_size = load_u32_le(file, kTextSizeOffset),
      .data_address = load_u32_le(file, kDataAddressOffset),
      .data_size = load_u32_le(file, kDataSizeOffset),
      .bss_address = load_u32_le(file, kBssAddressOffset),
      .bss_size = load_u32_le(file, kBssSizeOffset),
      .stack_base = load_u32_le(file, kStackBaseOffset),
      .stack_offset = load_u32_le(file, kStackOffsetOffset),
  };
}

}  // namespace VarnlodeV4
