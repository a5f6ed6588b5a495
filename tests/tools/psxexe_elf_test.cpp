// Reading a guest image from an ELF executable, and laying it out as an EXE.
#include <gtest/gtest.h>

#include <functional>

#include "tests/tools/file_bytes.h"
#include "tools/psxexe/psxexe.h"

namespace VarnlodeV4 {
namespace {

TEST(ElfImage, ReadsSegmentsEntryGpAndBss) {
  // The first segment ends in BSS that the second one's file bytes follow,
  // after a gap; both stay zero in the image. The program headers move to
  // the end to make room for the second load segment.
  std::vector<std::uint8_t> elf = MinimalElf::make();
  // Copied out first, because a vector cannot insert a range of its own elements: growing it would
  // invalidate the iterators being read.
  const std::vector<std::uint8_t> headers(elf.begin() + MinimalElf::kProgramHeaders,
                                          elf.begin() + MinimalElf::kProgramHeaders + 64);
  // The second segment's bytes go at offset 148, the end of the minimal file, which puts the new
  // table at 152.
  const std::uint32_t second_text = static_cast<std::uint32_t>(elf.size());
  elf.insert(elf.end(), {0xA1, 0xA2, 0xA3, 0xA4});
  const std::uint32_t table = static_cast<std::uint32_t>(elf.size());
  elf.insert(elf.end(), headers.begin(), headers.end());
  // Room for three 32-byte headers: the two copied ones and a zeroed third, filled in below.
  elf.resize(table + 96);
  // The old table stays at offset 52, but the header no longer points to it.
  put_u32(elf, 28, table);
  put_u16(elf, 44, 3);
  // The first segment's memory ends at 0x80010010, so starting at 0x80010014 leaves a gap of four
  // bytes.
  MinimalElf::put_segment(elf, table + 64, 1, second_text, 0x80010014, 4, 0x1C);

  std::string error;
  const std::optional<GuestImage> image = read_elf_image(elf, error);
  ASSERT_TRUE(image) << error;
  EXPECT_EQ(image->load_address, 0x80010000u);
  EXPECT_EQ(image->entry, 0x80010004u);
  EXPECT_EQ(image->gp, 0x80018000u);
  // 0x80010014 plus 0x1C bytes of memory. The BSS after the last file bytes counts here but adds
  // nothing to the image bytes.
  EXPECT_EQ(image->memory_end, 0x80010030u);
  std::vector<std::uint8_t> expected{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  // 8 file bytes, 8 bytes of BSS and the 4-byte gap make 20, the offset of the second segment.
  expected.resize(20, 0);
  expected.insert(expected.end(), {0xA1, 0xA2, 0xA3, 0xA4});
  EXPECT_EQ(image->bytes, expected);
}

// 0x801 bytes are one more than a 2048-byte block, so the text is padded to 4096. The memory end,
// 0x80010802, lies inside that padding, which is zero already, so the header asks for no BSS.
TEST(ExeBuild, PadsTextAndClearsOnlyBssBeyondIt) {
  GuestImage image{.load_address = 0x80010000, .entry = 0x80010010, .gp = 0x80018000, .memory_end = 0x80010802};
  image.bytes.assign(0x801, 0x5A);
  std::string error;
  const std::optional<std::vector<std::uint8_t>> exe = build_exe(image, 0x801FFFF0, error);
  ASSERT_TRUE(exe) << error;
  ASSERT_EQ(exe->size(), 2048u + 4096u);
  const std::optional<ExeHeader> header = read_exe_header(*exe, error);
  ASSERT_TRUE(header) << error;
  EXPECT_EQ(*header, (ExeHeader{.pc = 0x80010010,
                                .gp = 0x80018000,
                                .text_address = 0x80010000,
                                .text_size = 4096,
                                .stack_base = 0x801FFFF0}));
  // The last image byte, followed by the first byte of padding.
  EXPECT_EQ((*exe)[2048 + 0x800], 0x5A);
  EXPECT_EQ((*exe)[2048 + 0x801], 0);

  // Memory past the padding becomes the BSS, in whole words.
  image.memory_end = 0x80011003;
  // The padded text ends at 0x80011000, three bytes short of the memory end, and those three round
  // up to one word.
  const std::optional<std::vector<std::uint8_t>> with_bss = build_exe(image, 0, error);
  ASSERT_TRUE(with_bss) << error;
  const std::optional<ExeHeader> bss_header = read_exe_header(*with_bss, error);
  ASSERT_TRUE(bss_header) << error;
  EXPECT_EQ(bss_header->bss_address, 0x80011000u);
  EXPECT_EQ(bss_header->bss_size, 4u);
}

// The wrapping image starts 0x800 bytes below the top of the 32-bit address space and is 0x801
// bytes long, so it runs over by a single byte.
TEST(ExeBuild, RefusesEmptyAndWrappingImages) {
  std::string error;
  EXPECT_FALSE(build_exe(GuestImage{.load_address = 0x80010000}, 0, error));
  EXPECT_EQ(error, "the image is empty");

  GuestImage top{.load_address = 0xFFFFF800};
  top.bytes.assign(0x801, 1);
  EXPECT_FALSE(build_exe(top, 0, error));
  EXPECT_EQ(error, "the image runs past the end of the address space");
}

// One file is a byte short of a header; the other has the full length and a magic that differs
// only in its last letter, so all eight letters must be compared.
TEST(ExeHeader, RefusesShortOrForeignFiles) {
  std::string error;
  EXPECT_FALSE(read_exe_header(std::vector<std::uint8_t>(2047, 0), error));
  EXPECT_EQ(error, "too short for a PS-X EXE header (2047 bytes, need 2048)");
  std::vector<std::uint8_t> exe(2048, 0);
  std::copy_n("PS-X EXR", 8, exe.begin());
  EXPECT_FALSE(read_exe_header(exe, error));
  EXPECT_EQ(error, "not a PS-X EXE (no \"PS-X EXE\" magic)");
}

struct ElfErrorCase {
  const char* name;
  // Changes a fresh minimal ELF in place, and may also resize it.
  std::function<void(std::vector<std::uint8_t>&)> damage;
  // The complete error text, not just a part of it as in the command's table.
  const char* message;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ElfErrorCase& error_case, std::ostream* out) { *out << error_case.name; }

class ElfErrors : public ::testing::TestWithParam<ElfErrorCase> {};

// read_elf_image accepts the undamaged file as its base, so the damage is what must bring out the
// message. Where a change breaks more than one rule, the expected text also fixes which check
// comes first.
TEST_P(ElfErrors, ReportWhatIsWrong) {
  std::vector<std::uint8_t> elf = MinimalElf::make();
  GetParam().damage(elf);
  std::string error;
  EXPECT_FALSE(read_elf_image(elf, error));
  EXPECT_EQ(error, GetParam().message);
}

// Both constants are offsets of program headers in the file. This kRegisterInfo is therefore 84,
// not MinimalElf::kRegisterInfo, which is where the record itself lies. Within a header, +0 is the
// type, +8 the address, +16 the file size and +20 the memory size.
constexpr std::size_t kLoad = MinimalElf::kLoadHeader;
constexpr std::size_t kRegisterInfo = MinimalElf::kRegisterInfoHeader;

// TruncatedHeader keeps the magic but has 40 of the 52 header bytes, so it gets past "not an ELF
// file". SegmentOutsideFile sets a file size of 0x1000, which also exceeds the 16 bytes of memory,
// so the file bounds must be checked before the two sizes are compared. WrapsAddressSpace puts 16
// bytes at 0xFFFFFFF8, 8 more than fit.
INSTANTIATE_TEST_SUITE_P(
    Table, ElfErrors,
    ::testing::Values(
        ElfErrorCase{"Empty", [](auto& elf) { elf.clear(); }, "not an ELF file"},
        ElfErrorCase{"Text", [](auto& elf) { elf.assign({'h', 'e', 'l', 'l', 'o', '\n'}); }, "not an ELF file"},
        ElfErrorCase{"TruncatedHeader", [](auto& elf) { elf.resize(40); }, "ELF header is truncated"},
        ElfErrorCase{"SixtyFourBit", [](auto& elf) { elf[4] = 2; }, "not a 32-bit ELF file"},
        ElfErrorCase{"BigEndian", [](auto& elf) { elf[5] = 2; }, "not a little-endian ELF file"},
        ElfErrorCase{"Relocatable", [](auto& elf) { put_u16(elf, 16, 1); },
                     "not an executable ELF file (type 1)"},
        ElfErrorCase{"X86", [](auto& elf) { put_u16(elf, 18, 3); }, "not a MIPS ELF file (machine 3)"},
        ElfErrorCase{"NoProgramHeaders", [](auto& elf) { put_u16(elf, 44, 0); },
                     "ELF file has no program headers"},
        ElfErrorCase{"ShortProgramHeaders", [](auto& elf) { put_u16(elf, 42, 16); },
                     "program headers are 16 bytes, expected 32"},
        ElfErrorCase{"TableOutsideFile", [](auto& elf) { put_u32(elf, 28, 0x1000); },
                     "program header table lies outside the file"},
        ElfErrorCase{"SegmentOutsideFile", [](auto& elf) { put_u32(elf, kLoad + 16, 0x1000); },
                     "segment 0 lies outside the file"},
        ElfErrorCase{"FileBytesBeyondMemory", [](auto& elf) { put_u32(elf, kLoad + 20, 4); },
                     "segment 0 has more file bytes than memory bytes"},
        ElfErrorCase{"WrapsAddressSpace", [](auto& elf) { put_u32(elf, kLoad + 8, 0xFFFFFFF8); },
                     "segment 0 runs past the end of the address space"},
        ElfErrorCase{"NoLoadSegment", [](auto& elf) { put_u32(elf, kLoad, 4); },
                     "ELF file has no loadable segment"},
        ElfErrorCase{"ShortRegisterInfo", [](auto& elf) { put_u32(elf, kRegisterInfo + 16, 8); },
                     "register-info segment 1 is truncated"},
        ElfErrorCase{"OverlappingSegments",
                     [](auto& elf) {
                       // Turns the register-info header into a load segment at 0x8001000C. Segment
                       // 0 has file bytes only up to 0x80010008 but memory up to 0x80010010, so
                       // the overlap lies in its BSS and memory sizes must be what is compared.
                       MinimalElf::put_segment(elf, kRegisterInfo, 1, MinimalElf::kText, 0x8001000C, 4, 4);
                     },
                     "segments 0 and 1 overlap"},
        ElfErrorCase{"SpansMoreThanRam",
                     [](auto& elf) {
                       // From 0x80010000 to 0x80810004 is 0x800004 bytes, four more than 8 MiB,
                       // though the segments themselves are tiny: the span counts, not the sum of
                       // sizes.
                       MinimalElf::put_segment(elf, kRegisterInfo, 1, MinimalElf::kText, 0x80810000, 4, 4);
                     },
                     "loadable segments span 8388612 bytes, more than the 8 MiB of main RAM"}),
    [](const ::testing::TestParamInfo<ElfErrorCase>& case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace VarnlodeV4
