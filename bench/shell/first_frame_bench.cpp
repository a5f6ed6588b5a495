// Start-up to the first presented frames. Each run starts the program from a
// scratch folder (a copy of it and the built-in BIOS beside it) with a window
// under SDL's offscreen video driver and the dummy audio driver, on the
// picture disc, and takes two figures from the start:
// - first frame: the frame report's first line, printed as host frame 1
//   begins; that frame is presented a moment later;
// - first picture: a present shot requested at frame 1 is served by the
//   first frame that shows something, the guest program's picture after its
//   disc has booted; the figure includes writing the shot (a 640x480 stored
//   PNG, about 1 MB).
//
//   bench_shell_first_frame [runs] [NAME=value...]   (default 10 runs; the
//   assignments go into the program's environment)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/platform.h"
#include "platform/print.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Figures {
  double first_frame_ms = 0;
  double first_picture_ms = 0;
};

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

Figures one_run(const fs::path& dir, const std::vector<std::string>& environment) {
  const fs::path shot = dir / "first.png";
  fs::remove(shot);
  ProcessSpawnOptions options;
  options.argv = {"env", "-u", "PSX_HEADLESS", "SDL_VIDEODRIVER=offscreen", "SDL_AUDIO_DRIVER=dummy",
                  "PSX_FRAME_REPORT_MS=100000", "VARNLODE_PRESENT_SHOT=1:" + shot.string()};
  options.argv.insert(options.argv.end(), environment.begin(), environment.end());
  options.argv.insert(options.argv.end(), {(dir / "varnlode").string(), "--disc", VARNLODE_DRAW_DISC});
  options.capture_output = true;
  VarnlodeV4::ChildProcess child;
  std::string error;
  const Clock::time_point start = Clock::now();
  if (!platform_process_spawn(options, child, error)) {
    platform_print_stderr("cannot start the program: %s\n", error.c_str());
    std::exit(1);
  }
  Figures figures;
  std::atomic<bool> output_ended{false};
  std::thread reader([&] {
    std::string output;
    char chunk[4096];
    long count;
    const char* first_line = "varnlode: frame report every";
    while ((count = platform_process_read_output(child, chunk, sizeof chunk)) > 0) {
      const bool seen = output.find(first_line) != std::string::npos;
      output.append(chunk, size_t(count));
      if (!seen && output.find(first_line) != std::string::npos) figures.first_frame_ms = ms_since(start);
    }
    output_ended.store(true);
  });
  while (!fs::exists(shot) && !output_ended.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  figures.first_picture_ms = ms_since(start);
  platform_process_kill_group(child);
  reader.join();
  if (!fs::exists(shot) || figures.first_frame_ms == 0) {
    platform_print_stderr("the program ended before its first picture\n");
    std::exit(1);
  }
  return figures;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const std::vector<std::string> environment(argv + std::min(argc, 2), argv + argc);
  const fs::path dir = fs::temp_directory_path() / ("varnlode-first-frame-" + std::to_string(::getpid()));
  fs::create_directories(dir / "bios");
  fs::copy_file(VARNLODE_PROGRAM, dir / "varnlode", fs::copy_options::overwrite_existing);
  fs::copy_file(VARNLODE_OPENBIOS_IMAGE, dir / "bios" / "openbios.bin", fs::copy_options::overwrite_existing);
  std::vector<double> frames, pictures;
  for (int i = 0; i < runs; ++i) {
    const Figures figures = one_run(dir, environment);
    frames.push_back(figures.first_frame_ms);
    pictures.push_back(figures.first_picture_ms);
  }
  fs::remove_all(dir);
  platform_print_stdout("start-up to first presented frame: median %.1f ms (best %.1f, worst %.1f) over %d runs\n",
                        median(frames), *std::min_element(frames.begin(), frames.end()),
                        *std::max_element(frames.begin(), frames.end()), runs);
  platform_print_stdout("start-up to first picture of the disc's program: median %.1f ms (best %.1f, worst %.1f)\n",
                        median(pictures), *std::min_element(pictures.begin(), pictures.end()),
                        *std::max_element(pictures.begin(), pictures.end()));
  return 0;
}
