// The disc list, the lid and its notification, without an image that opens.
#include <string>

#include "controller_fixture.h"

namespace cdrom_test {
namespace {

// Exercises disc list and lid with paths that do not open, so it needs no image reader. Opening
// the lid raises INT5, or holds it back while another interrupt is pending, and the lid closes
// kLidOpen cycles after it opened: 150 sectors at single speed, or two seconds. Disc numbers start
// at 1, and 0 stands for no current disc.
constexpr uint64_t kLidOpen = 67737600;

using CdromLid = ControllerTest;

TEST_F(CdromLid, ReinsertNotifiesInt5AndClosesTwoSecondsLater) {
  const uint64_t opened = now();
  cdrom_reinsert_disc();
  EXPECT_EQ(flags(), 5);
  expect_line_at(opened + kDelivery);
  EXPECT_EQ(response(), (Bytes{0x11, 0x08}));
  acknowledge();
  EXPECT_EQ(first_response(0x01), Bytes{0x11}) << "open: no latch clear while the lid is open";
  advance_to(opened + kLidOpen);
  EXPECT_EQ(first_response(0x01), Bytes{0x10}) << "closed without a disc";
  EXPECT_EQ(cdrom_disc_present(), 0);
}

TEST_F(CdromLid, TheNotificationWaitsForTheGuestsAcknowledge) {
  command(0x01);
  const uint64_t opened = now();
  cdrom_reinsert_disc();
  advance(3 * kDelivery);
  EXPECT_EQ(flags(), 3);
  acknowledge();
  EXPECT_EQ(flags(), 5);
  // The status byte of the first command was not read, yet only the notification's two bytes are
  // here: its response replaces the old one.
  EXPECT_EQ(response(), (Bytes{0x11, 0x08}));
  acknowledge();
  // The status is fixed when the command is issued, one cycle before the lid closes. The wait for
  // delivery then carries time past the closing, so the next advance_to() has nothing left to do.
  advance_to(opened + kLidOpen - 1);
  EXPECT_EQ(first_response(0x01)[0] & 0x01, 0x01) << "still open";
  advance_to(opened + kLidOpen);
  EXPECT_EQ(first_response(0x01), Bytes{0x10});
}

TEST_F(CdromLid, DiscListKeepsEightShortPaths) {
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) names.push_back("disc" + std::to_string(i) + ".cue");
  // Replaced before the pointers are gathered below, since a later assignment could leave one
  // dangling.
  names[1] = std::string(1500, 'x');
  std::vector<const char*> paths;
  for (const std::string& n : names) paths.push_back(n.c_str());
  paths[2] = nullptr;
  EXPECT_EQ(cdrom_set_disc_list(paths.data(), 10, 2), 0);
  EXPECT_EQ(cdrom_disc_count(), 6) << "the first eight entries, less the long and the null one";
  EXPECT_STREQ(cdrom_disc_path(1), "disc0.cue");
  EXPECT_STREQ(cdrom_disc_path(2), "disc3.cue");
  EXPECT_STREQ(cdrom_disc_path(6), "disc7.cue");
  EXPECT_EQ(cdrom_current_disc(), 2);
  for (int n : {0, 7, -1}) EXPECT_EQ(cdrom_disc_path(n), nullptr) << n;
  // A null array empties the list and returns 1, unlike the count of zero below, which returns 0.
  EXPECT_EQ(cdrom_set_disc_list(nullptr, 3, 1), 1);
  EXPECT_EQ(cdrom_disc_count(), 0);
  EXPECT_EQ(cdrom_set_disc_list(paths.data(), 0, 1), 0);
}

TEST_F(CdromLid, SelectingADiscOutsideTheListChangesNothing) {
  const char* paths[] = {"a.cue", "b.cue"};
  cdrom_set_disc_list(paths, 2, 1);
  EXPECT_EQ(cdrom_select_disc(3), 0);
  EXPECT_EQ(cdrom_select_disc(0), 0);
  EXPECT_EQ(flags(), 0) << "the lid stayed shut";
  EXPECT_EQ(cdrom_current_disc(), 1);
}

TEST_F(CdromLid, ASwapToAnImageThatDoesNotOpenLeavesTheDriveEmpty) {
  const char* paths[] = {"missing-a.cue", "missing-b.cue"};
  cdrom_set_disc_list(paths, 2, 1);
  // The result is 0 as for a number outside the list, but here the lid has opened and the old disc
  // is gone.
  EXPECT_EQ(cdrom_select_disc(2), 0);
  EXPECT_EQ(cdrom_current_disc(), 0);
  EXPECT_EQ(flags(), 5) << "the lid opened";
}

}  // namespace
}  // namespace cdrom_test
