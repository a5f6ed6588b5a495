// keybinds.ini on real files: the file written when missing, rows, sections
// and over-long lines read back, a file that cannot be read left alone, and
// the held tests over key-state arrays.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "input/keybinds.h"
#include "tests/platform/scratch.h"

namespace {

namespace fs = std::filesystem;

// Compared byte for byte with the file the program writes, so a change to the header there has to
// be repeated here.
const char* const kHeader =
    "# Varnlode Keyboard Keybinds (keyboard -> DualShock).\n"
    "# Edit values and restart, or rebind live in the launcher's Controls page.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.\n"
    "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),\n"
    "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.\n"
    "# Each input accepts an optional SECOND binding after a comma - both\n"
    "# assert the input:  cross = X, Mouse1\n"
    "#\n"
    "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,\n"
    "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right\n"
    "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).\n"
    "#\n"
    "# Every player slot defaults to the same keyboard map. Rebind per slot\n"
    "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").\n"
    "\n";

// The order of these lines is the row numbering used throughout the tests: up is 0, cross 4,
// circle 5, ls_up 16 and rs_right 23. Names are padded to ten columns, and the closing blank line
// separates the sections.
const char* const kDefaultRows =
    "up        = Up\n"
    "down      = Down\n"
    "left      = Left\n"
    "right     = Right\n"
    "cross     = X\n"
    "circle    = S\n"
    "square    = Z\n"
    "triangle  = A\n"
    "l1        = Q\n"
    "r1        = W\n"
    "l2        = E\n"
    "r2        = R\n"
    "l3        = T\n"
    "r3        = Y\n"
    "start     = Return\n"
    "select    = Right Shift\n"
    "ls_up     = Up\n"
    "ls_down   = Down\n"
    "ls_left   = Left\n"
    "ls_right  = Right\n"
    "rs_up     = None\n"
    "rs_down   = None\n"
    "rs_left   = None\n"
    "rs_right  = None\n"
    "\n";

constexpr int kCross = 4;
constexpr int kCircle = 5;
// SDL's scancode for X, the default key of cross.
constexpr int32_t kKeyX = 27;

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Keeps a scratch folder holding a stand-alone program file, beside which keybinds.ini is looked
// for. Bindings live in a table outside the fixture, so SetUp has to reset them for every test.
class Keybinds : public testing::Test {
 protected:
  void SetUp() override {
    for (int player = 1; player <= kKeybindPlayers; ++player) input_keybind_defaults(player);
    std::ofstream(program_) << "program";
  }
  // Loads a keybinds.ini of the given text from the scratch folder.
  void load(const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is read.
    std::ofstream(file_, std::ios::binary) << text;
    input_load_keybinds(program_.c_str());
  }

  // Must stay declared ahead of the two paths, whose initialisers use it; members are initialised
  // in declaration order.
  ScratchDir dir_;
  fs::path program_ = dir_.path() / "varnlode";
  fs::path file_ = dir_.path() / "keybinds.ini";
};

TEST_F(Keybinds, MissingFileIsWrittenWithTheHeaderAndFiveSections) {
  input_load_keybinds(program_.c_str());
  std::string expected = kHeader;
  for (int player = 1; player <= kKeybindPlayers; ++player)
    expected += "[player" + std::to_string(player) + "]\n" + kDefaultRows;
  EXPECT_EQ(read_file(file_), expected);
  // The two names are the program file from SetUp and keybinds.ini.
  EXPECT_EQ(names_in(dir_.path()).size(), 2u) << "no temporary file is left beside it";
}

// The last part of a path is dropped when it names a file, and a trailing slash or backslash marks
// a folder. Neither "varnlode" nor "folder" has an extension: the first exists as a file, so its
// parent is used, while the second does not exist and is taken as a folder.
TEST_F(Keybinds, ProgramPathGivesTheFileBesideIt) {
  const struct {
    std::string program;
    std::string path;
  } cases[] = {
      {"", "keybinds.ini"},
      {"/opt/game/", "/opt/game/keybinds.ini"},
      {"/opt/game\\", "/opt/game\\keybinds.ini"},
      {"/opt/game/varnlode.bin", "/opt/game/keybinds.ini"},
      {"varnlode.bin", "keybinds.ini"},
      {program_.string(), (dir_.path() / "keybinds.ini").string()},
      {(dir_.path() / "folder").string(), (dir_.path() / "folder" / "keybinds.ini").string()},
  };
  for (const auto& c : cases) EXPECT_EQ(input_keybinds_path(c.program.c_str()), c.path) << c.program;
}

// Mouse codes run on from 513 for Mouse1, so Mouse3 is 515 and "mouse x2", an alias of Mouse5, is
// 517. An unknown name leaves its place unbound without shifting the other: "no such key, space"
// gives 0 and 44 and is written back as "None, Space".
TEST_F(Keybinds, RowValuesBindPrimaryAndSecondary) {
  const struct {
    const char* value;
    int32_t primary;
    int32_t secondary;
    const char* written;
  } cases[] = {
      {"Mouse1, X", 513, kKeyX, "cross     = Mouse1, X\n"},
      {"None, X", 0, kKeyX, "cross     = None, X\n"},
      {"  lmb ,  rmb  ", 513, 515, "cross     = Mouse1, Mouse3\n"},
      {"mouse x2", 517, 0, "cross     = Mouse5\n"},
      {"right shift", 229, 0, "cross     = Right Shift\n"},
      {"esc, lctrl", 41, 224, "cross     = Escape, Left Ctrl\n"},
      {"Mouse6", 0, 0, "cross     = None\n"},
      {"no such key, space", 0, 44, "cross     = None, Space\n"},
  };
  for (const auto& c : cases) {
    // Called by hand because all cases run inside one test; each must start from the defaults and
    // not from the bindings of the case before.
    SetUp();
    load(std::string("[player1]\ncross = ") + c.value + "\n");
    EXPECT_EQ(input_keybind_primary(1, kCross), c.primary) << c.value;
    EXPECT_EQ(input_keybind_secondary(1, kCross), c.secondary) << c.value;
    // Takes no path: it saves to the file that was last loaded.
    input_save_keybinds();
    EXPECT_NE(read_file(file_).find(c.written), std::string::npos) << c.value;
  }
}

TEST_F(Keybinds, SectionsSelectPlayersOneToFive) {
  // Neither player6 nor Player1 with a capital selects a player, so their cross lines change
  // nothing, while "player 3" with a space does. Row names may be in any letter case. The [other]
  // header ends player 3's section, or circle would finish as Mouse5.
  load(
      "[player6]\ncross = Mouse1\n"
      "[Player1]\ncross = Mouse2\n"
      "[player 3]\n  CIRCLE  =  Mouse3  \n; circle = Mouse4\n# circle = Mouse4\nunknown = X\n"
      "[other]\ncircle = Mouse5\n");
  for (int player = 1; player <= kKeybindPlayers; ++player) {
    EXPECT_EQ(input_keybind_primary(player, kCross), kKeyX) << player;
    // 515 is Mouse3 and 22 is SDL's scancode for S, the default for circle.
    EXPECT_EQ(input_keybind_primary(player, kCircle), player == 3 ? 515 : 22) << player;
  }
}

TEST_F(Keybinds, PlayerWithoutAnyPrimaryGetsTheDefaultsAndKeepsSecondaries) {
  std::string text = "[player2]\n";
  for (int row = 0; row < kKeybindRows; ++row) text += std::string(input_keybind_row_key(row)) + " = None\n";
  // A second line for the same row replaces the first. Its primary is still None, so player 2 ends
  // with no primary at all, and that brings the defaults back.
  text += "cross = None, Mouse2\n";
  load(text);
  EXPECT_EQ(input_keybind_primary(2, kCross), kKeyX);
  EXPECT_EQ(input_keybind_primary(2, 0), 82);
  // 514 is Mouse2: filling in the default primaries leaves the secondary from the file in place.
  EXPECT_EQ(input_keybind_secondary(2, kCross), 514);
}

// A line too long for the reader is skipped to its end: its tail is not
// read as a binding of its own.
TEST_F(Keybinds, OverLongLineIsSkippedWhole) {
  // The first tail would bind cross to Mouse3 and the second long line would bind it to Mouse4.
  // The short line between them must still be read, which shows that skipping stops at the line
  // end.
  load("[player1]\n# " + std::string(300, 'x') + "cross = Mouse3\ncircle = Mouse2\ncross = " + std::string(300, ' ') +
       "Mouse4\n");
  EXPECT_EQ(input_keybind_primary(1, kCross), kKeyX);
  EXPECT_EQ(input_keybind_primary(1, kCircle), 514);
}

// A file that exists but cannot be read keeps the player's bindings on disk
// and in memory: a link that leads nowhere, and (for a user that permissions
// stop) a file nobody may read.
TEST_F(Keybinds, UnreadableFileIsLeftAlone) {
  // The link points at its own name, so following it never reaches a file and opening fails,
  // although the entry exists.
  fs::create_symlink("keybinds.ini", file_);
  // 516 is Mouse4, which is not the default, so a reset to defaults would show up as well as a
  // read.
  input_keybind_set_primary(1, kCross, 516);
  input_load_keybinds(program_.c_str());
  EXPECT_EQ(input_keybind_primary(1, kCross), 516);
  EXPECT_TRUE(fs::is_symlink(file_));
  // Root can read a file whatever its permissions, so the second half would prove nothing.
  if (geteuid() == 0) return;
  // The link has to go first, or the new file would be opened through it.
  fs::remove(file_);
  std::ofstream(file_) << "[player1]\ncross = Mouse1\n";
  fs::permissions(file_, fs::perms::none);
  input_load_keybinds(program_.c_str());
  EXPECT_EQ(input_keybind_primary(1, kCross), 516);
  // Read permission comes back just so that the test can compare the contents.
  fs::permissions(file_, fs::perms::owner_read);
  EXPECT_EQ(read_file(file_), "[player1]\ncross = Mouse1\n");
}

TEST_F(Keybinds, SettersTakeTheCodeOffEveryOtherRow) {
  // 82 is the Up arrow, which the defaults give to both up and ls_up. Setting it on circle takes
  // it off both rows, even though it goes in as a secondary.
  input_keybind_set_secondary(1, kCircle, 82);
  EXPECT_EQ(input_keybind_primary(1, 0), 0) << "up loses the arrow";
  EXPECT_EQ(input_keybind_primary(1, 16), 0) << "ls_up loses the arrow";
  input_keybind_set_primary(1, kCross, 82);
  EXPECT_EQ(input_keybind_secondary(1, kCircle), 0);
  EXPECT_EQ(input_keybind_primary(1, kCross), 82);
  EXPECT_EQ(input_keybind_primary(2, 0), 82) << "other players keep theirs";
  // Player 6 and row 24 are one past the last valid values; both calls are ignored, and reading
  // row 24 gives 0.
  input_keybind_set_primary(6, kCross, 1);
  input_keybind_set_primary(1, 24, 1);
  EXPECT_EQ(input_keybind_primary(1, 24), 0);
}

TEST_F(Keybinds, HeldArrowsDriveTheDpadAndTheLeftStick) {
  bool keys[kKeyboardStateSize] = {};
  keys[82] = true;   // Up
  keys[79] = true;   // Right
  keys[kKeyX] = true;
  // Pad bits are active low: a pressed button clears its bit. Up, right and cross clear 0x0010,
  // 0x0020 and 0x4000, which leaves 0xBFCF.
  EXPECT_EQ(input_keybind_pad_buttons(keys, 1), 0xFFFF & ~(0x0010 | 0x0020 | 0x4000));
  EXPECT_TRUE(input_keybind_dpad_held(keys, 1));
  // 0x80 is the centre. Right pushes the first axis to 255 and up pulls the second to 0; the right
  // stick has no default keys, so its pair keeps the values passed in.
  uint8_t axes[4] = {0x80, 0x80, 0x80, 0x80};
  input_keybind_stick_axes(keys, 1, axes);
  EXPECT_EQ(axes[0], 255);
  EXPECT_EQ(axes[1], 0);
  EXPECT_EQ(axes[2], 0x80);
  EXPECT_EQ(axes[3], 0x80);
  // -1 means there is no keyboard or no such player, and differs from 0xFFFF, which means nothing
  // is pressed.
  EXPECT_EQ(input_keybind_pad_buttons(nullptr, 1), -1);
  EXPECT_EQ(input_keybind_pad_buttons(keys, 6), -1);
}

TEST_F(Keybinds, LatchedKeyCountsOnlyAfterItWasSeenReleased) {
  bool keys[kKeyboardStateSize] = {};
  keys[kKeyX] = true;
  // The key is already down here, and this press must not count until it has been let go.
  input_key_latch(1, kKeyX);
  EXPECT_FALSE(input_keybind_held(keys, 1, kCross));
  EXPECT_TRUE(input_key_latched(1, kKeyX)) << "still down: still latched";
  bool unlatched[kKeyboardStateSize];
  input_keyboard_state_unlatched(keys, unlatched);
  EXPECT_FALSE(unlatched[kKeyX]);
  keys[kKeyX] = false;
  // This call does more than return false: it sees the key up and drops the latch.
  // input_key_latched is given no key states, so it could not notice the release itself.
  EXPECT_FALSE(input_keybind_held(keys, 1, kCross));
  EXPECT_FALSE(input_key_latched(1, kKeyX));
  keys[kKeyX] = true;
  EXPECT_TRUE(input_keybind_held(keys, 1, kCross));
  input_keyboard_state_unlatched(nullptr, unlatched);
  EXPECT_FALSE(unlatched[0] || unlatched[kKeyX]);
}

}  // namespace
