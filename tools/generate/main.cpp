// varnlode-generate: turns a player's game into varnlode's game module and
// builds varnlode and the headless runner with it (tools/generate.sh).
//
//   varnlode-generate --game GAME.toml [--disc IMAGE] [--out DIR] [--jobs N]
//                     [--units N] [--cmake-option -DNAME=VALUE]... [--translate-only]
//
// Reads the description with the program's own reader; takes its [game] exe,
// or when that names no file the boot file SYSTEM.CNF names on the disc
// (--disc, else the description's first disc); translates it as its
// [recompiler] table says into the description's out_dir; builds in DIR
// (default build-<module> in the source tree) and puts game.toml beside the
// programs; --translate-only stops after the translation. Every refusal is one line naming the file, exit code 1; nothing
// is left half-written.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "config/game_config.h"
#include "tools/generate/game_build.h"
#include "tools/generate/game_image.h"
#include "tools/generate/game_toml_copy.h"
#include "tools/generate/translation.h"

namespace fs = std::filesystem;

namespace {

struct Arguments {
  fs::path game, disc, out;
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  unsigned units = 0;
  std::vector<std::string> cmake_options;
  bool translate_only = false;
};

int usage(const std::string& why) {
  std::fprintf(stderr,
               "generate: %s\nusage: tools/generate.sh --game GAME.toml [--disc IMAGE] [--out DIR] [--jobs N] "
               "[--units N] [--cmake-option -DNAME=VALUE]... [--translate-only]\n",
               why.c_str());
  return 2;
}

bool parse_count(const std::string& text, unsigned& value) {
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = unsigned(std::stoul(text));
  return value > 0;
}

std::string parse(int argc, char** argv, Arguments& a) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--translate-only") {
      a.translate_only = true;
      continue;
    }
    if (i + 1 >= argc) return arg + " needs a value";
    const std::string value = argv[++i];
    if (arg == "--game") a.game = value;
    else if (arg == "--disc") a.disc = value;
    else if (arg == "--out") a.out = value;
    else if (arg == "--jobs") {
      if (!parse_count(value, a.jobs)) return "--jobs wants a whole number above 0, not '" + value + "'";
    } else if (arg == "--units") {
      if (!parse_count(value, a.units)) return "--units wants a whole number above 0, not '" + value + "'";
    } else if (arg == "--cmake-option") {
      if (value.rfind("-D", 0) != 0) return "--cmake-option wants -DNAME=VALUE, not '" + value + "'";
      a.cmake_options.push_back(value);
    } else {
      return "unknown argument " + arg;
    }
  }
  if (a.game.empty()) return "--game is required";
  return {};
}

int refuse(const std::string& why) {
  std::fprintf(stderr, "generate: %s\n", why.c_str());
  return 1;
}

// Removes what a failed build leaves: the folder when this run made it, else
// the programs and description, so that nothing half-built can be started.
void clear_failed_build(const fs::path& dir, bool made_here) {
  std::error_code ignored;
  if (made_here) {
    fs::remove_all(dir, ignored);
    return;
  }
  for (const char* program : kGameBuildPrograms) fs::remove(dir / program, ignored);
  fs::remove(dir / "bin" / "game.toml", ignored);
}

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

int run(const Arguments& a) {
  const auto started = std::chrono::steady_clock::now();
  GameConfig game;
  try {
    game = config_load_game_toml(a.game);
  } catch (const std::exception& e) {
    // The reader's own message; its first line names the file and the fault.
    const std::string what = e.what();
    return refuse(what.substr(0, what.find('\n')));
  }
  std::string error;
  const std::optional<GameImage> image = generate_read_game_image(game, a.disc, error);
  if (!image) return refuse(error);
  const unsigned units = a.units ? a.units : std::max(8u, a.jobs * 2);
  const std::optional<VarnlodeV4::RecompilerOptions> options = generate_recompiler_options(game, units, error);
  if (!options) return refuse(error);

  const fs::path source_dir = VARNLODE_SOURCE_DIR;
  const fs::path build_dir = fs::absolute(a.out.empty() ? source_dir / ("build-" + options->name) : a.out);
  const fs::path module_dir = game.out_dir_path / options->name;
  std::printf("generate: translating %s into %s\n", image->origin.c_str(), module_dir.string().c_str());
  std::fflush(stdout);
  size_t functions = 0;
  if (!generate_translate(*image, *options, module_dir, functions, error)) return refuse(error);
  std::printf("generate: %zu functions in %u units\n", functions, units);
  if (a.translate_only) return 0;

  GameBuildRequest request;
  request.source_dir = source_dir;
  request.build_dir = build_dir;
  request.module_dir = module_dir;
  request.module_name = options->name;
  request.module_units = units;
  request.jobs = a.jobs;
  request.cmake_options = a.cmake_options;
  const bool made_here = !fs::exists(build_dir);
  const fs::path description = build_dir / "bin" / "game.toml";
  if (!generate_build(request, error) || !generate_write_game_toml(game, a.disc, description, error)) {
    clear_failed_build(build_dir, made_here);
    return refuse(error);
  }

  rusage children{}, self{};
  getrusage(RUSAGE_CHILDREN, &children);
  getrusage(RUSAGE_SELF, &self);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double cpu = seconds(children.ru_utime) + seconds(children.ru_stime) + seconds(self.ru_utime) +
                     seconds(self.ru_stime);
  const long peak_kib = std::max(children.ru_maxrss, self.ru_maxrss);
  std::printf("generate: built %s and %s with the game module %s\n", (build_dir / kGameBuildPrograms[0]).c_str(),
              (build_dir / kGameBuildPrograms[1]).c_str(), options->name.c_str());
  // It finds game.toml beside itself; the disc is asked for as for any game.
  const fs::path disc = !a.disc.empty() ? fs::absolute(a.disc) : game.disc_paths.empty() ? "" : game.disc_paths.front();
  std::printf("generate: start it with: %s --disc %s\n", (build_dir / kGameBuildPrograms[0]).c_str(),
              disc.empty() ? "IMAGE" : disc.c_str());
  std::printf("generate: took %.1f s (CPU %.1f s), peak memory %.0f MiB (largest process)\n", wall, cpu,
              double(peak_kib) / 1024.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  const std::string error = parse(argc, argv, arguments);
  if (!error.empty()) return usage(error);
  return run(arguments);
}
