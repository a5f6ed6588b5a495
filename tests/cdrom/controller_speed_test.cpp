// Drive speed settings and warm-route tracking by Setloc targets.
#include <string>

#include "controller_fixture.h"

namespace cdrom_test {
namespace {

using CdromSpeed = ControllerTest;

// Returns the status text, so the tests can look for runs of neighbouring members. Such a run
// fixes their order as well as their values.
std::string route_status() {
  char text[512];
  cdrom_warm_route_status(text, sizeof text);
  return text;
}

// Setloc to an LBA as the guest writes it (BCD minute, second, frame).
void setloc(int32_t lba) {
  // Adds 6 for each ten, which moves the tens digit into the high nibble: 59 becomes 59 + 30 = 89,
  // or 0x59. Holds for values below 100.
  const auto bcd = [](uint32_t v) { return uint8_t(v + (v / 10) * 6); };
  // Disc time starts 150 frames before LBA 0. LBA 2000 becomes frame 2150, which is 00:28:50 at 75
  // frames a second and 4500 a minute.
  const uint32_t l = uint32_t(lba + 150);
  ControllerTest::first_response(0x02, {bcd(l / 4500), bcd((l % 4500) / 75), bcd(l % 75)});
}

bool has(const std::string& text, const std::string& member) { return text.find(member) != std::string::npos; }

TEST_F(CdromSpeed, InstantRateIsClampedToItsRange) {
  cdrom_set_instant_max_per_frame(5000);
  EXPECT_EQ(cdrom_instant_max_per_frame(), 4096);
  cdrom_set_instant_max_per_frame(0);
  EXPECT_EQ(cdrom_instant_max_per_frame(), 1);
}

TEST_F(CdromSpeed, PendingDivisorBecomesCurrentAtTheGameStart) {
  cdrom_set_pending_speed_divisor(4);
  EXPECT_EQ(cdrom_apply_pending_speed_divisor(), 4);
  // The reset stands between two applications, so the second one can get its 4 from the pending
  // setting alone.
  cdrom_init(nullptr);
  EXPECT_EQ(cdrom_apply_pending_speed_divisor(), 4) << "a reset keeps the pending divisor";
}

// Setloc 1000 arms the route, 2000 matches the first entry and activates it, and 3000 moves on to
// entry 2. The match count stays at 1 afterwards, so it counts the activation and not every entry
// reached.
TEST_F(CdromSpeed, WarmRouteArmsActivatesAdvancesAndEnds) {
  const int32_t lbas[] = {2000, 3000};
  cdrom_add_warm_route(1000, lbas, 2, 64);
  setloc(1000);
  EXPECT_TRUE(has(route_status(), "\"armed\":1,\"active\":0"));
  setloc(2000);
  std::string s = route_status();
  EXPECT_TRUE(has(s, "\"armed\":0,\"active\":1,\"routes\":1,\"active_route\":0,\"arm_lba\":1000,\"route_entries\":2,"
                     "\"next_entry\":1,\"rate\":64,\"matches\":1,\"mismatches\":0"))
      << s;
  setloc(3000);
  setloc(3000);
  EXPECT_TRUE(has(route_status(), "\"next_entry\":2")) << "a repeated Setloc changes nothing";
  // An LBA that is neither the next entry nor an arm LBA ends the route and counts one mismatch.
  setloc(4000);
  s = route_status();
  EXPECT_TRUE(has(s, "\"active\":0,\"routes\":1,\"active_route\":-1")) << s;
  EXPECT_TRUE(has(s, "\"matches\":1,\"mismatches\":1")) << s;
}

TEST_F(CdromSpeed, AnArmLbaWhileARouteRunsRearmsWithoutAMismatch) {
  const int32_t a[] = {2000}, b[] = {7000};
  cdrom_add_warm_route(1000, a, 1, 8);
  cdrom_add_warm_route(5000, b, 1, 8);
  setloc(1000);
  setloc(2000);
  // 5000 is not in the running route but arms the other one, and arming takes precedence over
  // counting a mismatch.
  setloc(5000);
  const std::string s = route_status();
  EXPECT_TRUE(has(s, "\"armed\":1,\"active\":0")) << s;
  EXPECT_TRUE(has(s, "\"mismatches\":0")) << s;
}

// Tries a negative arm LBA, a missing list, an empty list and a count of 65. The text must then
// look as it does with no route at all, with -1 for the arm LBA.
TEST_F(CdromSpeed, BadRoutesAreNotAdded) {
  const int32_t lbas[] = {1};
  cdrom_add_warm_route(-1, lbas, 1, 1);
  cdrom_add_warm_route(0, nullptr, 1, 1);
  cdrom_add_warm_route(0, lbas, 0, 1);
  cdrom_add_warm_route(0, lbas, 65, 1);
  EXPECT_TRUE(has(route_status(), "\"configured\":0,\"enabled\":0,\"armed\":0,\"active\":0,\"routes\":0"));
  EXPECT_TRUE(has(route_status(), "\"arm_lba\":-1,\"route_entries\":0,\"next_entry\":0,\"rate\":0"));
}

}  // namespace
}  // namespace cdrom_test
