// PS-X EXE loader: header and body checks against the guest's RAM window.
#include <cstdio>
#include <cstring>
#include <fmt/format.h>
#include <sys/stat.h>

#include "core/mem/mem.h"
#include "core/run/psx_exe.h"

namespace {

// Byte offsets into the 2048-byte header, read through field().
constexpr uint32_t kEntryOffset = 0x010;
constexpr uint32_t kLoadOffset = 0x018;
constexpr uint32_t kTextSizeOffset = 0x01C;
constexpr uint32_t kBssStartOffset = 0x028;
constexpr uint32_t kBssSizeOffset = 0x02C;
constexpr uint32_t kGuardTagOffset = 0x7E0;
constexpr uint32_t kGuardLengthOffset = 0x7E8;
constexpr uint32_t kMaxGuardLength = 4096;
constexpr uint32_t kRamWindow = 0x800000;
constexpr uint32_t kPageBytes = 4096;
// The header plus one word, 2052 bytes. The error texts spell that number out and must change with
// it.
constexpr size_t kMinimumFileBytes = kPsxExeHeaderBytes + 4;

uint32_t field(const uint8_t* header, uint32_t offset) { return psx_load32(header + offset); }

bool in_segment(uint32_t a) { return a < 0x20000000 || (a >= 0x80000000 && a < 0xC0000000); }
// The mask covers bits 23 to 28, so the offset within the segment must be below 8 MiB. 0x80010000
// passes and 0x80800000 fails; 0x20010000 passes the mask but is stopped by in_segment.
bool in_main_ram(uint32_t a) { return in_segment(a) && (a & 0x1F800000) == 0; }

// Only meaningful for addresses that in_segment accepts; the caller has checked both of its
// addresses by then.
const char* segment_name(uint32_t a) {
  if (a < 0x20000000) return "KUSEG";
  return a < 0xA0000000 ? "KSEG0" : "KSEG1";
}

// Keeps the top three bits: 0x80010000 gives 0x80000000. Adding kRamWindow gives the end of RAM as
// seen from that segment.
uint32_t segment_base(uint32_t a) { return a & 0xE0000000; }

// Printed as C would print "%.8s": up to eight bytes, stopping at a zero.
std::string magic_text(const uint8_t* header) {
  const char* p = reinterpret_cast<const char*>(header);
  return std::string(p, strnlen(p, 8));
}

// Returns false so that a check can store its message and refuse in one statement.
bool fail(std::string& error, std::string text) {
  error = std::move(text);
  return false;
}

bool bss_fits(const uint8_t* header, std::string& error) {
  uint32_t bss_start = field(header, kBssStartOffset);
  uint32_t bss_size = field(header, kBssSizeOffset);
  uint32_t b = bss_start & 0x1FFFFFFF;
  // The sum is made in 64 bits so that a huge bss_size cannot wrap round and pass. Ending exactly
  // at the window is allowed: 0x7FFFF0 plus 0x10 fits, plus 0x11 does not.
  if (uint64_t(b) + bss_size <= kRamWindow) return true;
  return fail(error, fmt::format("BSS section [0x{:08X}, 0x{:08X}) lies outside main RAM (beyond 0x{:08X})", bss_start,
                                 bss_start + bss_size, segment_base(bss_start) + kRamWindow));
}

}  // namespace

// A true result does not mean that error is empty: an entry point outside the loaded range only
// leaves a warning. Apart from that, success does not touch error, so an old message stays in it.
bool psx_exe_check_header(const uint8_t* header, std::string& error) {
  if (std::memcmp(header, "PS-X EXE", 8) != 0) {
    return fail(error, fmt::format("Invalid magic identifier. Expected 'PS-X EXE', got '{}'", magic_text(header)));
  }
  uint32_t load = field(header, kLoadOffset);
  uint32_t size = field(header, kTextSizeOffset);
  uint32_t entry = field(header, kEntryOffset);
  if (!in_main_ram(load)) {
    return fail(error, fmt::format("Invalid load address 0x{:08X}. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, "
                                   "KSEG0 0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF",
                                   load));
  }
  if (size == 0) return fail(error, "Invalid file size: 0 bytes");
  // Has to precede the region test below: with size held to 8 MiB, the 32-bit sum there cannot
  // overflow.
  if (size > kRamWindow)
    return fail(error, fmt::format("Suspicious file size: {} bytes (> 8 MiB main-RAM window)", size));
  // A region may end exactly at the window: load 0x80010000 with size 0x7F0000 gives 0x800000 and
  // passes.
  if ((load & 0x7FFFFF) + size > kRamWindow) {
    return fail(error, fmt::format("Load region overflows RAM: 0x{:08X}-0x{:08X} (beyond 0x{:08X})", load, load + size,
                                   segment_base(load) + kRamWindow));
  }
  if (!in_main_ram(entry)) {
    return fail(error, fmt::format("Invalid entry point 0x{:08X}. Must be in main RAM (KUSEG, KSEG0 or KSEG1)", entry));
  }
  if (segment_base(entry) != segment_base(load)) {
    return fail(error, fmt::format("Entry point 0x{:08X} ({}) and load address 0x{:08X} ({}) are in different "
                                   "segments; an image has one link segment",
                                   entry, segment_name(entry), load, segment_name(load)));
  }
  // Testing entry < load first keeps the unsigned subtraction from wrapping.
  if (entry < load || entry - load >= size) {
    error = fmt::format("Warning: Entry point 0x{:08X} is outside loaded range [0x{:08X}, 0x{:08X}). This may indicate "
                        "overlay-based loading.",
                        entry, load, load + size);
  }
  return true;
}

// Repeats the header check, so it can be called on a PsxExe that did not come from psx_exe_parse.
bool psx_exe_check_body(const PsxExe& exe, std::string& error) {
  if (!psx_exe_check_header(exe.header, error)) return false;
  uint32_t load = field(exe.header, kLoadOffset);
  uint32_t size = field(exe.header, kTextSizeOffset);
  if (exe.text.size() != size) {
    return fail(error,
                fmt::format("Code data size mismatch: header specifies {} bytes, got {}", size, exe.text.size()));
  }
  uint32_t bss_start = field(exe.header, kBssStartOffset);
  uint32_t bss_size = field(exe.header, kBssSizeOffset);
  if (bss_size == 0) return true;
  // Both addresses lose their segment bits, so a BSS given in KSEG1 is compared correctly with
  // code linked in KSEG0.
  uint32_t b = bss_start & 0x1FFFFFFF;
  uint32_t t = load & 0x1FFFFFFF;
  // A BSS that starts at or after the end of the text cannot overlap it, so only the RAM limit is
  // left to check.
  if (b >= ((load + size) & 0x1FFFFFFF)) return bss_fits(exe.header, error);
  if (b < t) {
    return fail(error, fmt::format("BSS section [0x{:08X}, 0x{:08X}) begins before code [0x{:08X}, 0x{:08X})",
                                   bss_start, bss_start + bss_size, load, load + size));
  }
  // The BSS starts inside the text, which is accepted only if the text is zero from there to its
  // end. With the text at 0x10000 and the BSS at 0x11000, the scan starts at index 0x1000.
  for (size_t i = b - t; i < exe.text.size(); ++i) {
    if (exe.text[i] != 0) {
      return fail(error,
                  fmt::format("BSS section [0x{:08X}, 0x{:08X}) overlaps non-zero code/data [0x{:08X}, 0x{:08X})",
                              bss_start, bss_start + bss_size, load, load + size));
    }
  }
  return bss_fits(exe.header, error);
}

// Returns 0 when there is no usable guard block. The length must be a multiple of 4 from 4 to
// 4096, and the text must hold that many bytes plus 4 more.
uint32_t psx_exe_guard_length(const uint8_t* header, uint32_t text_size) {
  if (std::memcmp(header + kGuardTagOffset, "VARNGRD1", 8) != 0) return 0;
  uint32_t length = field(header, kGuardLengthOffset);
  if (length < 1 || length > kMaxGuardLength || length % 4 != 0) return 0;
  return uint64_t(text_size) >= uint64_t(length) + 4 ? length : 0;
}

// The result is usable only when ok is 1. A refused image has empty text, though its header may
// already be filled in.
PsxExe psx_exe_parse(std::span<const uint8_t> bytes, std::string& error) {
  PsxExe exe{};
  if (bytes.size() < kMinimumFileBytes) {
    error = fmt::format("Buffer too small: {} bytes (minimum 2052 bytes)", bytes.size());
    return exe;
  }
  std::memcpy(exe.header, bytes.data(), kPsxExeHeaderBytes);
  // Bounds the text size before it is used for the expected total.
  if (!psx_exe_check_header(exe.header, error)) return exe;
  uint32_t size = field(exe.header, kTextSizeOffset);
  uint64_t expected = uint64_t(kPsxExeHeaderBytes) + size;
  // Must match exactly, so trailing bytes are refused as well as a short file.
  if (bytes.size() != expected) {
    error = fmt::format("File size mismatch: header specifies {} bytes total (2048 + {}), got {}", expected, size,
                        bytes.size());
    return exe;
  }
  exe.text.assign(bytes.begin() + kPsxExeHeaderBytes, bytes.end());
  exe.guard_length = psx_exe_guard_length(exe.header, size);
  if (!psx_exe_check_body(exe, error)) {
    exe.text = {};
    exe.guard_length = 0;
    return exe;
  }
  exe.ok = 1;
  return exe;
}

PsxExe psx_exe_load_file(const char* path, std::string& error) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) {
    error = fmt::format("Failed to open file: {}", path);
    return PsxExe{};
  }
  // Only a regular file has a size to read; a folder opens but cannot be read.
  struct stat info;
  // -1 stands for anything without a readable size. It passes over the "too small" message and
  // ends as a read failure.
  long long size = fstat(fileno(f), &info) == 0 && S_ISREG(info.st_mode) ? info.st_size : -1;
  if (size >= 0 && size < static_cast<long long>(kMinimumFileBytes)) {
    std::fclose(f);
    error = fmt::format("File too small: {} bytes (minimum 2052 bytes)", size);
    return PsxExe{};
  }
  std::vector<uint8_t> bytes;
  bool read_ok = size >= 0;
  if (read_ok) {
    bytes.resize(size_t(size));
    // A short read counts as a failure, for example when the file shrank after its size was taken.
    read_ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  }
  std::fclose(f);
  if (!read_ok) {
    error = "Failed to read file";
    return PsxExe{};
  }
  return psx_exe_parse(bytes, error);
}

// Changes exe only when declared is smaller than the header's size; every refusal leaves it as it
// was.
bool psx_exe_apply_text_size(PsxExe& exe, uint32_t declared, std::string& error) {
  uint32_t header_size = field(exe.header, kTextSizeOffset);
  uint32_t load = field(exe.header, kLoadOffset);
  uint32_t entry = field(exe.header, kEntryOffset);
  if (declared == 0) return fail(error, "game.text_size must be nonzero");
  if (declared % 4 != 0) return fail(error, fmt::format("game.text_size 0x{:X} is not instruction-aligned", declared));
  if (uint64_t(load & 0x1FFFFFFF) + declared > kRamWindow) {
    return fail(error, fmt::format("game.text_size 0x{:X} extends past PS1 RAM", declared));
  }
  // The entry point must lie inside the smaller of the two sizes. With load 0x80010000 and entry
  // 0x80012000, a declared 0x2000 is refused because the entry is the first byte past it.
  uint32_t bound = declared < header_size ? declared : header_size;
  if (entry < load || entry - load >= bound) {
    return fail(error, fmt::format("game.text_size 0x{:X} excludes entry_pc 0x{:08X}", declared, entry));
  }
  if (declared > header_size) {
    // A larger value is accepted only as the header size rounded up to a whole page: 0x1800 allows
    // 0x2000. The image itself is then left unchanged.
    uint64_t page_rounded = (uint64_t(header_size) + kPageBytes - 1) / kPageBytes * kPageBytes;
    if (declared == page_rounded) return true;
    return fail(error, fmt::format("game.text_size 0x{:X} exceeds PS-X EXE size 0x{:X} and is not its canonical "
                                   "page-rounded reservation",
                                   declared, header_size));
  }
  if (declared == header_size) return true;
  if (declared % kPageBytes != 0) {
    return fail(error, fmt::format("truncated game.text_size 0x{:X} must be 4 KiB page-aligned", declared));
  }
  // Ensures that the resize below only cuts bytes off and never adds any.
  if (exe.text.size() != header_size) {
    return fail(error, fmt::format("cannot apply analysis bound: EXE payload is {} bytes, header is {}",
                                   exe.text.size(), header_size));
  }
  // Header and text are shortened together, since psx_exe_check_body requires them to agree. The
  // guard length was checked against the old size, so it is dropped.
  psx_store32(exe.header + kTextSizeOffset, declared);
  exe.text.resize(declared);
  exe.guard_length = 0;
  return true;
}
