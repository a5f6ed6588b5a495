// The program with a window, run as a child process under SDL's offscreen
// video driver and dummy audio driver: a present shot of a given frame shows
// what the software rasteriser's display read-out holds, and closing the
// window ends the run with exit code 0. Beside it, in this process: the quit
// path records its exit origin, and the audio stream is pulled.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "devices/spu/audio_output.h"
#include "diag/exit_origin.h"
#include "gpu/display.h"
#include "gpu/ports.h"
#include "platform/platform.h"
#include "render_gl/render_gl.h"
#include "shell/audio_host.h"
#include "shell/exit_paths.h"
#include "shell/frame_step.h"
#include "shell/host_events.h"
#include "shell/internal_scale.h"
#include "shell/present_sdl.h"
#include "shell/present_shot.h"
#include "shell/window_modes.h"
#include "stb_image.h"
#include "tests/guest/draw_frame_commands.h"
#include "tests/platform/scratch.h"
#include "tests/render_gl/gl_fixture.h"
#include "tests/support/child_output.h"
#include "tests/support/last_run_report.h"
#include "tests/support/pin_loaded_libraries.h"
#include "tests/support/run_command.h"
#include "tests/support/x_server.h"

namespace {

namespace fs = std::filesystem;

// The window's picture: 640 x 480 RGB.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  uint32_t at(int x, int y) const {
    const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
    return 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
};

Picture read_png(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
  Picture picture;
  int channels = 0;
  stbi_uc* pixels =
      stbi_load_from_memory(bytes.data(), int(bytes.size()), &picture.width, &picture.height, &channels, 3);
  if (pixels != nullptr) picture.rgb.assign(pixels, pixels + size_t(picture.width) * size_t(picture.height) * 3);
  stbi_image_free(pixels);
  return picture;
}

// The picture the guest program draws, drawn by this process's own GPU.
void draw_the_guest_picture() {
  gpu_init();
  for (uint32_t word : draw_frame_gp1) gpu_gp1_write(word);
  for (uint32_t word : draw_frame_gp0) gpu_gp0_write(word);
}

// The same picture through the same present path, shot in this process.
Picture reference_shot(const fs::path& path) {
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
  EXPECT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("reference", 640, 480, 0);
  EXPECT_NE(window, nullptr) << SDL_GetError();
  SoftwarePresenter& presenter = shell_software_presenter();
  presenter.renderer = shell_create_sdl_renderer(window, 1);
  EXPECT_NE(presenter.renderer, nullptr) << SDL_GetError();
  // The texture start-up makes, larger than the picture: its edges are filtered alike.
  EXPECT_EQ(shell_ensure_present_texture(640, 576), 0);
  DisplayImage image;
  EXPECT_TRUE(shell_build_display_image(&image));
  DisplayGeometry geometry{};
  gpu_display_geometry(&geometry);
  EXPECT_TRUE(shell_request_present_shot(path.c_str()));
  shell_present_image(image.width, image.height, image.four_three, image.is_24bit, image.lines, geometry);
  EXPECT_TRUE(shell_present_shot_wrote());
  // Like the program's own, the window and its renderer live until the
  // process ends: the OpenGL driver's own allocations would look lost if it
  // were unloaded before then.
  return read_png(path);
}

class WindowRun : public testing::Test {
 protected:
  WindowRun() {
    fs::copy_file(VARNLODE_PROGRAM, dir_.path() / "varnlode");
    fs::create_directories(dir_.path() / "bios");
    fs::copy_file(VARNLODE_OPENBIOS_IMAGE, dir_.path() / "bios" / "openbios.bin");
  }

  // Runs the program on the picture disc with a shot of frame 150, then ends
  // it with a termination signal, which stops it in order at the next frame
  // as a closed window does, or, with close_window_on_ set, by closing its
  // window there. The shot's picture; the exit code in exit_code_.
  Picture run_and_shoot(const std::vector<std::string>& environment,
                        const std::vector<std::string>& arguments = {"--renderer", "software"},
                        const std::string& display_line = "CALVANE_DISPLAY renderer=0 requested_scale=1") {
    const fs::path shot = dir_.path() / "frame.png";
    fs::remove(shot);  // a shot of an earlier run must not pass for this one's
    ProcessSpawnOptions options;
    options.argv = {"env", "-u", "PSX_HEADLESS", "-u", "PS1_CALVANE_FILL_SCREEN", "SDL_AUDIO_DRIVER=dummy",
                    "PS1_CALVANE_WINDOW_WIDTH=640", "PS1_CALVANE_WINDOW_HEIGHT=480",
                    "VARNLODE_PRESENT_SHOT=150:" + shot.string()};
    options.argv.insert(options.argv.end(), environment.begin(), environment.end());
    options.argv.push_back((dir_.path() / "varnlode").string());
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.argv.insert(options.argv.end(), {"--disc", VARNLODE_DRAW_DISC});
    options.capture_output = true;
    if (!close_window_on_.empty()) options.working_dir = dir_.path();  // where its last-run report goes
    VarnlodeV4::ChildProcess child;
    std::string error;
    EXPECT_TRUE(platform_process_spawn(options, child, error)) << error;
    std::string output;
    if (!read_output_until(child, output, display_line) ||
        !read_output_until(child, output,
                           "CALVANE_RENDERER geometry=0 perspective=0 cpu_tracking=0 color=0 lod=0 aniso=1 hd_active=0 "
                           "replacements=0 dump=0 replacement_count=0") ||
        !read_output_until(child, output, "tty: draw_frame: drawn")) {
      ADD_FAILURE() << output;
      return {};
    }
    // The shot appears whole, under its own name, once its frame was presented.
    while (!fs::exists(shot)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(fs::exists(shot.string() + ".partial"));
    if (close_window_on_.empty()) {
      EXPECT_EQ(kill(child.pid(), SIGTERM), 0);
    } else {
      close_windows_of(child.pid());
    }
    EXPECT_EQ(platform_process_wait(child, -1, &exit_code_), ProcessWaitResult::exited);
    output_ = output;
    return read_png(shot);
  }

  // Asks each window of the process to close the way a window manager does:
  // WM_DELETE_WINDOW in a WM_PROTOCOLS message, sent through libX11 by python.
  void close_windows_of(int pid) {
    const std::string x = "DISPLAY=" + close_window_on_ + " ";
    const CommandResult windows = run_command(x + "xdotool search --pid " + std::to_string(pid));
    ASSERT_EQ(windows.exit_code, 0) << windows.output;
    std::string ids = windows.output;
    std::replace(ids.begin(), ids.end(), '\n', ' ');
    const fs::path script = dir_.path() / "close_windows.py";
    std::ofstream(script) << R"(import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("rest", ctypes.c_long * 12)]
display = x.XOpenDisplay(None)
if not display: sys.exit(1)
protocols = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
delete = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
for window in map(int, sys.argv[1:]):
    message = ClientMessage(type=33, window=window, message_type=protocols, format=32)
    message.data[0] = delete
    x.XSendEvent(display, window, 0, 0, ctypes.byref(message))
x.XFlush(display)
)";
    const CommandResult sent = run_command(x + "python3 " + script.string() + " " + ids);
    EXPECT_EQ(sent.exit_code, 0) << sent.output;
  }

  // Inside each block and triangle the window shows the read-out's colour exactly.
  static void expect_read_out_colours(const Picture& shown) {
    draw_the_guest_picture();
    DisplayGeometry geometry{};
    gpu_display_geometry(&geometry);
    ASSERT_EQ(geometry.width, 320);
    ASSERT_EQ(geometry.height, 240);
    const int points[][2] = {{10, 10}, {60, 50}, {170, 80}, {230, 200}, {300, 230}};
    for (const auto& p : points)
      EXPECT_EQ(shown.at(2 * p[0] + 1, 2 * p[1] + 1), gpu_display_pixel_argb(&geometry, p[0], p[1]))
          << p[0] << "," << p[1];
  }

  // Shots of the OpenGL renderer at 1x and 4x under the given video driver.
  void expect_opengl_shots_near_read_out(const std::vector<std::string>& video);

  // Threaded rendering asked for through the environment: the render worker
  // draws and presents the picture, the run printed each of the lines, and a
  // stop ends it with the worker joined.
  void expect_threaded_shot_near_read_out(std::vector<std::string> environment,
                                          const std::vector<std::string>& lines);

  ScratchDir dir_;
  std::string close_window_on_;  // an X display, when the run ends by closing its window
  int exit_code_ = -1;
  std::string output_;  // what the last run printed up to its shot
};

TEST_F(WindowRun, OffscreenShotOfAGivenFrameIsTheDisplayAndAStopExitsZero) {
  const Picture shown = run_and_shoot({"SDL_VIDEODRIVER=offscreen"});
  EXPECT_EQ(exit_code_, 0);
  // Stopped through the frame step: the memory cards were flushed.
  EXPECT_TRUE(fs::exists(dir_.path() / "card1.mcd"));
  ASSERT_EQ(shown.width, 640);
  ASSERT_EQ(shown.height, 480);
  expect_read_out_colours(shown);
  // Every pixel, edges included, is what the present path makes of the read-out.
  const Picture reference = reference_shot(dir_.path() / "reference.png");
  ASSERT_EQ(reference.rgb.size(), shown.rgb.size());
  EXPECT_TRUE(reference.rgb == shown.rgb);
}

// The same under an X server of its own.
TEST_F(WindowRun, XvfbShotOfAGivenFrameIsTheDisplayAndAStopExitsZero) {
  XServer server;
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb: " << server.error();
  const Picture shown = run_and_shoot(server.sdl_environment(dir_.path()));
  server.stop();
  EXPECT_EQ(exit_code_, 0);
  ASSERT_EQ(shown.width, 640);
  ASSERT_EQ(shown.height, 480);
  expect_read_out_colours(shown);
}

// Largest per-channel difference of two colours.
int channel_distance(uint32_t a, uint32_t b) {
  int largest = 0;
  for (int shift = 0; shift < 24; shift += 8)
    largest = std::max(largest, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
  return largest;
}

// Share of the window's pixels within tolerance per channel of the software
// read-out pixel they show (a 320x240 display doubled into 640x480). Pixels
// next to a hard edge of the read-out are left out: the bilinear present
// blends the two sides there, on either renderer.
double share_near_read_out(const Picture& shown, int tolerance) {
  draw_the_guest_picture();
  DisplayGeometry geometry{};
  gpu_display_geometry(&geometry);
  const auto read_out = [&](int x, int y) {
    return gpu_display_pixel_argb(&geometry, std::clamp(x, 0, geometry.width - 1),
                                  std::clamp(y, 0, geometry.height - 1));
  };
  size_t near = 0, compared = 0;
  for (int y = 0; y < shown.height; ++y) {
    for (int x = 0; x < shown.width; ++x) {
      const uint32_t want = read_out(x / 2, y / 2);
      bool edge = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) edge = edge || channel_distance(read_out(x / 2 + dx, y / 2 + dy), want) > 32;
      if (edge) continue;
      ++compared;
      near += channel_distance(shown.at(x, y), want) <= tolerance ? 1 : 0;
    }
  }
  return double(near) / double(compared);
}

// The OpenGL renderer draws the same picture on a hidden window at 1x and,
// from a line count of 960, at 4x; its present shot is near the software
// rasteriser's read-out (filtered edges and, at 4x, finer edges aside).
void WindowRun::expect_opengl_shots_near_read_out(const std::vector<std::string>& video) {
  struct Case {
    const char* lines;  // PSX_INTERNAL_RESOLUTION, or null
    int scale;
    int tolerance;
    double share;
    const char* report;  // the internal-resolution line, or null when none is printed
  };
  // At 1x the shaded triangle keeps eight bits per channel on OpenGL where the
  // software rasteriser keeps five and strays up to two steps of 31 from exact
  // interpolation: its pixels lie up to 12 apart (96.7% of the compared
  // pixels within 8, 99.6% within 12, all but a handful within 16).
  const Case cases[] = {
      {nullptr, 1, 12, 0.99, nullptr},
      {"960", 4, 16, 0.95,
       "varnlode: internal resolution 960 lines (reference 240 lines): 4x requested\n"
       "varnlode: supersampling 4x (antialiasing on, texture filter nearest)\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    std::vector<std::string> environment = video;
    environment.push_back("LIBGL_ALWAYS_SOFTWARE=1");
    environment.push_back(std::string("LSAN_OPTIONS=suppressions=") + VARNLODE_MESA_LEAKS);
    if (c.lines != nullptr) environment.insert(environment.begin(), std::string("PSX_INTERNAL_RESOLUTION=") + c.lines);
    const Picture shown = run_and_shoot(environment, {"--renderer", "opengl", "--hidden-window"},
                                        "CALVANE_DISPLAY renderer=opengl requested_scale=" + std::to_string(c.scale) +
                                            " effective_scale=" + std::to_string(c.scale) + " drawable=640x480 max_scale=32 clamp_reason=0");
    EXPECT_EQ(exit_code_, 0);
    EXPECT_NE(output_.find("varnlode: OpenGL context created ("), std::string::npos) << output_;
    EXPECT_NE(output_.find("varnlode: GL GPU pipeline ready (internal scale " + std::to_string(c.scale) +
                           "x, mask-bit stencil, texture window, GPU copy/upload)\n"),
              std::string::npos)
        << output_;
    EXPECT_NE(output_.find("varnlode: renderer = opengl (opengl)\n"), std::string::npos) << output_;
    if (c.report != nullptr) {
      EXPECT_NE(output_.find(c.report), std::string::npos) << output_;
    } else {
      EXPECT_EQ(output_.find("varnlode: internal resolution"), std::string::npos) << output_;
    }
    ASSERT_EQ(shown.width, 640);
    ASSERT_EQ(shown.height, 480);
    EXPECT_GE(share_near_read_out(shown, c.tolerance), c.share);
  }
}

TEST_F(WindowRun, OpenGLShotOnAHiddenWindowIsNearTheSoftwareReadOut) {
  expect_opengl_shots_near_read_out({"SDL_VIDEODRIVER=offscreen"});
}

// The same on an X server's GLX context.
TEST_F(WindowRun, OpenGLShotUnderXvfbIsNearTheSoftwareReadOut) {
  XServer server;
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb: " << server.error();
  expect_opengl_shots_near_read_out(server.sdl_environment(dir_.path()));
  server.stop();
}

void WindowRun::expect_threaded_shot_near_read_out(std::vector<std::string> environment,
                                                   const std::vector<std::string>& lines) {
  environment.insert(environment.end(), {"LIBGL_ALWAYS_SOFTWARE=1", "PSX_RENDER_THREAD=1",
                                         std::string("LSAN_OPTIONS=suppressions=") + VARNLODE_MESA_LEAKS});
  const Picture shown =
      run_and_shoot(environment, {"--renderer", "opengl", "--hidden-window"},
                    "CALVANE_DISPLAY renderer=opengl requested_scale=1 effective_scale=1 drawable=640x480 "
                    "max_scale=32 clamp_reason=0");
  EXPECT_EQ(exit_code_, 0);
  for (const std::string& line : lines) EXPECT_NE(output_.find(line), std::string::npos) << output_;
  ASSERT_EQ(shown.width, 640);
  ASSERT_EQ(shown.height, 480);
  EXPECT_GE(share_near_read_out(shown, 12), 0.99);
}

// The render worker draws and presents the picture on either driver.
TEST_F(WindowRun, RenderThreadShotIsNearTheSoftwareReadOut) {
  XServer server;
  std::vector<std::vector<std::string>> videos = {{"SDL_VIDEODRIVER=offscreen"}};
  if (!server.display().empty()) videos.push_back(server.sdl_environment(dir_.path()));
  for (const std::vector<std::string>& environment : videos) {
    SCOPED_TRACE(environment.front());
    expect_threaded_shot_near_read_out(environment, {"varnlode: render thread on (OpenGL, 2 frame(s) in flight)\n"});
  }
  server.stop();
}

// The present thread asked for beside the render thread comes up with the
// slot count the environment gives (2 to 4), and the worker's frames reach
// the window through it: the run gets to its shot of frame 150 only because
// the present thread keeps showing slots and freeing them, since with every
// slot queued the worker would wait for good.
TEST_F(WindowRun, PresentThreadShotIsNearTheSoftwareReadOut) {
  XServer server;
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb: " << server.error();
  const struct {
    const char* slots;  // PSX_PRESENT_THREAD_SLOTS, or null
    int configured;
  } cases[] = {{nullptr, 3}, {"PSX_PRESENT_THREAD_SLOTS=1", 2}, {"PSX_PRESENT_THREAD_SLOTS=9", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slots != nullptr ? c.slots : "default slots");
    std::vector<std::string> environment = server.sdl_environment(dir_.path());
    environment.push_back("PSX_PRESENT_THREAD=1");
    if (c.slots != nullptr) environment.push_back(c.slots);
    expect_threaded_shot_near_read_out(
        environment, {"varnlode: present thread on (" + std::to_string(c.configured) + " slots)\n",
                      "varnlode: render thread on (OpenGL, 2 frame(s) in flight)\n"});
  }
  server.stop();
}

// Both threads running, the run ends with code 0 when its window is closed,
// the window close named as its exit origin.
TEST_F(WindowRun, ClosingTheWindowEndsAPresentThreadRunWithCodeZero) {
  XServer server;
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb: " << server.error();
  if (run_command("which xdotool").exit_code != 0) GTEST_SKIP() << "no xdotool";
  close_window_on_ = server.display();
  std::vector<std::string> environment = server.sdl_environment(dir_.path());
  environment.push_back("PSX_PRESENT_THREAD=1");
  expect_threaded_shot_near_read_out(environment, {"varnlode: present thread on (3 slots)\n",
                                                   "varnlode: render thread on (OpenGL, 2 frame(s) in flight)\n"});
  server.stop();
  const LastRunReportKeys report = read_last_run_report(dir_.path() / "psx_last_run_report.json");
  ASSERT_TRUE(report.parsed) << report.output;
  EXPECT_EQ(report.exit_origin, "sdl_window_close");
}

// "Match display": the scale follows the height of the display the window
// opens on, told once the window is open. (A budget of 64 MiB keeps the
// surface at 4x at most here.)
TEST_F(WindowRun, OpenGLScaleMatchesTheDisplaysHeight) {
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
  ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
  const int32_t lines = shell_display_lines(nullptr);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  ASSERT_GT(lines, 0);
  const int32_t scale = *shell_internal_scale_for({-1, lines, 240, 1000, true});
  const int32_t effective = std::min(scale, 4);
  const Picture shown =
      run_and_shoot({"PSX_INTERNAL_RESOLUTION=display", "PSX_GL_VRAM_BUDGET_MB=64", "PSX_GL_HIRES_WINDOW=0",
                     "SDL_VIDEODRIVER=offscreen", "LIBGL_ALWAYS_SOFTWARE=1",
                     std::string("LSAN_OPTIONS=suppressions=") + VARNLODE_MESA_LEAKS},
                    {"--renderer", "opengl", "--hidden-window"},
                    "CALVANE_DISPLAY renderer=opengl requested_scale=" + std::to_string(scale) +
                        " effective_scale=" + std::to_string(effective) +
                        " drawable=640x480 max_scale=32 clamp_reason=" + std::to_string(scale > 4 ? 2 : 0));
  EXPECT_EQ(exit_code_, 0);
  EXPECT_NE(output_.find("varnlode: internal resolution Match display (reference 240 lines): measured when the game "
                         "window opens\n"),
            std::string::npos)
      << output_;
  EXPECT_NE(output_.find("varnlode: internal resolution Match display: " + std::to_string(lines) + " px -> " +
                         std::to_string(scale) + "x requested\n"),
            std::string::npos)
      << output_;
  ASSERT_EQ(shown.width, 640);
  ASSERT_EQ(shown.height, 480);
}

// An OpenGL context the driver cannot give (its version held below 3.3):
// the program says so and draws with the software renderer instead, at most
// at that renderer's largest scale (with a line saying so). (The driver's
// failed context leaves an allocation behind in a library it has unloaded by
// the end, which no suppression can name: leak checks are off.)
TEST_F(WindowRun, OpenGLThatCannotStartFallsBackToSoftware) {
  struct Case {
    const char* lines;  // PSX_INTERNAL_RESOLUTION, or null
    int scale;
    const char* clamp_line;  // or null when none is printed
  };
  const Case cases[] = {{nullptr, 1, nullptr},
                        {"1440p", 4, "varnlode: supersampling 6x clamped to 4x (software maximum)\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    std::vector<std::string> environment = {"SDL_VIDEODRIVER=offscreen", "LIBGL_ALWAYS_SOFTWARE=1",
                                            "MESA_GL_VERSION_OVERRIDE=3.0", "ASAN_OPTIONS=detect_leaks=0"};
    if (c.lines != nullptr) environment.insert(environment.begin(), std::string("PSX_INTERNAL_RESOLUTION=") + c.lines);
    const Picture shown = run_and_shoot(environment, {"--renderer", "opengl", "--hidden-window"},
                                        "CALVANE_DISPLAY renderer=0 requested_scale=" + std::to_string(c.scale));
    EXPECT_EQ(exit_code_, 0);
    EXPECT_NE(output_.find("varnlode: GL context creation failed ("), std::string::npos) << output_;
    EXPECT_NE(output_.find("varnlode: renderer = opengl requested but unavailable \u2014 falling back to software\n"),
              std::string::npos)
        << output_;
    if (c.clamp_line != nullptr) {
      EXPECT_NE(output_.find(c.clamp_line), std::string::npos) << output_;
    }
    ASSERT_EQ(shown.width, 640);
    ASSERT_EQ(shown.height, 480);
    // The software rasteriser's colours are those of its 1x read-out at 1x.
    if (c.scale == 1) {
      expect_read_out_colours(shown);
    }
  }
}

// --headless-opengl starts the OpenGL renderer on a window nobody sees and
// runs the guest with it; when OpenGL cannot start, start-up fails rather
// than falling back.
TEST_F(WindowRun, HeadlessOpenGLValidatesTheRendererOrRefuses) {
  struct Case {
    const char* version_override;  // MESA_GL_VERSION_OVERRIDE, or null
    const char* line;
    bool runs;
  };
  const Case cases[] = {
      {nullptr, "varnlode: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 controllers=0)", true},
      {"3.0", "varnlode: hidden OpenGL validation unavailable; refusing fallback", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ProcessSpawnOptions options;
    options.argv = {"env", "-u", "PSX_HEADLESS", "SDL_VIDEODRIVER=offscreen", "LIBGL_ALWAYS_SOFTWARE=1",
                    std::string("LSAN_OPTIONS=suppressions=") + VARNLODE_MESA_LEAKS};
    if (c.version_override != nullptr) {
      options.argv.push_back(std::string("MESA_GL_VERSION_OVERRIDE=") + c.version_override);
      options.argv.push_back("ASAN_OPTIONS=detect_leaks=0");  // the failed context's library leaves a block
    }
    options.argv.insert(options.argv.end(),
                        {(dir_.path() / "varnlode").string(), "--headless-opengl", "--disc", VARNLODE_DRAW_DISC});
    options.capture_output = true;
    VarnlodeV4::ChildProcess child;
    std::string error;
    ASSERT_TRUE(platform_process_spawn(options, child, error)) << error;
    std::string output;
    ASSERT_TRUE(read_output_until(child, output, c.line)) << output;
    int exit_code = -1;
    if (c.runs) {
      EXPECT_NE(output.find("varnlode: GL GPU pipeline ready (internal scale 1x"), std::string::npos) << output;
      ASSERT_TRUE(read_output_until(child, output, "tty: draw_frame: drawn")) << output;
      EXPECT_EQ(kill(child.pid(), SIGTERM), 0);
    }
    EXPECT_EQ(platform_process_wait(child, -1, &exit_code), ProcessWaitResult::exited);
    EXPECT_EQ(exit_code, c.runs ? 0 : 1);
  }
}

// Without a window the frame step still runs at every guest VBlank: its
// switches are read at the first frame and its reports arrive.
TEST_F(WindowRun, HeadlessFramesRunTheFrameStepWithoutAWindow) {
  ProcessSpawnOptions options;
  options.argv = {"env", "-u", "PSX_HEADLESS", "PSX_FRAME_REPORT_MS=1", "PSX_HOLD_PADS=ffef",
                  (dir_.path() / "varnlode").string(), "--headless", "--disc", VARNLODE_DRAW_DISC};
  options.capture_output = true;
  VarnlodeV4::ChildProcess child;
  std::string error;
  ASSERT_TRUE(platform_process_spawn(options, child, error)) << error;
  std::string output;
  ASSERT_TRUE(read_output_until(child, output, "varnlode: frame report every 1 ms")) << output;
  ASSERT_TRUE(read_output_until(child, output, "varnlode: PSX_HOLD_PADS 1 port(s)")) << output;
  ASSERT_TRUE(read_output_until(child, output, "tty: draw_frame: drawn")) << output;
  char chunk[4096];
  long count;
  while (output.find("varnlode: frames=") == std::string::npos &&
         (count = platform_process_read_output(child, chunk, sizeof chunk)) > 0)
    output.append(chunk, size_t(count));
  platform_process_kill_group(child);
  EXPECT_NE(output.find("varnlode: frames="), std::string::npos) << output;
  EXPECT_EQ(output.find("CALVANE_DISPLAY"), std::string::npos) << output;
}

// Desktop fullscreen is a window covering the display without SDL's
// fullscreen flag; leaving it puts the windowed size and decorations back.
// (The offscreen driver keeps no border to take away.)
TEST(WindowModes, DesktopFullscreenAndBack) {
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
  ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("modes", 800, 600, SDL_WINDOW_RESIZABLE);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  shell_reset_window_mode_tracking();
  SDL_Rect bounds{};
  ASSERT_TRUE(SDL_GetDisplayBounds(SDL_GetDisplayForWindow(window), &bounds)) << SDL_GetError();
  int w = 0, h = 0;

  ASSERT_EQ(shell_set_window_mode(window, kDesktopFullscreen), 0);
  EXPECT_EQ(shell_window_mode(), kDesktopFullscreen);
  SDL_GetWindowSize(window, &w, &h);
  EXPECT_EQ(w, bounds.w);
  EXPECT_EQ(h, bounds.h);
  EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
  EXPECT_EQ(shell_set_window_mode(window, kDesktopFullscreen), 0);  // already there

  ASSERT_EQ(shell_set_window_mode(window, kWindowed), 0);
  EXPECT_EQ(shell_window_mode(), kWindowed);
  SDL_GetWindowSize(window, &w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS, 0u);
  EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE, 0u);

  EXPECT_EQ(shell_set_window_mode(window, 3), -1);
  EXPECT_EQ(shell_set_window_mode(nullptr, kWindowed), -1);
  SDL_DestroyWindow(window);
}

TEST(WindowClose, RecordsItsExitOriginAndEndsWithCodeZero) {
  struct Exited {
    int code;
  };
  shell_set_process_exit([](int code) { throw Exited{code}; });
  try {
    shell_end_run("sdl_window_close");
    ADD_FAILURE() << "the run did not end";
  } catch (const Exited& exited) {
    EXPECT_EQ(exited.code, 0);
  }
  shell_set_process_exit(std::exit);
  EXPECT_STREQ(psx_exit_origin(), "sdl_window_close");
}

// A window closed while the render worker and the present thread run: the
// quit event ends the run with code 0 only after both threads were joined
// and the context came back to the thread that closes the window.
TEST(WindowClose, AQuitEventJoinsTheRenderAndPresentThreadsAndEndsWithCodeZero) {
  struct Exited {
    int code;
  };
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
  SDL_Window* window = open_shell_like_gl_window("varnlode window close", 320, 240);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  render_gl_install_hooks();
  ASSERT_EQ(gl_startup(window), 1);
  // The driver's own blocks keep naming it for the leak check's suppressions.
  pin_loaded_libraries();
  gpu_select_renderer(1);
  gpu_init();
  std::string said;
  ASSERT_EQ(start_render_thread(2, 3, &said), 1);
  EXPECT_EQ(said, "varnlode: present thread on (3 slots)\n");
  ASSERT_EQ(gl_ring_running(), 1);
  ASSERT_EQ(gl_present_thread_active(), 1);
  // Frames still in flight when the window closes.
  for (int frame = 0; frame < 3; ++frame) {
    for (const uint32_t word : {0x02204080u, uint32_t(frame) * 16u, 0x00100010u}) gpu_gp0_write(word);
    gl_present_display(0, 0, 320, 240, 0, 0);
    gl_rt_frame_boundary();
  }
  SDL_Event quit{};
  quit.type = SDL_EVENT_QUIT;
  ASSERT_TRUE(SDL_PushEvent(&quit)) << SDL_GetError();
  shell_set_process_exit([](int code) { throw Exited{code}; });
  try {
    shell_poll_events();
    ADD_FAILURE() << "the quit event did not end the run";
  } catch (const Exited& exited) {
    EXPECT_EQ(exited.code, 0);
  }
  shell_set_process_exit(std::exit);
  EXPECT_STREQ(psx_exit_origin(), "sdl_window_close");
  EXPECT_EQ(gl_ring_running(), 0);
  EXPECT_EQ(gl_present_thread_active(), 0);
  EXPECT_EQ(gl_rt_active(), 0);
  EXPECT_EQ(gl_main_context_window(), window);
  EXPECT_EQ(SDL_GL_GetCurrentWindow(), window);
  gl_configure_present_thread(0, 3);
  gpu_select_renderer(0);
  gl_shutdown();
  SDL_DestroyWindow(window);
}

TEST(AudioOutput, TheDummyDevicePullsThroughTheBridge) {
  SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
  ASSERT_TRUE(shell_open_audio_output(AudioHostRequest{}));
  double fill = 0, target = 0, correction = 0;
  uint64_t underruns = 0, drops = 0;
  int legacy = -1, rate = 0;
  ASSERT_EQ(shell_audio_stats(&fill, &target, &underruns, &drops, &correction, &legacy, &rate), 1);
  EXPECT_EQ(legacy, 0);
  EXPECT_EQ(rate, 44100);
  EXPECT_EQ(target, 180);
  // SDL's audio thread pulls through the bridge on its own.
  AudioBridgeStats stats{};
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    audio_bridge_snapshot(&stats, &fill);
  } while (stats.frames_pulled == 0);
  shell_close_audio_output();
  EXPECT_EQ(audio_stream_device(), 0u);
  EXPECT_EQ(shell_audio_stats(&fill, &target, &underruns, &drops, &correction, &legacy, &rate), 0);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace
