// overlay_compile: compiles the functions of the capture file into native
// overlay shards in the cache folder the runtime reads.
//
//   overlay_compile --captures FILE --game-toml FILE --recompiler PROGRAM
//                   --runtime-include FOLDER --project-root FOLDER
//                   --out-dir CACHE [--cps] --compiler gcc|tcc [--gcc COMPILER]
//
// The C++ compiler is --gcc, else the one the first line of compiler.txt in
// the project root (the toolchain folder) names, else g++; the tcc tier is
// refused, since the translated sources are C++.
// Per entry of the capture file and per segment with dispatch entries, the
// recompiler's shard profile translates the captured bytes into one unit and
// its manifest; the C++ compiler builds "RRRRRRRR_NNNNNNNN.so" under a
// temporary name beside its final one, its exports are checked against the
// manifest, the manifest and then the library are moved into place, and
// "PSX_SHARD_PUBLISHED <path>" names it. A shard already in the cache is
// skipped. "PSX_SHARD_RESULT ok=%u failed=%u skipped=%u" ends every run that
// got as far as the capture file; the exit code is 0 only when nothing failed.
// Every tool runs with an argument vector, never through a shell.
#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "config/game_config.h"
#include "overlay/shard_cache.h"
#include "platform/platform.h"
#include "tools/bios_module_build/bios_module_build.h"
#include "tools/overlay_compile/overlay_compile.h"

namespace {

using namespace VarnlodeV4;
namespace fs = std::filesystem;

int fail(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "overlay_compile: %s\n", message.c_str());
  return 1;
}

bool read_bytes(const fs::path& path, std::vector<std::uint8_t>& out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

// Removes the private folder however the run ends.
struct Scratch {
  fs::path folder;
  ~Scratch() {
    std::error_code ignored;
    if (!folder.empty()) fs::remove_all(folder, ignored);
  }
};

bool make_private_folder(fs::path& folder, std::string& error) {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "varnlode-shards-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    error = "cannot create a temporary folder in " + base.string();
    return false;
  }
  folder = pattern;
  return true;
}

enum class Outcome { kPublished, kSkipped, kFailed };

class ShardBuilder {
 public:
  ShardBuilder(const CompileRequest& request, const CxxDriver& driver, const fs::path& base, const fs::path& scratch)
      : request_(request), driver_(driver), base_(base), scratch_(scratch) {}

  Outcome build(const ShardJob& job) {
    const fs::path folder = shard_folder(base_, job.segment);
    const fs::path library = folder / (job.file_stem + ".so");
    const fs::path manifest = folder / (job.file_stem + ".ranges");
    std::error_code ec;
    if (fs::exists(library, ec) && fs::exists(manifest, ec)) return Outcome::kSkipped;

    const std::string name = fmt::format("shard_{}_{:08x}", job.file_stem, job.segment);
    const fs::path work = scratch_ / name;
    fs::create_directories(work, ec);
    const fs::path image = work / "image.bin";
    std::string error;
    if (ec || !platform_replace_file(image, job.bytes->data(), job.bytes->size(), error)) {
      return failed(job, "cannot write the image: " + (ec ? ec.message() : error));
    }
    std::vector<std::string> emit = {request_.recompiler.string(), "--profile", "shard", "--name", name,
                                     "--load-address", fmt::format("0x{:08X}", job.load_address), "--out",
                                     work.string()};
    for (std::uint32_t entry : job.entries) {
      emit.push_back("--entry");
      emit.push_back(fmt::format("0x{:08X}", entry));
    }
    emit.push_back(image.string());
    if (!run_tool(emit, error)) return failed(job, "translation failed: " + error);
    const fs::path unit = work / (name + ".cpp");
    std::vector<std::uint8_t> ranges;
    if (!fs::exists(unit, ec) || !read_bytes(work / (name + ".ranges"), ranges)) {
      std::printf("skip: %s: no function can run natively\n", job.file_stem.c_str());
      return Outcome::kSkipped;
    }

    fs::create_directories(folder, ec);
    if (ec) return failed(job, "cannot create " + folder.string() + ": " + ec.message());
    const fs::path temporary = folder / (job.file_stem + ".so.tmp" + std::to_string(getpid()));
    std::vector<std::string> compile = {driver_.program};
    compile.insert(compile.end(), driver_.compile_options.begin(), driver_.compile_options.end());
    const std::vector<std::string> options = module_compile_options();
    compile.insert(compile.end(), options.begin(), options.end());
    compile.insert(compile.end(), {"-iquote", request_.runtime_include.string(), unit.string()});
    const std::vector<std::string> link = module_link_options();
    compile.insert(compile.end(), link.begin(), link.end());
    // Every symbol resolved at link time: a shard binds nothing of the runtime.
    compile.push_back("-Wl,-z,defs");
    compile.insert(compile.end(), driver_.link_libraries.begin(), driver_.link_libraries.end());
    compile.insert(compile.end(), {"-o", temporary.string()});
    std::printf("compile: %s with %s\n", job.file_stem.c_str(), driver_.program.c_str());
    const bool built = run_tool(compile, error);
    if (!built || !check_shard_exports(temporary, ranges, error)) {
      fs::remove(temporary, ec);
      return failed(job, built ? "exports check failed: " + error : "compiling failed: " + error);
    }
    // The manifest first: a library the runtime sees always has its manifest.
    if (!platform_replace_file(manifest, ranges.data(), ranges.size(), error)) {
      fs::remove(temporary, ec);
      return failed(job, "cannot write " + manifest.string() + ": " + error);
    }
    fs::rename(temporary, library, ec);
    if (ec) {
      fs::remove(temporary, ec);
      return failed(job, "cannot publish " + library.string());
    }
    const fs::path final_path = fs::canonical(library, ec);
    std::printf("PSX_SHARD_PUBLISHED %s\n", (ec ? library : final_path).c_str());
    std::fflush(stdout);
    return Outcome::kPublished;
  }

 private:
  static Outcome failed(const ShardJob& job, const std::string& why) {
    std::printf("failed: %s: %s\n", job.file_stem.c_str(), why.c_str());
    return Outcome::kFailed;
  }

  const CompileRequest& request_;
  const CxxDriver& driver_;
  fs::path base_;
  fs::path scratch_;
};

int run(const CompileRequest& request) {
  BuildRequest compiler;
  compiler.compiler = request.compiler;
  // --gcc, else the toolchain's compiler.txt, else g++.
  compiler.gcc = request.gcc.empty() ? platform_toolchain_compiler(request.project_root) : request.gcc;
  compiler.toolchain = request.project_root;
  CxxDriver driver;
  std::string error;
  if (!choose_cxx_driver(compiler, driver, error)) return fail(error);

  GameConfig game;
  try {
    game = config_load_game_toml(request.game_toml);
  } catch (const std::exception& e) {
    return fail(request.game_toml.string() + ": " + e.what());
  }
  if (game.name.empty()) return fail(request.game_toml.string() + " names no game ([game] name)");
  std::vector<std::uint8_t> text;
  if (!read_bytes(request.captures, text)) return fail("cannot read " + request.captures.string());
  std::vector<CaptureEntry> entries;
  if (!parse_capture_file(text, entries, error)) return fail(request.captures.string() + ": " + error);

  const fs::path base = overlay_cache_base_dir(request.out_dir.string(), game.name, "gcc",
                                               config_site_fingerprint(game));
  Scratch scratch;
  if (!make_private_folder(scratch.folder, error)) return fail(error);
  ShardBuilder builder(request, driver, base, scratch.folder);
  unsigned ok = 0, failed = 0, skipped = 0;
  for (const ShardJob& job : plan_shards(entries)) {
    switch (builder.build(job)) {
      case Outcome::kPublished: ++ok; break;
      case Outcome::kSkipped: ++skipped; break;
      case Outcome::kFailed: ++failed; break;
    }
  }
  std::printf("PSX_SHARD_RESULT ok=%u failed=%u skipped=%u\n", ok, failed, skipped);
  std::fflush(stdout);
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  CompileRequest request;
  std::string error;
  if (!parse_compile_request(argc, argv, request, error)) return fail(error);
  return run(request);
}
