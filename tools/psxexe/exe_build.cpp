// A guest image laid out as a PS-X EXE: header, then the text in whole sectors.
#include <algorithm>

#include "tools/psxexe/psxexe.h"

namespace VarnlodeV4 {

namespace {

std::uint64_t round_up(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> build_exe(const GuestImage& image, std::uint32_t stack_base,
                                                   std::string& error) {
  if (image.bytes.empty()) {
    error = "the image is empty";
    return std::nullopt;
  }
  const std::uint64_t text_size = round_up(image.bytes.size(), kExeTextAlignment);
  const std::uint64_t text_end = std::uint64_t{image.load_address} + text_size;
  if (text_end > 0xFFFFFFFFu) {
    error = "the image runs past the end of the address space";
    return std::nullopt;
  }

  ExeHeader header{.pc = image.entry,
                   .gp = image.gp,
                   .text_address = image.load_address,
                   .text_size = static_cast<std::uint32_t>(text_size),
                   .stack_base = stack_base};
  // The zero padding already clears the start of the BSS; the header asks the
  // loader to clear only what lies beyond the text, in whole words.
  if (image.memory_end > text_end) {
    header.bss_address = static_cast<std::uint32_t>(text_end);
    header.bss_size = static_cast<std::uint32_t>(round_up(image.memory_end - text_end, 4));
  }

  std::vector<std::uint8_t> exe(kExeHeaderSize + text_size, 0);
  const auto header_bytes = write_exe_header(header);
  std::copy(header_bytes.begin(), header_bytes.end(), exe.begin());
  std::copy(image.bytes.begin(), image.bytes.end(), exe.begin() + kExeHeaderSize);
  return exe;
}

}  // namespace VarnlodeV4
