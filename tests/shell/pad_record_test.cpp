/*
 * Checks the two things done with a PadRecord: normalising, which settles its type and snaps
 * sticks near the centre, and applying, which writes it to a console port. The apply test reads
 * the result back through the sio_pad functions. Those ports are shared state, so it resets them
 * first.
 */
#include <gtest/gtest.h>

#include <vector>

#include "shell/pad_record.h"

namespace {

using Axes = std::vector<uint8_t>;

struct NormalizeCase {
  const char* what;
  PadRecord in;
  uint8_t type;
  Axes axes;
};

TEST(PadRecordNormalize, TypesAndCentreSnapping) {
  // Values from 105 to 151 become 128, while 104 and 152 stay. Digital records lose their axes
  // altogether, and a twist record snaps only its first axis. The inputs have present at 0, so the
  // 1 expected below must come from the call.
  const NormalizeCase cases[] = {
      {"unknown type sent as digital, centred", {0x1234, {1, 2, 3, 4}, 7, 0}, 0, {0x80, 0x80, 0x80, 0x80}},
      {"digital centred", {0xFFFF, {0, 255, 10, 20}, 0, 0}, 0, {0x80, 0x80, 0x80, 0x80}},
      {"analog near the centre", {0xFFFF, {110, 150, 104, 152}, 1, 0}, 1, {128, 128, 104, 152}},
      {"analog window edges", {0xFFFF, {105, 151, 0, 255}, 1, 0}, 1, {128, 128, 0, 255}},
      {"wheel like analog", {0xFFFF, {120, 140, 30, 130}, 2, 0}, 2, {128, 128, 30, 128}},
      {"twist snaps only its twist", {0xFFFF, {110, 110, 150, 140}, 3, 0}, 3, {128, 110, 150, 140}},
  };
  for (const NormalizeCase& c : cases) {
    PadRecord record = c.in;
    shell_pad_record_normalize(record);
    EXPECT_EQ(record.present, 1) << c.what;
    EXPECT_EQ(record.type, c.type) << c.what;
    EXPECT_EQ(Axes(record.axis, record.axis + 4), c.axes) << c.what;
    EXPECT_EQ(record.buttons, c.in.buttons) << c.what;
  }
}

TEST(PadRecordApply, WritesTheConsolePort) {
  shell_netplay_reset_pads();
  const PadRecord analog{0xBFFF, {0x10, 0x20, 0x30, 0x40}, 1, 1};
  shell_pad_record_apply(1, &analog);
  EXPECT_EQ(sio_pad_buttons(1), 0xBFFF);
  uint8_t sticks[4];
  sio_pad_sticks(1, sticks);
  EXPECT_EQ(Axes(sticks, sticks + 4), (Axes{0x10, 0x20, 0x30, 0x40}));

  // The first axis becomes the first stick value and the other three are centred; axes 2, 3 and 1
  // go, in that order, to the extra analog values.
  const PadRecord twist{0x7FFF, {0x20, 0x40, 0x60, 0x90}, 3, 1};
  shell_pad_record_apply(0, &twist);
  sio_pad_sticks(0, sticks);
  EXPECT_EQ(Axes(sticks, sticks + 4), (Axes{0x20, 0x80, 0x80, 0x80}));
  uint8_t extra[3];
  sio_pad_extra_analog(0, extra);
  EXPECT_EQ(Axes(extra, extra + 3), (Axes{0x60, 0x90, 0x40}));

  // Other ports and no record change nothing.
  const PadRecord other{0x0000, {0, 0, 0, 0}, 0, 1};
  // Only ports 0 and 1 exist here. The record's buttons are all 0, so a stray write would show in
  // the checks below.
  shell_pad_record_apply(2, &other);
  shell_pad_record_apply(-1, &other);
  shell_pad_record_apply(1, nullptr);
  EXPECT_EQ(sio_pad_buttons(1), 0xBFFF);
  EXPECT_EQ(sio_pad_buttons(0), 0x7FFF);
}

}  // namespace
