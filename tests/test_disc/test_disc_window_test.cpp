// The bundled test disc in a window under an X server of its own, its code
// translated: a present shot of a fixed frame shows the headless runner's
// displayed frame of the same frame, doubled to the 640 x 480 window.
#include <sys/types.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "platform/platform.h"
#include "tests/platform/scratch.h"
#include "tests/support/run_command.h"
#include "tests/support/x_server.h"

namespace {

namespace fs = std::filesystem;

constexpr int kShotFrame = 240;

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
  bool same_colour(int x, int y, const uint8_t* colour) const {
    const uint8_t* p = at(x, y);
    return p[0] == colour[0] && p[1] == colour[1] && p[2] == colour[2];
  }
};

Picture read_png(const fs::path& path) {
  Picture picture;
  int channels = 0;
  stbi_uc* pixels = stbi_load(path.c_str(), &picture.width, &picture.height, &channels, 3);
  if (pixels != nullptr) picture.rgb.assign(pixels, pixels + size_t(picture.width) * size_t(picture.height) * 3);
  stbi_image_free(pixels);
  return picture;
}

// Runs varnlode on the disc in a window until the shot is written, then
// stops it with a termination signal. Its exit code, or -1 when it ended
// before writing the shot.
int run_and_shoot(const XServer& server, const fs::path& shot, const fs::path& cards, std::string& output) {
  ProcessSpawnOptions options;
  options.argv = {"env", "-u", "PSX_HEADLESS", "-u", "PSX_FORCE_INTERP", "-u", "PS1_CALVANE_FILL_SCREEN",
                  "SDL_AUDIO_DRIVER=dummy", "PS1_CALVANE_WINDOW_WIDTH=640", "PS1_CALVANE_WINDOW_HEIGHT=480",
                  "VARNLODE_PRESENT_SHOT=" + std::to_string(kShotFrame) + ":" + shot.string()};
  const std::vector<std::string> x11 = server.sdl_environment(cards);
  options.argv.insert(options.argv.end(), x11.begin(), x11.end());
  // The software renderer's picture is the runner's, pixel for pixel.
  options.argv.insert(options.argv.end(), {VARNLODE_EXECUTABLE, "--renderer", "software", "--game",
                                           VARNLODE_TEST_DISC_GAME, "--disc", VARNLODE_TEST_DISC, "--memcard-dir",
                                           cards.string()});
  VarnlodeV4::ChildProcess child;
  std::string error;
  if (!platform_process_spawn(options, child, error)) {
    output = error;
    return -1;
  }
  int exit_code = -1;
  while (!fs::exists(shot)) {
    if (platform_process_wait(child, 10, &exit_code) != ProcessWaitResult::timed_out) {
      output = "varnlode ended with " + std::to_string(exit_code) + " before the shot";
      return -1;
    }
  }
  ::kill(child.pid(), SIGTERM);
  platform_process_wait(child, -1, &exit_code);
  return exit_code;
}

TEST(TestDiscWindow, XvfbShotOfAFixedFrameIsTheRunnersDisplayedFrame) {
  ScratchDir dir;
  XServer server;
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb: " << server.error();
  const fs::path shot = dir.path() / "shot.png";
  std::string output;
  const int exit_code = run_and_shoot(server, shot, dir.path(), output);
  server.stop();
  ASSERT_EQ(exit_code, 0) << output;
  EXPECT_FALSE(fs::exists(shot.string() + ".partial"));

  const fs::path expected = dir.path() / "expected.png";
  const CommandResult runner = run_command(std::string("env -u PSX_FORCE_INTERP '") + VARNLODE_HEADLESS_RUNNER +
                                           "' --game '" VARNLODE_TEST_DISC_GAME "' --disc '" VARNLODE_TEST_DISC
                                           "' --frames " + std::to_string(kShotFrame) + " --png '" +
                                           expected.string() + "'");
  ASSERT_EQ(runner.exit_code, 0) << runner.output;

  const Picture shown = read_png(shot), frame = read_png(expected);
  ASSERT_EQ(shown.width, 640);
  ASSERT_EQ(shown.height, 480);
  ASSERT_EQ(frame.width, 320);
  ASSERT_EQ(frame.height, 240);
  // The window's scaling blends neighbours at edges; wherever the frame's
  // pixel and its eight neighbours agree, its four window pixels show that
  // colour exactly. Such pixels make most of the frame, and the turning cube
  // and the frame number in the text move them from one of the disc's frames
  // to the next.
  int compared = 0, differing = 0;
  for (int y = 1; y + 1 < frame.height; ++y)
    for (int x = 1; x + 1 < frame.width; ++x) {
      const uint8_t* colour = frame.at(x, y);
      bool uniform = true;
      for (int dy = -1; dy <= 1 && uniform; ++dy)
        for (int dx = -1; dx <= 1 && uniform; ++dx) uniform = frame.same_colour(x + dx, y + dy, colour);
      if (!uniform) continue;
      ++compared;
      for (int sy = 0; sy < 2; ++sy)
        for (int sx = 0; sx < 2; ++sx)
          if (!shown.same_colour(2 * x + sx, 2 * y + sy, colour)) {
            if (differing++ < 5) ADD_FAILURE() << "window pixel " << 2 * x + sx << "," << 2 * y + sy;
          }
    }
  EXPECT_GT(compared, frame.width * frame.height / 2);
  EXPECT_EQ(differing, 0);
}

}  // namespace
