// The loadable image of a MIPS ELF executable, read from its program headers.
#include <algorithm>
#include <cstring>
#include <fmt/format.h>
#include <limits>

#include "tools/psxexe/little_endian.h"
#include "tools/psxexe/psxexe.h"

namespace VarnlodeV4 {

namespace {

// Flattens the loadable segments of a 32-bit little-endian MIPS executable into one contiguous
// guest image. The header is checked first, then one pass over the program headers validates and
// collects the segments, and only then are the image's bounds computed and the bytes copied. The
// segments may come in any address order, since the bounds are minima and maxima over all of them.
// The first check that fails sets the error and ends the read without an image.
constexpr std::size_t kElfHeaderSize = 52;
constexpr std::size_t kProgramHeaderSize = 32;
constexpr std::uint8_t kElfClass32 = 1;
constexpr std::uint8_t kElfDataLittleEndian = 1;
constexpr std::uint16_t kElfTypeExecutable = 2;
constexpr std::uint16_t kElfMachineMips = 8;
constexpr std::uint32_t kSegmentLoad = 1;
constexpr std::uint32_t kSegmentMipsRegisterInfo = 0x70000000;
// Elf32_RegInfo: gpr mask, four coprocessor masks, then the gp value.
constexpr std::size_t kRegisterInfoGpOffset = 20;
constexpr std::uint64_t kMainRamSize = 8 * 1024 * 1024;
constexpr std::uint64_t kAddressSpaceEnd = std::uint64_t{1} << 32;

// A loadable segment that passed the checks. Addresses are held in 64 bits so that sums with a
// size cannot wrap.
struct Segment {
  std::size_t index = 0;
  std::uint32_t file_offset = 0;
  std::uint64_t address = 0;
  std::uint32_t file_size = 0;
  std::uint64_t memory_end = 0;
};

}  // namespace

std::optional<GuestImage> read_elf_image(std::span<const std::uint8_t> file, std::string& error) {
  const auto fail = [&error](std::string message) {
    error = std::move(message);
    return std::optional<GuestImage>{};
  };
  if (file.size() < 4 || std::memcmp(file.data(), "\x7f" "ELF", 4) != 0) return fail("not an ELF file");
  // Must come before the fixed-offset reads below, which all lie within these 52 bytes.
  if (file.size() < kElfHeaderSize) return fail("ELF header is truncated");
  if (file[4] != kElfClass32) return fail("not a 32-bit ELF file");
  if (file[5] != kElfDataLittleEndian) return fail("not a little-endian ELF file");
  const std::uint16_t type = load_u16_le(file, 16);
  if (type != kElfTypeExecutable) return fail(fmt::format("not an executable ELF file (type {})", type));
  const std::uint16_t machine = load_u16_le(file, 18);
  if (machine != kElfMachineMips) return fail(fmt::format("not a MIPS ELF file (machine {})", machine));

  GuestImage image;
  image.entry = load_u32_le(file, 24);
  const std::uint32_t table_offset = load_u32_le(file, 28);
  const std::uint16_t entry_size = load_u16_le(file, 42);
  const std::uint16_t entry_count = load_u16_le(file, 44);
  if (entry_count == 0) return fail("ELF file has no program headers");
  // Larger entries are accepted: the table is walked with the file's own stride and only the first
  // 32 bytes of each entry are used.
  if (entry_size < kProgramHeaderSize) {
    return fail(fmt::format("program headers are {} bytes, expected {}", entry_size, kProgramHeaderSize));
  }
  if (std::uint64_t{table_offset} + std::uint64_t{entry_count} * entry_size > file.size()) {
    return fail("program header table lies outside the file");
  }

  std::vector<Segment> loads;
  for (std::size_t index = 0; index < entry_count; ++index) {
    const std::size_t header = table_offset + index * entry_size;
    const std::uint32_t segment_type = load_u32_le(file, header);
    const std::uint32_t file_offset = load_u32_le(file, header + 4);
    const std::uint32_t address = load_u32_le(file, header + 8);
    const std::uint32_t file_size = load_u32_le(file, header + 16);
    const std::uint32_t memory_size = load_u32_le(file, header + 20);
    // Applies to every segment type, including those skipped below, so one bad entry refuses the
    // whole file.
    if (std::uint64_t{file_offset} + file_size > file.size()) {
      return fail(fmt::format("segment {} lies outside the file", index));
    }
    if (segment_type == kSegmentMipsRegisterInfo) {
      if (file_size < kRegisterInfoGpOffset + 4) return fail(fmt::format("register-info segment {} is truncated", index));
      // If there are several register-info segments, the last one's gp value stays.
      image.gp = load_u32_le(file, file_offset + kRegisterInfoGpOffset);
      continue;
    }
    if (segment_type != kSegmentLoad || memory_size == 0) continue;
    if (file_size > memory_size) return fail(fmt::format("segment {} has more file bytes than memory bytes", index));
    const Segment segment{index, file_offset, address, file_size, std::uint64_t{address} + memory_size};
    // The end may be at most 0xFFFFFFFF so that it still fits the 32-bit memory_end of the image.
    // Address 0xFFFFF000 with size 0x1000 ends at 0x100000000 and is refused.
    if (segment.memory_end > kAddressSpaceEnd - 1) {
      return fail(fmt::format("segment {} runs past the end of the address space", index));
    }
    for (const Segment& other : loads) {
      // The ranges are half-open, so a segment may start exactly where another ends: 0x80010000 to
      // 0x80011000 and one from 0x80011000 do not overlap.
      if (segment.address < other.memory_end && other.address < segment.memory_end) {
        return fail(fmt::format("segments {} and {} overlap", other.index, index));
      }
    }
    loads.push_back(segment);
  }
  if (loads.empty()) return fail("ELF file has no loadable segment");

  std::uint64_t start = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t file_end = 0;
  std::uint64_t memory_end = 0;
  for (const Segment& segment : loads) {
    start = std::min(start, segment.address);
    // File and memory ends are tracked apart, so trailing BSS adds no bytes to the image. A single
    // segment at 0x80010000 with 0x800 file bytes and 0x1000 memory bytes gives 0x800 image bytes
    // and memory_end 0x80011000.
    if (segment.file_size != 0) file_end = std::max(file_end, segment.address + segment.file_size);
    memory_end = std::max(memory_end, segment.memory_end);
  }
  // Measures the whole span, gaps included, which also bounds the allocation below.
  if (memory_end - start > kMainRamSize) {
    return fail(fmt::format("loadable segments span {} bytes, more than the 8 MiB of main RAM", memory_end - start));
  }
  // When no segment has file bytes, file_end is still 0; raising it to start makes the length 0
  // instead of wrapping. build_exe refuses such an empty image.
  file_end = std::max(file_end, start);

  image.load_address = static_cast<std::uint32_t>(start);
  image.memory_end = static_cast<std::uint32_t>(memory_end);
  // Gaps between segments, and BSS followed by more file bytes, stay zero.
  image.bytes.assign(file_end - start, 0);
  for (const Segment& segment : loads) {
    std::copy_n(file.begin() + segment.file_offset, segment.file_size, image.bytes.begin() + (segment.address - start));
  }
  return image;
}

}  // namespace VarnlodeV4
