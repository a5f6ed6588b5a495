// input.ini: the sections and keys it understands, the source syntax, and the
// file written when none is there.
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/support/virtual_gamepads.h"

namespace {

// The lookup works on a copy, so the caller's profile stays untouched, and the list is returned by
// value because the entry found lives in that copy. The name must be one of the profile's inputs,
// as the result is used without a null test.
std::vector<InputSource> sources_of(const InputMappingProfile& profile, const char* name) {
  InputMappingProfile copy = profile;
  return input_profile_find(copy, name)->sources;
}

// Feeds the reader from memory, so these tests need no input.ini on disk.
void read_text(const std::string& text) {
  std::istringstream in(text);
  input_mapping_read(in);
}

// Shorthand for expected sources. The numbers are SDL's: button 0 is the south one, and axes 0 and
// 1 are the left stick's x and y.
constexpr InputSource button(uint32_t b) { return {kSourceButton, b}; }
constexpr InputSource plus(uint32_t a) { return {kSourceAxisPositive, a}; }
constexpr InputSource minus(uint32_t a) { return {kSourceAxisNegative, a}; }

using InputMapping = GamepadTest;

// A trigger without a sign means its positive half, while a stick axis without one is dropped
// because either half could be meant. Up is SDL's negative y, so "lsup" is minus(1). The
// typographic minus after "leftx" is not taken as a sign, so that token names nothing.
TEST_F(InputMapping, SourceTokens) {
  const struct {
    const char* text;
    std::vector<InputSource> sources;
  } cases[] = {
      {"a, x", {button(0), button(2)}},
      {"none", {}},
      {"", {}},
      {" disabled ,", {}},
      {"lefty", {}},  // a stick axis without a sign names nothing
      {"lefty-, dpup", {minus(1), button(11)}},
      {"lefttrigger-", {minus(4)}},
      {"lefttrigger, rt", {plus(4), plus(5)}},
      {"A, Start+", {button(0), button(6)}},  // case-insensitive; a sign on a button is ignored
      {"leftx\xE2\x88\x92", {}},             // only ASCII signs count
      {"lsup, rsright, lb, view", {minus(1), plus(2), button(9), button(4)}},
      {"misc1", {button(SDL_GAMEPAD_BUTTON_MISC1)}},  // SDL's own button names
      {"+, -", {}},
      {"nonsense, b", {button(1)}},
  };
  // Lists are compared in order, so sources must stay in the order they were written.
  for (const auto& c : cases) EXPECT_EQ(input_parse_sources(c.text), c.sources) << c.text;
}

TEST_F(InputMapping, SectionsKeysAndValues) {
  // The semicolon after "A, x" starts a comment within the line. An equals sign with no usable
  // source after it clears the input, as ls_up and circle show, whereas a line without one leaves
  // the built-in source.
  read_text(
      "[Mapping]\n"
      "Cross = A, x ; either button\n"
      "ls_up = lefty\n"
      "circle =\n"
      "square\n"
      "unknown = b\n"
      "[controller]\n"
      "deadzone = 99999\n"
      "[elsewhere]\n"
      "triangle = b\n");
  const InputMappingProfile& profile = input_default_profile();
  EXPECT_EQ(sources_of(profile, "cross"), (std::vector<InputSource>{button(0), button(2)}));
  EXPECT_TRUE(sources_of(profile, "ls_up").empty());
  EXPECT_TRUE(sources_of(profile, "circle").empty());
  EXPECT_EQ(sources_of(profile, "square"), std::vector<InputSource>{button(2)}) << "a line without = is skipped";
  EXPECT_EQ(sources_of(profile, "triangle"), std::vector<InputSource>{button(3)}) << "unknown sections are ignored";
  // 99999 is brought down to the top of SDL's axis range; below, -5 is raised to 0.
  EXPECT_EQ(input_global_deadzone(), 32767);
  // This text has no mapping section at all, so anything left over from the first read would show
  // in the check of cross.
  read_text("[controller]\ndeadzone = -5\n");
  EXPECT_EQ(input_global_deadzone(), 0);
  EXPECT_EQ(sources_of(input_default_profile(), "cross"), std::vector<InputSource>{button(0)})
      << "each read starts from the built-in mapping";
}

// Switching the controller off shows up as empty source lists, not as a separate flag. Words that
// are not understood leave the setting as it was, which is on at the start of a read.
TEST_F(InputMapping, EnabledSwitch) {
  const struct {
    const char* value;
    bool sources_kept;
  } cases[] = {{"off", false}, {"FALSE", false}, {"0", false}, {"yes", true}, {"maybe", true}, {"on", true}};
  for (const auto& c : cases) {
    read_text(std::string("[controller]\nenabled = ") + c.value + "\n[mapping.00ff]\ncross = b\n");
    EXPECT_EQ(sources_of(input_default_profile(), "up").empty(), !c.sources_kept) << c.value;
    const InputMappingProfile* device = input_find_device_profile("00ff");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(sources_of(*device, "cross").empty(), !c.sources_kept) << c.value << ": device sections too";
  }
  // Here the unknown word follows "off", so keeping the previous value means staying off, unlike
  // "maybe" in the table.
  read_text("[controller]\nenabled = off\nenabled = maybe\n");
  EXPECT_TRUE(sources_of(input_default_profile(), "up").empty()) << "an unknown word keeps the previous value";
}

// A device section keyed by the gamepad's GUID applies to that gamepad only:
// its cross comes from the east button, the default's from the south one.
TEST_F(InputMapping, DeviceSectionFollowsTheGamepadsGuid) {
  VirtualGamepad& pad = attach("Virtual Pad");
  std::string guid = pad.guid();
  // The GUID and the section name are both put in upper case to show that neither is
  // case-sensitive. The cast is needed because toupper is undefined for negative char values.
  for (char& c : guid) c = char(std::toupper(static_cast<unsigned char>(c)));
  // The square line has to come before the device section, which starts as a copy of the mapping
  // read up to that point.
  read_text("[mapping]\nsquare = y\n[MAPPING." + guid + "]\ncross = b\n");
  gamepad_player(0);
  const PlayerInputDevice& device = input_player_device(0);
  ASSERT_NE(device.gamepad, nullptr);
  EXPECT_EQ(std::string(device.saved_guid), pad.guid());
  const InputMappingProfile& profile = input_device_profile(device);
  EXPECT_NE(&profile, &input_default_profile());
  EXPECT_EQ(sources_of(profile, "square"), std::vector<InputSource>{button(3)}) << "copied from [mapping] so far";
  pad.button(SDL_GAMEPAD_BUTTON_EAST, true);
  // East clears two bits in the device profile: cross through its own section, and circle through
  // the line copied from the defaults. That gives 0x9FFF, against 0xDFFF for the default profile,
  // where east is circle alone.
  EXPECT_EQ(input_gamepad_buttons(profile, device.gamepad, true, 0, 0), 0xFFFF & ~0x4000 & ~0x2000);
  EXPECT_EQ(input_gamepad_buttons(input_default_profile(), device.gamepad, true, 0, 0), 0xFFFF & ~0x2000);
}

TEST_F(InputMapping, MissingFileIsCreatedWithTheDefaultText) {
  const std::filesystem::path dir = ::testing::TempDir();
  // The temporary folder can outlast a run, and a file left in it would be read instead of
  // created.
  std::filesystem::remove(dir / "input.ini");
  int loads = 0;
  // The callback is a lambda without captures and cannot reach a local variable, so it counts
  // through this static pointer.
  static int* counter;
  counter = &loads;
  input_set_keyboard_source({[](const char*) { ++*counter; }, nullptr, nullptr, nullptr});
  input_load_mapping_file(dir, "varnlode");
  // Removes the callback before loads goes out of scope; a later call would otherwise write
  // through a dangling pointer.
  input_set_keyboard_source({});
  std::ifstream in(dir / "input.ini", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string expected =
      "; Varnlode input mapping. PSX buttons are active when any listed source is pressed.\n"
      "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
      "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
      "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
      "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.\n"
      "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
      "\n"
      "[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n"
      "\n"
      "[mapping]\n"
      "up = dpup\ndown = dpdown\nleft = dpleft\nright = dpright\n"
      "cross = a\ncircle = b\nsquare = x\ntriangle = y\n"
      "l1 = leftshoulder\nr1 = rightshoulder\nl2 = lefttrigger\nr2 = righttrigger\n"
      "l3 = leftstick\nr3 = rightstick\nstart = start\nselect = back\n"
      "ls_up = lefty-\nls_down = lefty+\nls_left = leftx-\nls_right = leftx+\n"
      "rs_up = righty-\nrs_down = righty+\nrs_left = rightx-\nrs_right = rightx+\n";
  // Comparing the full text fixes the comments and the order of the keys as well as the values.
  EXPECT_EQ(text, expected);
  EXPECT_EQ(loads, 1) << "the keyboard bindings load too";
  EXPECT_EQ(sources_of(input_default_profile(), "ls_right"), std::vector<InputSource>{plus(0)});

  // The file read back gives the built-in mapping again.
  input_mapping_read(*std::make_unique<std::istringstream>(expected));
  // Comparing with the built-in profile input by input catches a default that the written text and
  // the code state differently.
  const InputMappingProfile builtin = input_builtin_profile();
  for (int i = 0; i < kPadInputs; ++i)
    EXPECT_EQ(input_default_profile().entries[i].sources, builtin.entries[i].sources) << input_pad_input_name(i);
}

}  // namespace
