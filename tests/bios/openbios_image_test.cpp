// The installed image: 512 KiB, identified as the built-in backend by its
// CRC-32 and size, with the layout the built-in module was translated with;
// a damaged or cut copy is not identified (start-up then reports "Bundled
// BIOS Missing").
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "bios/layout.h"
#include "core/core.h"
#include "recompiled/recompiled.h"
#include "tests/core/machine_fixture.h"

namespace {

std::vector<char> image_bytes() {
  std::ifstream in(VARNLODE_OPENBIOS_IMAGE, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const BiosBackend* identify(const std::string& path) {
  uint32_t crc = 0, size = 0;
  if (!psx_bios_file_crc(path.c_str(), &crc, &size)) return nullptr;
  return psx_bios_backend_find_image(crc, size);
}

// The built-in backends are registered at start-up.
class OpenBiosImage : public testing::Test {
 protected:
  void SetUp() override { recompiled_install_hooks(); }
};

TEST_F(OpenBiosImage, IsTheBuiltInBackendsImage) {
  EXPECT_EQ(image_bytes().size(), 524288u);
  const BiosBackend* builtin = psx_bios_backend_first_bundled();
  ASSERT_NE(builtin, nullptr);
  EXPECT_EQ(psx_bios_backend_find("OPENBIOS"), builtin);
  EXPECT_EQ(identify(VARNLODE_OPENBIOS_IMAGE), builtin);
  const BiosImageInfo& image = *builtin->image;
  EXPECT_EQ(image.bundled, 1u);
  EXPECT_EQ(image.size, 524288u);
  EXPECT_EQ(image.kbless_ram_lo, uint32_t(KERNEL_TEXT));
  EXPECT_EQ(image.kbless_ram_hi, uint32_t(KERNEL_POINTERS + KERNEL_POINTER_BYTES));
  EXPECT_EQ(image.kbless_rom_off, uint32_t(ROM_KERNEL_COPY - ROM_BASE));
  EXPECT_EQ(image.shell_entry_phys, uint32_t(SHELL_ENTRY & 0x1FFFFFFF));
  EXPECT_EQ(image.deliver_event_ret, uint32_t(EVENT_HANDLER_RETURN));
  EXPECT_EQ(std::string(image.sha256).size(), 64u);
  EXPECT_GT(builtin->kernel_map_count, 0u);
  ASSERT_EQ(builtin->patch_range_count, 1u);
  EXPECT_EQ(builtin->patch_ranges[0].start, uint32_t(EXCEPTION_HANDLER + 0x70));
}

TEST_F(OpenBiosImage, ADamagedOrCutCopyIsNotIdentified) {
  const std::vector<char> bytes = image_bytes();
  ASSERT_EQ(bytes.size(), 524288u);
  struct Case {
    const char* name;
    size_t flip;  // byte to change, or the size to cut to
    bool cut;
  };
  const Case cases[] = {
      {"reset", 0x10, false},
      {"kernel", ROM_KERNEL_COPY - ROM_BASE + 0x100, false},
      {"padding", 0x7F000, false},
      {"cut", 524284, true},
  };
  for (const Case& c : cases) {
    std::vector<char> copy = bytes;
    if (c.cut) {
      copy.resize(c.flip);
    } else {
      copy[c.flip] ^= 0x01;
    }
    const std::string path = testing::TempDir() + std::to_string(getpid()) + "_openbios_" + c.name + ".bin";
    std::ofstream(path, std::ios::binary).write(copy.data(), std::streamsize(copy.size()));
    EXPECT_EQ(identify(path), nullptr) << c.name;
  }
  EXPECT_EQ(identify(testing::TempDir() + "no_such_openbios.bin"), nullptr);
}

}  // namespace
