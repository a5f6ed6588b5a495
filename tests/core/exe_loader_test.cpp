// PS-X EXE loader: generated good and bad images, checked against the exact
// error texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/core.h"

namespace {

// Builds PS-X EXE images in memory and checks what the loader accepts, the exact text of its
// refusals and the fields it hands back. A test starts from field defaults that describe a valid
// image, entry at the load address and no BSS, and changes what it is about. make_exe turns the
// fields into bytes, and parse_error runs an expected refusal and returns its message. The tests
// go from header, sizes, BSS and guard block to files on disk, then to narrowing an image already
// parsed.
struct ExeFields {
  uint32_t entry = 0x80010000;
  uint32_t load = 0x80010000;
  uint32_t size = 0x800;
  uint32_t bss_start = 0;
  uint32_t bss_size = 0;
};

// Copies in host byte order and checks no bounds: the caller must keep offset + 4 within the
// buffer.
void put32(std::vector<uint8_t>& b, size_t offset, uint32_t v) { std::memcpy(b.data() + offset, &v, 4); }

// A header followed by `size` text bytes of 0x11 (or `body_bytes` when given).
std::vector<uint8_t> make_exe(const ExeFields& f, long body_bytes = -1) {
  // A body_bytes that differs from f.size makes a file whose length contradicts its own header;
  // the header still declares f.size.
  size_t body = body_bytes < 0 ? f.size : size_t(body_bytes);
  // The text filler must be nonzero, since the BSS tests count on overlapped text bytes being
  // refused until they are cleared.
  std::vector<uint8_t> b(kPsxExeHeaderBytes + body, 0x11);
  std::memset(b.data(), 0, kPsxExeHeaderBytes);
  std::memcpy(b.data(), "PS-X EXE", 8);
  put32(b, 0x10, f.entry);
  put32(b, 0x18, f.load);
  put32(b, 0x1C, f.size);
  put32(b, 0x28, f.bss_start);
  put32(b, 0x2C, f.bss_size);
  return b;
}

// Tag and length both lie inside the 2048-byte header, so adding a guard leaves the text and the
// file size as they were.
void add_guard(std::vector<uint8_t>& b, uint32_t length) {
  std::memcpy(b.data() + 0x7E0, "VARNGRD1", 8);
  put32(b, 0x7E8, length);
}

// For images that must be refused: besides returning the message, it checks that a refusal hands
// back no text.
std::string parse_error(const std::vector<uint8_t>& bytes) {
  std::string error;
  PsxExe exe = psx_exe_parse(bytes, error);
  EXPECT_EQ(exe.ok, 0);
  EXPECT_TRUE(exe.text.empty());
  return error;
}

TEST(ExeLoader, SmallestImageLoadsWithItsText) {
  ExeFields f;
  f.size = 4;
  std::vector<uint8_t> bytes = make_exe(f);
  // 2048 header bytes and 4 of text: one byte less is refused as too small in SizesMustAgree.
  ASSERT_EQ(bytes.size(), 2052u);
  std::string error;
  PsxExe exe = psx_exe_parse(bytes, error);
  ASSERT_EQ(exe.ok, 1) << error;
  EXPECT_EQ(exe.text, std::vector<uint8_t>(4, 0x11));
  EXPECT_EQ(exe.guard_length, 0u);
  EXPECT_EQ(std::memcmp(exe.header, bytes.data(), kPsxExeHeaderBytes), 0);
}

struct BadHeader {
  const char* name;
  ExeFields fields;
  const char* expected;
};

// Where a case could break two rules, the expected text fixes which is reported. A size of
// 0x800004 loaded at 0x80000000 also ends past the window, yet the size message must win.
TEST(ExeLoader, HeaderFaultsGiveTheirTexts) {
  const BadHeader cases[] = {
      {"load beyond 8 MiB",
       {.entry = 0x80800000, .load = 0x80800000},
       "Invalid load address 0x80800000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, KSEG0 "
       "0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
      {"load in KSEG2",
       {.entry = 0xC0000000, .load = 0xC0000000},
       "Invalid load address 0xC0000000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, KSEG0 "
       "0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
      {"empty text", {.size = 0}, "Invalid file size: 0 bytes"},
      {"text over 8 MiB",
       {.load = 0x80000000, .size = 0x800004},
       "Suspicious file size: 8388612 bytes (> 8 MiB main-RAM window)"},
      {"region past the window",
       {.entry = 0x807FF000, .load = 0x807FF000, .size = 0x2000},
       "Load region overflows RAM: 0x807FF000-0x80801000 (beyond 0x80800000)"},
      {"region past the KUSEG window",
       {.entry = 0x007FF000, .load = 0x007FF000, .size = 0x2000},
       "Load region overflows RAM: 0x007FF000-0x00801000 (beyond 0x00800000)"},
      {"entry outside RAM",
       {.entry = 0x1F000000},
       "Invalid entry point 0x1F000000. Must be in main RAM (KUSEG, KSEG0 or KSEG1)"},
      {"entry in another segment",
       {.entry = 0x80010000, .load = 0x00010000},
       "Entry point 0x80010000 (KSEG0) and load address 0x00010000 (KUSEG) are in different segments; an image "
       "has one link segment"},
      {"KSEG1 entry, KSEG0 load",
       {.entry = 0xA0010000, .load = 0x80010000},
       "Entry point 0xA0010000 (KSEG1) and load address 0x80010000 (KSEG0) are in different segments; an image "
       "has one link segment"},
  };
  for (const BadHeader& c : cases) {
    // None of the cases declares 16 bytes of text, so the header's fault must also be reported
    // ahead of the file size mismatch. The short body spares building 8 MiB for the oversized
    // case.
    std::vector<uint8_t> bytes = make_exe(c.fields, 16);
    std::string error;
    // The header check alone and the full parse must give the same text.
    EXPECT_FALSE(psx_exe_check_header(bytes.data(), error)) << c.name;
    EXPECT_EQ(error, c.expected) << c.name;
    EXPECT_EQ(parse_error(bytes), c.expected) << c.name;
  }
}

TEST(ExeLoader, MagicIsQuotedUpToEightBytes) {
  std::vector<uint8_t> bytes = make_exe({});
  // Eight bytes take in the terminating zero, where the quoted text ends.
  std::memcpy(bytes.data(), "SCE EXE", 8);
  EXPECT_EQ(parse_error(bytes), "Invalid magic identifier. Expected 'PS-X EXE', got 'SCE EXE'");
  // Ten bytes run past the magic into the next header field, so the message must stop at eight by
  // itself.
  std::memcpy(bytes.data(), "ABCDEFGHIJ", 10);
  EXPECT_EQ(parse_error(bytes), "Invalid magic identifier. Expected 'PS-X EXE', got 'ABCDEFGH'");
}

// An accepted image can still leave text in error, so callers must decide by ok and not by an
// empty message.
TEST(ExeLoader, EntryOutsideTheTextIsOnlyAWarning) {
  ExeFields f{.entry = 0x80020000, .load = 0x80010000, .size = 0x100};
  std::string error;
  PsxExe exe = psx_exe_parse(make_exe(f), error);
  EXPECT_EQ(exe.ok, 1);
  EXPECT_EQ(error,
            "Warning: Entry point 0x80020000 is outside loaded range [0x80010000, 0x80010100). This may indicate "
            "overlay-based loading.");
}

TEST(ExeLoader, SizesMustAgree) {
  // The zeros have no magic either: the minimum size is checked first.
  EXPECT_EQ(parse_error(std::vector<uint8_t>(2051, 0)), "Buffer too small: 2051 bytes (minimum 2052 bytes)");
  ExeFields f{.size = 0x100};
  // 2048 + 0x104 is 2308, four bytes too long; 0xFC below gives 2300, four too short. Both
  // directions are refused.
  EXPECT_EQ(parse_error(make_exe(f, 0x104)),
            "File size mismatch: header specifies 2304 bytes total (2048 + 256), got 2308");
  EXPECT_EQ(parse_error(make_exe(f, 0xFC)),
            "File size mismatch: header specifies 2304 bytes total (2048 + 256), got 2300");

  std::string error;
  PsxExe exe = psx_exe_parse(make_exe(f), error);
  ASSERT_EQ(exe.ok, 1);
  // A parsed image already agrees with its header, so the body check is reached by shortening the
  // text afterwards.
  exe.text.pop_back();
  EXPECT_FALSE(psx_exe_check_body(exe, error));
  EXPECT_EQ(error, "Code data size mismatch: header specifies 256 bytes, got 255");
}

TEST(ExeLoader, BssChecks) {
  ExeFields f{.load = 0x80010000, .size = 0x100};
  std::string error;

  // Ranges are half-open: a BSS starting at 0x80010000 + 0x100, the text's end, does not overlap
  // it.
  f.bss_start = 0x80010100;
  f.bss_size = 0x1000;
  EXPECT_EQ(psx_exe_parse(make_exe(f), error).ok, 1) << error;

  // Inside the text: only a zero tail may be reused.
  f.bss_start = 0x800100F0;
  EXPECT_EQ(parse_error(make_exe(f)),
            "BSS section [0x800100F0, 0x800110F0) overlaps non-zero code/data [0x80010000, 0x80010100)");
  std::vector<uint8_t> zero_tail = make_exe(f);
  // Clears text bytes 0xF0 to 0xFF, exactly the 16 that the BSS shares with the text.
  std::memset(zero_tail.data() + kPsxExeHeaderBytes + 0xF0, 0, 0x10);
  EXPECT_EQ(psx_exe_parse(zero_tail, error).ok, 1) << error;

  // This BSS also covers the nonzero text, but starting 16 bytes before the load address is what
  // gets reported.
  f.bss_start = 0x8000FFF0;
  EXPECT_EQ(parse_error(make_exe(f)),
            "BSS section [0x8000FFF0, 0x80010FF0) begins before code [0x80010000, 0x80010100)");

  // A BSS reaching past the RAM window, from after the text or from its zero tail.
  f.bss_start = 0x80010100;
  f.bss_size = 0x800000;
  EXPECT_EQ(parse_error(make_exe(f)),
            "BSS section [0x80010100, 0x80810100) lies outside main RAM (beyond 0x80800000)");
  // 0x807FFF00 + 0x100 ends exactly at 0x80800000 and is accepted; four bytes more are refused.
  f.bss_start = 0x807FFF00;
  f.bss_size = 0x100;
  EXPECT_EQ(psx_exe_parse(make_exe(f), error).ok, 1) << error;
  f.bss_size = 0x104;
  EXPECT_EQ(parse_error(make_exe(f)),
            "BSS section [0x807FFF00, 0x80800004) lies outside main RAM (beyond 0x80800000)");
  f.bss_start = 0x81000000;
  f.bss_size = 4;
  EXPECT_EQ(parse_error(make_exe(f)),
            "BSS section [0x81000000, 0x81000004) lies outside main RAM (beyond 0x80800000)");
}

// The length word must fit after the block: 4096 + 4 needs 4100 text bytes, and 4099 give 0.
// Lengths 6 and 4100 give 0 although the text has room for them.
TEST(ExeLoader, GuardBlockLengthRule) {
  struct Case {
    uint32_t length, text_size, expected;
  } cases[] = {
      {4096, 4099, 0}, {4096, 4100, 4096}, {8, 12, 8}, {8, 11, 0}, {0, 64, 0}, {6, 64, 0}, {4100, 8192, 0},
  };
  for (const Case& c : cases) {
    ExeFields f{.size = c.text_size};
    std::vector<uint8_t> bytes = make_exe(f);
    add_guard(bytes, c.length);
    EXPECT_EQ(psx_exe_guard_length(bytes.data(), c.text_size), c.expected) << c.length << " " << c.text_size;
    std::string error;
    // An unusable guard length does not refuse the image; it loads with guard_length 0.
    PsxExe exe = psx_exe_parse(bytes, error);
    ASSERT_EQ(exe.ok, 1) << error;
    EXPECT_EQ(exe.guard_length, c.expected);
  }
  // Length 8 would fit 64 bytes of text, so the absent tag alone makes the answer 0.
  std::vector<uint8_t> untagged = make_exe({.size = 64});
  put32(untagged, 0x7E8, 8);
  EXPECT_EQ(psx_exe_guard_length(untagged.data(), 64), 0u);
}

TEST(ExeLoader, FileReading) {
  std::string error;
  // The process id keeps test processes running at the same time out of each other's files.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("exe_loader_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string missing = (dir / "missing.exe").string();
  EXPECT_EQ(psx_exe_load_file(missing.c_str(), error).ok, 0);
  EXPECT_EQ(error, "Failed to open file: " + missing);

  auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
    std::string path = (dir / name).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  };
  std::string small = write("small.exe", std::vector<uint8_t>(2051, 0));
  EXPECT_EQ(psx_exe_load_file(small.c_str(), error).ok, 0);
  // The file reader words this refusal differently from the parser's "Buffer too small".
  EXPECT_EQ(error, "File too small: 2051 bytes (minimum 2052 bytes)");

  std::string good = write("good.exe", make_exe({.size = 0x40}));
  PsxExe exe = psx_exe_load_file(good.c_str(), error);
  EXPECT_EQ(exe.ok, 1) << error;
  EXPECT_EQ(exe.text.size(), 0x40u);

  std::string dir_path = dir.string();
  // Opening a directory fails at different steps on different platforms, so the message is left
  // unchecked.
  EXPECT_EQ(psx_exe_load_file(dir_path.c_str(), error).ok, 0);
  std::filesystem::remove_all(dir);
}

TEST(ExeLoader, DeclaredTextSize) {
  // The entry lies 0x1000 into the text, so a bound of 0x1000 ends right at it and excludes it.
  // The size 0x2800 is no multiple of 4 KiB, which makes its page-rounded form, 0x3000, a separate
  // case.
  ExeFields f{.entry = 0x80011000, .load = 0x80010000, .size = 0x2800};
  auto loaded = [&] {
    std::string error;
    PsxExe exe = psx_exe_parse(make_exe(f), error);
    EXPECT_EQ(exe.ok, 1) << error;
    return exe;
  };
  struct Case {
    uint32_t declared;
    const char* expected;  // null: accepted
  } cases[] = {
      {0, "game.text_size must be nonzero"},
      {0x1002, "game.text_size 0x1002 is not instruction-aligned"},
      {0x7F0004, "game.text_size 0x7F0004 extends past PS1 RAM"},
      {0x1000, "game.text_size 0x1000 excludes entry_pc 0x80011000"},
      {0x2C00, "game.text_size 0x2C00 exceeds PS-X EXE size 0x2800 and is not its canonical page-rounded reservation"},
      {0x3000, nullptr},
      {0x2800, nullptr},
      {0x1800, "truncated game.text_size 0x1800 must be 4 KiB page-aligned"},
  };
  for (const Case& c : cases) {
    // A fresh image for every case, because applying a size can change the one it is given.
    PsxExe exe = loaded();
    std::string error;
    bool accepted = psx_exe_apply_text_size(exe, c.declared, error);
    EXPECT_EQ(accepted, c.expected == nullptr) << std::hex << c.declared;
    if (c.expected) {
      EXPECT_EQ(error, c.expected);
    }
    if (accepted) {
      // Declaring the rounded 0x3000 is accepted but adds no bytes to the text.
      EXPECT_EQ(exe.text.size(), 0x2800u);
    }
  }

  PsxExe exe = loaded();
  std::string error;
  // Set by hand so that the truncation below has a guard length to clear.
  exe.guard_length = 8;
  ASSERT_TRUE(psx_exe_apply_text_size(exe, 0x2000, error)) << error;
  EXPECT_EQ(exe.text.size(), 0x2000u);
  EXPECT_EQ(exe.guard_length, 0u);
  uint32_t header_size;
  std::memcpy(&header_size, exe.header + 0x1C, 4);
  // The header's size field must follow the cut, or header and text would no longer agree.
  EXPECT_EQ(header_size, 0x2000u);

  PsxExe short_payload = loaded();
  // 0x2700 is 9984 bytes against the header's 10240. The request is refused although 0x2000 bytes
  // are there.
  short_payload.text.resize(0x2700);
  EXPECT_FALSE(psx_exe_apply_text_size(short_payload, 0x2000, error));
  EXPECT_EQ(error, "cannot apply analysis bound: EXE payload is 9984 bytes, header is 10240");
}

}  // namespace
