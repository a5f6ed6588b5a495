// The save-state menu's picture over real slot files, its font, the loop's
// keys and the slot action, with save states' real slot code and menu state.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/hooks/netplay.h"
#include "diag/osd_messages.h"
#include "input/input.h"
#include "menus/hooks/shell.h"
#include "menus/menus.h"
#include "platform/platform.h"
#include "savestate/menu_state.h"
#include "savestate/requests.h"
#include "shell/savestate_menu_loop.h"
#include "shell/subsystem_hooks.h"
#include "tests/shell/menu_slots.h"

namespace {

// Checks the save-state menu from slot files to pixels, and from keys to requests. MenuSlots
// writes states and thumbnails into a scratch folder, render opens the menu on a slot and copies
// its picture, and shows_text and single pixels are checked at fixed coordinates. The same global
// menu state is then driven by key events and by menu_savestate_slot_action, whose messages and
// input hold are read through OsdLog and HoldCount. That state outlives a test, so the fixtures
// set it up before each one.
constexpr uint32_t kGold = 0xFFFFD24D;
constexpr int64_t kDecember = 1797000000;  // 2026-12-11 14:40 UTC
constexpr int64_t kNovember = 1700000000;  // 2023-11-14 22:13 UTC

struct Image {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kMenuImageWidth) * kMenuImageHeight, 0);
  MenuCanvas canvas() { return {pixels.data(), kMenuImageWidth, kMenuImageHeight}; }
  uint32_t at(int x, int y) const { return pixels[size_t(y) * kMenuImageWidth + x]; }
};

// The menu's picture for the selected slot, as menu_savestate_render draws it.
Image render(int slot) {
  // Opening comes first, because a closed menu gives no picture. Calling this again for the same
  // slot does not count as a change, which RedrawsOnlyWhenInvalidated depends on.
  savestate_menu_set_open(1, slot);
  const uint32_t* pixels = nullptr;
  int w = 0, h = 0;
  EXPECT_TRUE(menu_savestate_render(&pixels, &w, &h));
  EXPECT_EQ(w, kMenuImageWidth);
  EXPECT_EQ(h, kMenuImageHeight);
  Image image;
  image.pixels.assign(pixels, pixels + size_t(w) * h);
  return image;
}

// Whether exactly the pixels of the text drawn alone have its colour there.
bool shows_text(const Image& image, int x, int y, const char* text, uint32_t colour) {
  Image alone;
  // Each character takes 8 x 8 pixels at scale 1, so "01-03 / 12" covers 80 x 8. A stray pixel of
  // the colour inside that area fails just as a missing one does; other colours count as
  // background.
  const int width = int(std::string(text).size()) * 8;
  menu_draw_text(alone.canvas(), x, y, text, colour, 1);
  for (int j = y; j < y + 8; ++j)
    for (int i = x; i < x + width; ++i)
      if ((alone.at(i, j) == colour) != (image.at(i, j) == colour)) return false;
  return true;
}

class SaveStateMenu : public testing::Test {
 protected:
  void SetUp() override {
    shell_install_subsystem_hooks();
    menu_savestate_set_key_label("");
  }
  // Tests end with the menu open or save states disabled; both settings are global and would reach
  // the next test.
  void TearDown() override {
    savestate_menu_set_open(0, 0);
    savestate_set_disabled(0);
  }
  // Built before SetUp runs, so the save-state code already points at this test's scratch folder
  // when the menu first draws.
  MenuSlots slots_;
};

TEST(MenuFont, GlyphsCaseAndUnknownCharacters) {
  // One byte per row from the top, bit 0 leftmost: the first row of 'A', 0x0C, sets bits 2 and 3,
  // the pixels at x 2 and 3.
  const uint8_t a[8] = {0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x00};
  const uint8_t zero[8] = {0x3E, 0x63, 0x73, 0x7B, 0x6F, 0x67, 0x3E, 0x00};
  for (int row = 0; row < 8; ++row) {
    EXPECT_EQ(kMenuFont['A' - kMenuFontFirst][row], a[row]);
    EXPECT_EQ(kMenuFont['0' - kMenuFontFirst][row], zero[row]);
  }
  // Lower case draws as upper case, and characters without a glyph draw as '?'. 0xC3 also covers a
  // byte that is negative where char is signed, which must not index before the table.
  const struct {
    const char* text;
    const char* same_as;
  } cases[] = {{"a", "A"}, {"slot z", "SLOT Z"}, {"~", "?"}, {"[", "?"}, {"\x7f", "?"}, {"\xC3", "?"}};
  for (const auto& c : cases) {
    Image drawn, expected;
    menu_draw_text(drawn.canvas(), 3, 5, c.text, 0xFFFFFFFF, 2);
    menu_draw_text(expected.canvas(), 3, 5, c.same_as, 0xFFFFFFFF, 2);
    EXPECT_EQ(drawn.pixels, expected.pixels) << c.text;
  }
  // Bit 0 is the leftmost pixel; scale 2 paints 2 x 2 blocks; the edge clips.
  Image scaled;
  // Each glyph is 16 pixels wide at scale 2, so 'A' starts at 622 and 'B' at 638, where two
  // columns still fit. The lit bit 2 of 'A' starts at 622 + 4, while 622 + 3 belongs to bit 1,
  // which is clear.
  menu_draw_text(scaled.canvas(), 622, 0, "AB", 0xFF00FF00, 2);
  EXPECT_EQ(scaled.at(622 + 2 * 2, 0), 0xFF00FF00u);
  EXPECT_EQ(scaled.at(622 + 2 * 2 + 1, 1), 0xFF00FF00u);
  EXPECT_EQ(scaled.at(622 + 3, 0), 0u);
  EXPECT_EQ(scaled.at(639, 0), 0xFF00FF00u);  // 'B' from x 638 is cut at the right edge
}

TEST_F(SaveStateMenu, FirstSlotSelectedShowsSlotsOneToThree) {
  slots_.write(0, kDecember);
  slots_.write(2, kNovember, false);
  const Image image = render(0);
  EXPECT_TRUE(shows_text(image, 24, 42, "01-03 / 12", 0xFF7F8796));
  EXPECT_TRUE(shows_text(image, 432, 18, "F7 MENU", 0xFFB8BDC8));
  // Row 0 is slot 1, highlighted, with its thumbnail and date.
  EXPECT_EQ(image.at(28, 58), kGold);
  EXPECT_EQ(image.at(30, 60), 0xFF2B2830u);
  EXPECT_TRUE(shows_text(image, 46, 58 + 18, "SLOT 01", kGold));
  EXPECT_TRUE(shows_text(image, 306, 58 + 42, "2026-12-11 14:40", 0xFFFFFFFF));
  EXPECT_TRUE(shows_text(image, 524, 58 + 82, "SELECT", kGold));
  // The 128 x 96 thumbnail is stretched to 136 x 102, each position rounded down to a source
  // pixel: i 135 reads x 135 * 128 / 136 = 127 and j 101 reads y 95. The stored alpha is 0, so the
  // picture has to put in 0xFF itself.
  for (const auto& [i, j] : {std::pair{0, 0}, {135, 101}, {68, 51}, {17, 90}})
    EXPECT_EQ(image.at(146 + i, 61 + j), 0xFF000000u | MenuSlots::pattern(0, i * 128 / 136, j * 96 / 102));
  // Row 1: slot 2 with no files; row 2: slot 3 with a state but no thumbnail.
  EXPECT_EQ(image.at(28, 172), 0xFF303746u);
  EXPECT_TRUE(shows_text(image, 306, 172 + 42, "NEW SLOT", 0xFFB2B8C2));
  EXPECT_EQ(image.at(146, 175), 0xFF3A4352u);
  EXPECT_EQ(image.at(150, 180), 0xFF242A35u);
  EXPECT_TRUE(shows_text(image, 197, 172 + 46, "NEW", 0xFF707887));
  // The date comes from the state file and the placeholder from the missing thumbnail, so slot 3
  // shows both.
  EXPECT_TRUE(shows_text(image, 306, 286 + 42, "2023-11-14 22:13", 0xFFB2B8C2));
  EXPECT_TRUE(shows_text(image, 197, 286 + 46, "NEW", 0xFF707887));
  EXPECT_TRUE(shows_text(image, 32, 454, "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK", 0xFFB8BDC8));
}

TEST_F(SaveStateMenu, LastSlotSelectedShowsSlotsTenToTwelve) {
  slots_.write(11, kDecember);
  slots_.write_wrong_thumbnail(10);
  // The selected slot sits in the middle row unless the list ends there: index 0 shows slots from
  // index 0, 5 from 4 and 11 from 9.
  const Image image = render(11);
  EXPECT_TRUE(shows_text(image, 24, 42, "10-12 / 12", 0xFF7F8796));
  EXPECT_TRUE(shows_text(image, 46, 58 + 18, "SLOT 10", 0xFFE2E5EB));
  EXPECT_TRUE(shows_text(image, 46, 172 + 18, "SLOT 11", 0xFFE2E5EB));
  EXPECT_EQ(image.at(150, 180), 0xFF242A35u);  // a 64 x 48 thumbnail is no thumbnail
  EXPECT_EQ(image.at(28, 286), kGold);
  EXPECT_EQ(image.at(28, 58), 0xFF303746u);
  EXPECT_TRUE(shows_text(image, 46, 286 + 18, "SLOT 12", kGold));
  EXPECT_TRUE(shows_text(image, 306, 286 + 42, "2026-12-11 14:40", 0xFFFFFFFF));
  EXPECT_EQ(image.at(146 + 135, 289 + 101), 0xFF000000u | MenuSlots::pattern(11, 127, 95));
  // A middle slot sits in the middle row.
  const Image middle = render(5);
  EXPECT_TRUE(shows_text(middle, 24, 42, "05-07 / 12", 0xFF7F8796));
  EXPECT_EQ(middle.at(28, 172), kGold);
}

TEST_F(SaveStateMenu, ClosedMenuGivesNoImageAndTheKeyLabelIsUpperCased) {
  const uint32_t* pixels = reinterpret_cast<const uint32_t*>(this);
  int w = 1, h = 1;
  EXPECT_FALSE(menu_savestate_render(&pixels, &w, &h));
  EXPECT_EQ(pixels, nullptr);
  EXPECT_EQ(w + h, 0);
  savestate_menu_set_open(1, 0);
  menu_savestate_set_key_label("Ctrl+F2");
  EXPECT_TRUE(shows_text(render(0), 432, 18, "CTRL+F2 MENU", 0xFFB8BDC8));
}

// The image is drawn again only after the state changed or was invalidated.
TEST_F(SaveStateMenu, RedrawsOnlyWhenInvalidated) {
  const Image before = render(0);
  slots_.write(0, kDecember);
  EXPECT_EQ(render(0).pixels, before.pixels);
  savestate_menu_invalidate();
  EXPECT_NE(render(0).pixels, before.pixels);
}

TEST_F(SaveStateMenu, LoopKeysMoveWrapAndClose) {
  auto key = [](SDL_Keycode code, SDL_Keymod mod = 0, bool down = true) {
    SDL_KeyboardEvent event{};
    event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    event.down = down;
    event.key = code;
    event.mod = mod;
    shell_savestate_menu_key(event);
  };
  // The twelve slots wrap at both ends. The number row follows the keyboard: 1 to 9 give indices 0
  // to 8, then 0, minus and equals give 9, 10 and 11.
  const struct {
    int from;
    SDL_Keycode key;
    int to;
  } moves[] = {{0, SDLK_LEFT, 11}, {0, SDLK_UP, 11},   {11, SDLK_DOWN, 0}, {11, SDLK_RIGHT, 0}, {4, SDLK_RIGHT, 5},
               {4, SDLK_1, 0},     {4, SDLK_9, 8},     {4, SDLK_0, 9},     {4, SDLK_MINUS, 10}, {4, SDLK_EQUALS, 11}};
  for (const auto& m : moves) {
    savestate_menu_set_open(1, m.from);
    key(m.key);
    EXPECT_EQ(savestate_menu_slot(), m.to) << m.from << " " << m.key;
    EXPECT_TRUE(savestate_menu_is_open());
  }
  // F7 opens; held, it does not close; released and pressed again, it does.
  savestate_menu_set_open(0, 3);
  shell_toggle_savestate_menu(SDLK_F7);
  EXPECT_TRUE(savestate_menu_is_open());
  EXPECT_EQ(savestate_menu_slot(), 3);
  // No key-up has come since F7 opened the menu, so this press counts as the same one still held
  // down.
  key(SDLK_F7);
  EXPECT_TRUE(savestate_menu_is_open());
  key(SDLK_F7, 0, false);
  key(SDLK_F7);
  EXPECT_FALSE(savestate_menu_is_open());
  for (SDL_Keycode close : {SDLK_ESCAPE, SDLK_BACKSPACE}) {
    savestate_menu_set_open(1, 2);
    key(close);
    EXPECT_FALSE(savestate_menu_is_open());
  }
}

struct OsdLog {
  static std::vector<std::pair<std::string, int>>& lines() {
    static std::vector<std::pair<std::string, int>> log;
    return log;
  }
  static void post(const char* text, int ms) { lines().emplace_back(text, ms); }
};

// Whether the menu armed the input hold since the last end.
struct HoldCount {
  static int count() { return input_post_load_hold_maximum_end() != 0 ? 1 : 0; }
  // Asks about the hold at its own latest end, when its time is up, so that it is dropped and
  // count reads 0 again.
  static void end() { input_post_load_hold_active_at(input_post_load_hold_maximum_end()); }
};

class SlotAction : public SaveStateMenu {
 protected:
  void SetUp() override {
    SaveStateMenu::SetUp();
    // Static, so the address given to the message code stays valid after SetUp returns.
    static const OsdStandIn log{OsdLog::post, nullptr, nullptr};
    diag_osd_set_stand_in(&log);
    OsdLog::lines().clear();
    HoldCount::end();
  }
  void TearDown() override {
    diag_osd_set_stand_in(nullptr);
    SaveStateMenu::TearDown();
  }
};

TEST_F(SlotAction, RefusalsPostTheirMessagesAndLeaveTheMenuOpen) {
  savestate_menu_set_open(1, 0);
  // 0 asks for a load and 1 for a save, both for the selected slot.
  EXPECT_EQ(menu_savestate_slot_action(0), 0);
  EXPECT_EQ(OsdLog::lines(), (std::vector<std::pair<std::string, int>>{{"Slot 1 is empty", 1200}}));
  EXPECT_EQ(HoldCount::count(), 0);
  EXPECT_TRUE(savestate_menu_is_open());

  savestate_set_disabled(1);
  OsdLog::lines().clear();
  EXPECT_EQ(menu_savestate_slot_action(1), 0);
  // Slot 1 is still empty, yet the message is the one for disabled save states, which takes
  // precedence over the one for an empty slot.
  EXPECT_EQ(menu_savestate_slot_action(0), 0);
  const std::pair<std::string, int> unavailable{"Save states are unavailable in this game mode", 1800};
  EXPECT_EQ(OsdLog::lines(), (std::vector<std::pair<std::string, int>>{unavailable, unavailable}));
  EXPECT_TRUE(savestate_menu_is_open());
}

TEST_F(SlotAction, AcceptedRequestsCloseTheMenu) {
  slots_.write(7, kDecember);
  savestate_menu_set_open(1, 7);
  EXPECT_EQ(menu_savestate_slot_action(1), 1);
  EXPECT_FALSE(savestate_menu_is_open());
  EXPECT_EQ(HoldCount::count(), 0);

  savestate_menu_set_open(1, 7);
  EXPECT_EQ(menu_savestate_slot_action(0), 1);
  EXPECT_FALSE(savestate_menu_is_open());
  EXPECT_EQ(HoldCount::count(), 1);  // a load holds the pads back afterwards
  EXPECT_TRUE(OsdLog::lines().empty());
}

struct NetplayPeer {
  static int& is_host() {
    static int host = 0;
    return host;
  }
  static std::vector<std::string>& asked() {
    static std::vector<std::string> log;
    return log;
  }
};

// In a session only the host saves and loads, for every peer; a guest is
// told so and the menu stays open.
TEST_F(SlotAction, NetplayLeavesSlotsToTheHost) {
  // With a state in the slot, a guest's refused load cannot be put down to an empty slot.
  slots_.write(3, kDecember);
  netplay_hooks.shell_netplay_active = [] { return 1; };
  menus_shell_hooks.shell_netplay_is_host = [] { return NetplayPeer::is_host(); };
  menus_shell_hooks.shell_netplay_save_slot = [](int slot) {
    NetplayPeer::asked().push_back("save " + std::to_string(slot));
    return 1;
  };
  menus_shell_hooks.shell_netplay_load_slot = [](int slot) {
    NetplayPeer::asked().push_back("load " + std::to_string(slot));
    return 1;
  };
  const struct {
    int host, is_save, result;
    const char* asked;
  } cases[] = {{0, 1, 0, nullptr}, {0, 0, 0, nullptr}, {1, 1, 1, "save 3"}, {1, 0, 1, "load 3"}};
  for (const auto& c : cases) {
    NetplayPeer::is_host() = c.host;
    NetplayPeer::asked().clear();
    OsdLog::lines().clear();
    savestate_menu_set_open(1, 3);
    EXPECT_EQ(menu_savestate_slot_action(c.is_save), c.result);
    // An accepted request closes the menu, so each case opens it anew above, and a refusal leaves
    // it open.
    EXPECT_EQ(savestate_menu_is_open(), c.result == 0);
    if (c.asked != nullptr) {
      EXPECT_EQ(NetplayPeer::asked(), std::vector<std::string>{c.asked});
      EXPECT_TRUE(OsdLog::lines().empty());
    } else {
      EXPECT_TRUE(NetplayPeer::asked().empty());
      EXPECT_EQ(OsdLog::lines(),
                (std::vector<std::pair<std::string, int>>{{"Save states are host-only in netplay", 1500}}));
    }
  }
}

}  // namespace
