// The disc varnlode_guest_disc() builds from a guest program boots as the
// console would find it: SYSTEM.CNF names the executable, which reads back
// whole.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "cdrom/cdrom.h"

namespace {

TEST(GuestDisc, SystemCnfNamesTheExecutableOnTheDisc) {
  const DiscIdentity id = disc_inspect(VARNLODE_BOOT_DISC, "SXQZ-71604", 0, false, false, std::nullopt);
  EXPECT_EQ(id.error, "");
  EXPECT_EQ(id.mounted_via_cue, 1);
  EXPECT_EQ(id.volume_label, "BOOT");
  EXPECT_EQ(id.boot_serial, "SXQZ-71604");
  EXPECT_EQ(id.serial_matches, 1);

  std::ifstream in(VARNLODE_BOOT_EXE, std::ios::binary);
  const std::vector<uint8_t> exe{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_GT(exe.size(), 2048u);
  DiscImage disc;
  ASSERT_TRUE(disc.open(VARNLODE_BOOT_DISC));
  std::vector<uint8_t> read(exe.size() + 100);
  ASSERT_EQ(disc.read_file("SXQZ_716.04", read.data(), read.size()), exe.size());
  read.resize(exe.size());
  EXPECT_EQ(read, exe);
  EXPECT_EQ(std::string(read.begin(), read.begin() + 8), "PS-X EXE");
}

}  // namespace
