// The in-game menus of the real program on an X server of the test's own:
// hotkeys typed and buttons clicked with xdotool, the boxes and the game
// window read back with xwd. The screenshots stay in "xvfb_menus_shots" in
// the test's build folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "menus/menus.h"
#include "platform/platform.h"
#include "platform/print.h"
#include "savestate/menu_state.h"
#include "savestate/slots.h"
#include "shell/subsystem_hooks.h"
#include "tests/platform/scratch.h"
#include "tests/shell/menu_slots.h"
#include "tests/support/child_output.h"
#include "tests/support/run_command.h"
#include "tests/support/x_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char kWindowTitle[] = "varnlode menus under test";
constexpr auto kPatience = std::chrono::seconds(20);

// An X window dump (xwd's format: a big-endian header, the colour map, then
// the pixels) as 0xFFRRGGBB.
struct Screenshot {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

uint32_t big_endian(const std::string& bytes, size_t at) {
  return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
         uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
}

// Only the true-colour dumps of four bytes a pixel an Xvfb screen of depth
// 24 gives (a window's own dump may say 24 bits of them); an empty picture
// for anything else.
Screenshot read_xwd(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  constexpr size_t kHeaderWords = 25;
  if (bytes.size() < kHeaderWords * 4) return {};
  const auto word = [&](int index) { return big_endian(bytes, size_t(index) * 4); };
  const uint32_t header_size = word(0), width = word(4), height = word(5), byte_order = word(7),
                 bits_per_pixel = word(11), bytes_per_line = word(12), colours = word(19);
  const size_t start = size_t(header_size) + size_t(colours) * 12;
  if (word(1) != 7 || (bits_per_pixel != 32 && bits_per_pixel != 24) || width == 0 || height == 0 || bytes_per_line < width * 4 ||
      start + size_t(bytes_per_line) * height > bytes.size())
    return {};
  Screenshot shot;
  shot.width = int(width);
  shot.height = int(height);
  shot.pixels.reserve(size_t(width) * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const size_t at = start + size_t(y) * bytes_per_line + size_t(x) * 4;
      uint32_t value = big_endian(bytes, at);
      if (byte_order == 0) value = __builtin_bswap32(value);
      shot.pixels.push_back(0xFF000000u | (value & 0xFFFFFFu));
    }
  }
  return shot;
}

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  int centre_x() const { return x + width / 2; }
  int centre_y() const { return y + height / 2; }
};

// The message box's buttons in the order they stand, left to right: each
// is outlined in the box's button border colour, a closed rectangle whose
// pixels of that colour are one connected piece.
std::vector<Box> find_buttons(const Screenshot& shot) {
  constexpr uint32_t kButtonBorder = 0xFF8C8781;
  std::vector<bool> seen(shot.pixels.size(), false);
  std::vector<Box> buttons;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const size_t first = size_t(y) * size_t(shot.width) + size_t(x);
      if (seen[first] || shot.pixels[first] != kButtonBorder) continue;
      int left = x, right = x, top = y, bottom = y;
      std::vector<std::pair<int, int>> pending{{x, y}};
      seen[first] = true;
      while (!pending.empty()) {
        const auto [px, py] = pending.back();
        pending.pop_back();
        left = std::min(left, px), right = std::max(right, px), top = std::min(top, py), bottom = std::max(bottom, py);
        for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
          const int nx = px + dx, ny = py + dy;
          if (nx < 0 || ny < 0 || nx >= shot.width || ny >= shot.height) continue;
          const size_t next = size_t(ny) * size_t(shot.width) + size_t(nx);
          if (seen[next] || shot.pixels[next] != kButtonBorder) continue;
          seen[next] = true;
          pending.emplace_back(nx, ny);
        }
      }
      if (right - left >= 8 && bottom - top >= 8) buttons.push_back({left, top, right - left + 1, bottom - top + 1});
    }
  }
  std::sort(buttons.begin(), buttons.end(),
            [](const Box& a, const Box& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  return buttons;
}

// key=value lines of a settings file.
std::map<std::string, std::string> read_settings(const fs::path& path) {
  std::map<std::string, std::string> keys;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos && line[0] != '#') keys[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return keys;
}

class XvfbMenus : public testing::Test {
 protected:
  void SetUp() override {
    if (server_.display().empty()) GTEST_SKIP() << "no Xvfb: " << server_.error();
    for (const char* tool : {"xdotool", "xwd"})
      if (run_command(std::string("which ") + tool).exit_code != 0) GTEST_SKIP() << "no " << tool;
    fs::copy_file(VARNLODE_PROGRAM, dir_.path() / "varnlode");
    fs::create_directories(dir_.path() / "bios");
    fs::copy_file(VARNLODE_OPENBIOS_IMAGE, dir_.path() / "bios" / "openbios.bin");
    shots_ = VARNLODE_SHOTS_DIR;
    fs::create_directories(shots_);
    platform_print_stdout("screenshots in %s\n", shots_.c_str());
  }
  void TearDown() override {
    if (running_) {
      ::kill(child_.pid(), SIGKILL);
      int status = 0;
      platform_process_wait(child_, -1, &status);
    }
  }

  // Starts the program on the picture disc in a 640 x 480 window and waits
  // for the guest to have drawn its picture; the game window's id.
  std::string start_program(const std::vector<std::string>& environment = {}) {
    ProcessSpawnOptions options;
    options.argv = {"env", "-u", "PSX_HEADLESS", "-u", "PS1_CALVANE_FILL_SCREEN", "SDL_AUDIO_DRIVER=dummy",
                    "PS1_CALVANE_WINDOW_WIDTH=640", "PS1_CALVANE_WINDOW_HEIGHT=480"};
    const std::vector<std::string> video = server_.sdl_environment(dir_.path());
    options.argv.insert(options.argv.end(), video.begin(), video.end());
    options.argv.insert(options.argv.end(), environment.begin(), environment.end());
    options.argv.insert(options.argv.end(), {(dir_.path() / "varnlode").string(), "--renderer", "software",
                                             "--window-title", kWindowTitle, "--disc", VARNLODE_DRAW_DISC});
    options.capture_output = true;
    std::string error;
    if (!platform_process_spawn(options, child_, error)) {
      ADD_FAILURE() << error;
      return {};
    }
    running_ = true;
    if (!read_output_until(child_, output_, "tty: draw_frame: drawn")) {
      ADD_FAILURE() << output_;
      return {};
    }
    const std::string window = wait_for_window(kWindowTitle);
    xdotool("windowfocus --sync " + window);
    return window;
  }

  // Ends the program as a closed window does; its exit code.
  int stop_program() {
    EXPECT_EQ(::kill(child_.pid(), SIGTERM), 0);
    int status = -1;
    EXPECT_EQ(platform_process_wait(child_, -1, &status), ProcessWaitResult::exited);
    running_ = false;
    return status;
  }

  CommandResult xdotool(const std::string& arguments) {
    const CommandResult result = run_command("DISPLAY=" + server_.display() + " xdotool " + arguments);
    EXPECT_EQ(result.exit_code, 0) << arguments << ": " << result.output;
    return result;
  }

  // The ids of the windows named exactly `title` (xwininfo's tree: the
  // message boxes carry no class, which xdotool's search needs).
  std::vector<std::string> windows_named(const std::string& title) {
    const CommandResult tree = run_command("DISPLAY=" + server_.display() + " xwininfo -root -tree");
    std::vector<std::string> ids;
    const std::string quoted = " \"" + title + "\":";
    for (size_t at = tree.output.find(quoted); at != std::string::npos; at = tree.output.find(quoted, at + 1)) {
      const size_t line = tree.output.rfind('\n', at) + 1;
      const size_t id = tree.output.find_first_not_of(' ', line);
      ids.push_back(tree.output.substr(id, at - id));
    }
    return ids;
  }

  // The id of the window named exactly `title`, once there is one.
  std::string wait_for_window(const std::string& title) {
    const Clock::time_point give_up = Clock::now() + kPatience;
    while (Clock::now() < give_up) {
      const std::vector<std::string> ids = windows_named(title);
      if (!ids.empty()) return ids.front();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "no window named " << title;
    return {};
  }

  // A dump of the window, kept under `name` among the screenshots.
  Screenshot screenshot(const std::string& window, const std::string& name) {
    const fs::path path = shots_ / (name + ".xwd");
    const CommandResult dumped =
        run_command("DISPLAY=" + server_.display() + " xwd -silent -id " + window + " -out '" + path.string() + "'");
    if (dumped.exit_code != 0) return {};
    return read_xwd(path);
  }

  // Waits for the box named `title` to show its `count` buttons, then
  // clicks the one at `index`.
  void click_button(const std::string& title, int index, int count, const std::string& shot_name) {
    SCOPED_TRACE(title);
    const std::string window = wait_for_window(title);
    ASSERT_FALSE(window.empty());
    // Placed beside its parent, a wide box reaches past the screen's edge.
    xdotool("windowmove " + window + " 0 0");
    std::vector<Box> buttons;
    const Clock::time_point give_up = Clock::now() + kPatience;
    while (int(buttons.size()) != count && Clock::now() < give_up) {
      buttons = find_buttons(screenshot(window, shot_name));
      if (int(buttons.size()) != count) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(int(buttons.size()), count) << "see " << (shots_ / (shot_name + ".xwd"));
    const Box& button = buttons[size_t(index)];
    xdotool("mousemove --window " + window + " " + std::to_string(button.centre_x()) + " " +
            std::to_string(button.centre_y()));
    xdotool("click 1");
    // Gone before the next box, which may carry the same title.
    const auto showing = [&] {
      const std::vector<std::string> ids = windows_named(title);
      return std::find(ids.begin(), ids.end(), window) != ids.end();
    };
    for (const Clock::time_point gone_by = Clock::now() + kPatience; showing() && Clock::now() < gone_by;)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  XServer server_;
  ScratchDir dir_;
  fs::path shots_;
  VarnlodeV4::ChildProcess child_;
  bool running_ = false;
  std::string output_;
};

struct Click {
  const char* title;
  int index;
  int count;
};

// F2 and F8 open the Display settings and Controllers boxes over the game
// window; clicks down the tree reach a leaf whose keys are saved at once.
TEST_F(XvfbMenus, HotkeyMenusClickedToALeafSaveItsKeys) {
  const struct Case {
    const char* name;
    const char* key;
    std::vector<Click> clicks;
    std::map<std::string, std::string> saved;
  } cases[] = {
      {"image_fit",
       "F2",
       {{"Display settings", 2, 6}, {"Image fit", 3, 5}, {"Display settings", 5, 6}},
       {{"fill", "0"}, {"aspect", "21:9"}}},
      {"vsync",
       "F2",
       {{"Display settings", 4, 6}, {"Picture quality", 2, 6}, {"VSync", 2, 4}, {"Quillmark", 0, 1},
        {"Display settings", 5, 6}},
       {{"vsync", "-1"}}},
      // Eight rates and Cancel are more than an X11 box takes: seven a page
      // and "More".
      {"refresh_rate",
       "F2",
       {{"Display settings", 3, 6}, {"Refresh rate", 2, 8}, {"Quillmark", 0, 1}, {"Display settings", 5, 6}},
       {{"refresh", "120"}, {"fullscreen", "2"}}},
      {"refresh_rate_next_page",
       "F2",
       {{"Display settings", 3, 6},
        {"Refresh rate", 7, 8},
        {"Refresh rate", 0, 2},
        {"Quillmark", 0, 1},
        {"Display settings", 5, 6}},
       {{"refresh", "240"}, {"fullscreen", "2"}}},
      {"deadzone",
       "F8",
       {{"Controllers", 0, 3}, {"Player 1", 3, 5}, {"Deadzone", 2, 5}, {"Player 1", 4, 5}},
       {{"player0.deadzone", "4915"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_.path() / "calvane-port.ini");
    output_.clear();
    const std::string window = start_program();
    ASSERT_FALSE(window.empty());
    xdotool(std::string("key ") + c.key);
    for (size_t step = 0; step < c.clicks.size(); ++step) {
      const Click& click = c.clicks[step];
      click_button(click.title, click.index, click.count, std::string(c.name) + "_" + std::to_string(step));
      if (HasFatalFailure()) return;
    }
    // The last box closed (each click waits for that): the menu returned to
    // the game.
    EXPECT_EQ(stop_program(), 0);
    const std::map<std::string, std::string> saved = read_settings(dir_.path() / "calvane-port.ini");
    for (const auto& [key, value] : c.saved) {
      const auto found = saved.find(key);
      ASSERT_NE(found, saved.end()) << key;
      EXPECT_EQ(found->second, value) << key;
    }
  }
}

// A game configuration that gives the picture disc's run a game identity,
// so that its save states have slots.
constexpr const char kGameToml[] =
    "[game]\nname = \"Menus\"\nexe = \"game.exe\"\nload_address = \"80010000\"\n"
    "entry_pc = \"80010000\"\ntext_size = \"1000\"\n[recompiler]\nseeds = \"seeds.txt\"\n";
constexpr uint32_t kGameEntry = 0x80010000u;
constexpr int64_t kDecember = 1797000000;  // 2026-12-11 14:40 UTC
constexpr int64_t kNovember = 1700000000;  // 2023-11-14 22:13 UTC

// The save-state menu's picture for the selected slot, as this process's
// own menu_savestate_render draws it over the same slot files.
std::vector<uint32_t> menu_picture(int slot) {
  savestate_menu_set_open(1, slot);
  const uint32_t* pixels = nullptr;
  int width = 0, height = 0;
  EXPECT_TRUE(menu_savestate_render(&pixels, &width, &height));
  if (pixels == nullptr) return {};
  return {pixels, pixels + size_t(width) * size_t(height)};
}

// F7 over slot files of known thumbnails and dates shows, pixel for pixel,
// the menu's picture in the 640 x 480 window; the arrow keys move the
// highlighted row, round from the first slot to the last and back; a stop
// ends the run while it is open.
TEST_F(XvfbMenus, SaveStateMenuOnScreenIsItsPictureAndArrowsMoveTheRow) {
  MenuSlots slots;  // TZ=UTC here as for the program
  shell_install_subsystem_hooks();
  menu_savestate_set_key_label("");
  std::ofstream(dir_.path() / "game.toml") << kGameToml;
  // The program's slots: beside it, under the built-in BIOS's folder.
  savestate_configure(dir_.path().c_str(), 0, kGameEntry, "openbios", 0);
  slots.write(0, kDecember);
  slots.write(1, kNovember);
  slots.write(10, kNovember, false);
  slots.write(11, kDecember);
  const std::string window = start_program({"TZ=UTC"});
  ASSERT_FALSE(window.empty());
  const struct {
    const char* key;
    int slot;
  } steps[] = {{"F7", 0}, {"Up", 11}, {"Down", 0}, {"Down", 1}, {"Up", 0}};
  for (size_t step = 0; step < std::size(steps); ++step) {
    SCOPED_TRACE(steps[step].key);
    const std::vector<uint32_t> wanted = menu_picture(steps[step].slot);
    xdotool(std::string("key ") + steps[step].key);
    const std::string name = "savestate_" + std::to_string(step) + "_slot" + std::to_string(steps[step].slot);
    // The key reaches the menu loop and the picture the window a little later.
    Screenshot shown = screenshot(window, name);
    for (const Clock::time_point give_up = Clock::now() + kPatience; shown.pixels != wanted && Clock::now() < give_up;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      shown = screenshot(window, name);
    }
    ASSERT_EQ(shown.width, kMenuImageWidth);
    ASSERT_EQ(shown.height, kMenuImageHeight);
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < wanted.size(); ++i)
      if (shown.pixels[i] != wanted[i] && differing++ == 0) first = i;
    EXPECT_EQ(differing, 0u) << "first at " << first % kMenuImageWidth << "," << first / kMenuImageWidth << ": "
                             << std::hex << shown.pixels[first] << " for " << wanted[first] << "; see "
                             << (shots_ / (name + ".xwd"));
  }
  savestate_menu_set_open(0, 0);
  // Stopped with the menu still open, where no frame passes: the menu's
  // loop takes the stop itself.
  EXPECT_EQ(stop_program(), 0);
}

}  // namespace
