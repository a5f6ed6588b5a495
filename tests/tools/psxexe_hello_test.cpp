// The hello guest program's PS-X EXE, checked field by field against its ELF
// and against the raw image objcopy wrote.
#include <gtest/gtest.h>

#include <string_view>

#include "tests/tools/file_bytes.h"
#include "tools/psxexe/psxexe.h"

namespace VarnlodeV4 {
namespace {

// As given to varnlode_guest_program() in tests/guest/CMakeLists.txt.
constexpr std::uint32_t kHelloLoadAddress = 0x80010000;
constexpr std::uint32_t kHelloStack = 0x801FFF00;

// What the ELF itself says, read here independently of the tool.
struct ElfFacts {
  std::uint32_t entry = 0;
  std::uint32_t gp = 0;
  // One past the highest address that a load segment occupies, BSS included.
  std::uint32_t memory_end = 0;
};

// Walks the program headers at a fixed stride of 32 bytes without validating them; a read outside
// the file throws from at() and fails the test.
ElfFacts elf_facts(const std::vector<std::uint8_t>& elf) {
  ElfFacts facts{.entry = u32_at(elf, 24)};
  const std::uint32_t table = u32_at(elf, 28);
  const std::uint16_t count = static_cast<std::uint16_t>(elf.at(44) | elf.at(45) << 8);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t header = table + i * 32;
    const std::uint32_t type = u32_at(elf, header);
    // The end is address plus memory size, not file size, so BSS counts. Taking the maximum makes
    // the order of the segments irrelevant.
    if (type == 1) facts.memory_end = std::max(facts.memory_end, u32_at(elf, header + 8) + u32_at(elf, header + 20));
    // Follows the register-info header's file offset to the record and takes the word at +20.
    // Without such a segment gp stays 0.
    if (type == 0x70000000) facts.gp = u32_at(elf, u32_at(elf, header + 4) + 20);
  }
  return facts;
}

class HelloExe : public ::testing::Test {
 protected:
  // The files are read once for the whole suite and shared, so tests must not change them.
  static void SetUpTestSuite() {
    elf_ = read_bytes(VARNLODE_HELLO_ELF);
    bin_ = read_bytes(VARNLODE_HELLO_BIN);
    exe_ = read_bytes(VARNLODE_HELLO_EXE);
  }

  // A missing file was read as an empty vector and shows up here. A failed assertion in SetUp
  // skips the test body, which indexes the headers without further checks.
  void SetUp() override {
    ASSERT_GE(elf_.size(), 52u) << VARNLODE_HELLO_ELF;
    ASSERT_FALSE(bin_.empty()) << VARNLODE_HELLO_BIN;
    ASSERT_GE(exe_.size(), kExeHeaderSize) << VARNLODE_HELLO_EXE;
  }

  std::uint32_t field(std::size_t offset) const { return u32_at(exe_, offset); }

  static inline std::vector<std::uint8_t> elf_;
  static inline std::vector<std::uint8_t> bin_;
  static inline std::vector<std::uint8_t> exe_;
};

TEST_F(HelloExe, HeaderFieldsMatchTheElf) {
  const ElfFacts elf = elf_facts(elf_);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(exe_.data()), 8), "PS-X EXE");
  EXPECT_EQ(field(0x08), 0u);
  EXPECT_EQ(field(0x0C), 0u);
  EXPECT_EQ(field(0x10), elf.entry);
  EXPECT_EQ(field(0x10), kHelloLoadAddress) << "_start comes first in the image";
  EXPECT_EQ(field(0x14), elf.gp);
  // Without this, an ELF with no register info would pass the comparison above as 0 against 0.
  EXPECT_NE(field(0x14), 0u);
  EXPECT_EQ(field(0x18), kHelloLoadAddress);

  const std::uint32_t text_size = field(0x1C);
  EXPECT_EQ(text_size % 2048, 0u);
  // Rounds up to whole 2048-byte blocks: 2049 bytes give 4096, while 2048 stay 2048.
  EXPECT_EQ(text_size, (bin_.size() + 2047) / 2048 * 2048);
  EXPECT_EQ(text_size, exe_.size() - 2048);

  EXPECT_EQ(field(0x20), 0u);
  EXPECT_EQ(field(0x24), 0u);
  // hello's BSS reaches past the padded text; the header clears the rest.
  const std::uint32_t text_end = kHelloLoadAddress + text_size;
  // The checks below need BSS beyond the padded text; if hello ever shrinks so far that none is
  // left, the test stops here.
  ASSERT_GT(elf.memory_end, text_end);
  EXPECT_EQ(field(0x28), text_end);
  EXPECT_EQ(field(0x2C) % 4, 0u);
  // With the size a multiple of 4, these two bounds allow one value only. If memory ended 5 bytes
  // past the text, 8 would pass, 4 would be too small and 12 too large.
  EXPECT_GE(field(0x28) + field(0x2C), elf.memory_end);
  EXPECT_LT(field(0x28) + field(0x2C), elf.memory_end + 4);

  EXPECT_EQ(field(0x30), kHelloStack);
  EXPECT_EQ(field(0x34), 0u);
  for (std::size_t offset = 0x38; offset < 0x4C; ++offset) EXPECT_EQ(exe_[offset], 0) << offset;
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(exe_.data()) + 0x4C, kExeRegionText.size()),
            kExeRegionText);
  // ASSERT ends the test at the first stray byte instead of reporting up to a whole header of
  // them.
  for (std::size_t offset = 0x4C + kExeRegionText.size(); offset < kExeHeaderSize; ++offset) {
    ASSERT_EQ(exe_[offset], 0) << offset;
  }
}

TEST_F(HelloExe, TextIsTheRawImageThenZeros) {
  // Needed before the comparison, which reads as many bytes from the EXE as the raw image has.
  ASSERT_GE(exe_.size() - kExeHeaderSize, bin_.size());
  EXPECT_TRUE(std::equal(bin_.begin(), bin_.end(), exe_.begin() + kExeHeaderSize));
  // The padding must be zero because any BSS that falls inside it is left out of the header's BSS
  // range.
  EXPECT_TRUE(std::all_of(exe_.begin() + kExeHeaderSize + static_cast<std::ptrdiff_t>(bin_.size()), exe_.end(),
                          [](std::uint8_t byte) { return byte == 0; }));
}

// Each parsed field is compared with the word at its own offset, so two swapped fields would show.
// Writing the parsed header again must then give the same bytes the file starts with.
TEST_F(HelloExe, HeaderReadsBackAsWritten) {
  std::string error;
  const std::optional<ExeHeader> header = read_exe_header(exe_, error);
  ASSERT_TRUE(header) << error;
  const ExeHeader expected{.pc = field(0x10),
                           .gp = field(0x14),
                           .text_address = field(0x18),
                           .text_size = field(0x1C),
                           .data_address = field(0x20),
                           .data_size = field(0x24),
                           .bss_address = field(0x28),
                           .bss_size = field(0x2C),
                           .stack_base = field(0x30),
                           .stack_offset = field(0x34)};
  EXPECT_EQ(*header, expected);

  const auto rewritten = write_exe_header(*header);
  EXPECT_TRUE(std::equal(rewritten.begin(), rewritten.end(), exe_.begin()));
}

}  // namespace
}  // namespace VarnlodeV4
