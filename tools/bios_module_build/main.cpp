// bios_module_build: translates a BIOS image into a BIOS module library.
//
//   bios_module_build --dump IMAGE --toolchain FOLDER --stem NAME --out LIBRARY
//                     --flavor 2 --arch-abi linux-x64 --compiler gcc|tcc
//                     [--gcc COMPILER] [--tcc TCC]
//
// The recompiler of the toolchain folder ("varnlode-bios") translates the
// image in the BIOS profile as a shared module into a private temporary
// folder; the C++ compiler builds the units into a library written beside
// LIBRARY under a temporary name and renamed over it once it passed the
// self-check, so LIBRARY is never left half-written. Every step prints one
// progress line with its prefix ("dump:", "emit:", "compile:", "self-check:")
// and "PSX_BIOS_MODULE_PUBLISHED" ends a successful build. Every tool runs
// with an argument vector, never through a shell.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "tools/bios_module_build/bios_module_build.h"

namespace {

using namespace VarnlodeV4;
namespace fs = std::filesystem;

constexpr uintmax_t kBiosImageBytes = 0x80000;
constexpr const char* kFlavor = "2";
constexpr const char* kArchAbi = "linux-x64";
constexpr const char* kRomLoadAddress = "0xBFC00000";
// Units compiled side by side.
constexpr const char* kUnits = "4";


// One progress line: the step's prefix and what it does.
void progress(const char* prefix, const std::string& text) {
  std::printf("%s %s\n", prefix, text.c_str());
  std::fflush(stdout);
}

int fail(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "bios_module_build: %s\n", message.c_str());
  return 1;
}

// Removes the private folder and an unpublished library however the build ends.
struct Scratch {
  fs::path folder;
  fs::path library;
  ~Scratch() {
    std::error_code ignored;
    if (!folder.empty()) fs::remove_all(folder, ignored);
    if (!library.empty()) fs::remove(library, ignored);
  }
};

bool make_private_folder(fs::path& folder, std::string& error) {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "varnlode-bios-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    error = "cannot create a temporary folder in " + base.string();
    return false;
  }
  folder = pattern;
  return true;
}

int build(const BuildRequest& request) {
  if (request.flavor != kFlavor) return fail("unsupported flavor '" + request.flavor + "' (this builder makes 2)");
  if (request.arch_abi != kArchAbi) {
    return fail("unsupported architecture '" + request.arch_abi + "' (this builder makes " + kArchAbi + ")");
  }
  CxxDriver driver;
  std::string error;
  if (!choose_cxx_driver(request, driver, error)) return fail(error);

  std::error_code ec;
  const uintmax_t size = fs::file_size(request.image, ec);
  if (ec) return fail("cannot read the image " + request.image.string() + ": " + ec.message());
  if (size != kBiosImageBytes) return fail("the image " + request.image.string() + " is not 512 KiB");
  progress("dump:", request.image.string() + " (" + std::to_string(size) + " bytes)");

  Scratch scratch;
  if (!make_private_folder(scratch.folder, error)) return fail(error);
  const fs::path sources = scratch.folder / "src";
  progress("emit:", "translating " + request.stem);
  if (!run_tool({(request.toolchain / "varnlode-bios").string(), "--profile", "bios", "--shared", "--name",
                 request.stem, "--load-address", kRomLoadAddress, "--units", kUnits, "--out", sources.string(),
                 request.image.string()},
                error)) {
    return fail("translation failed: " + error);
  }

  std::vector<fs::path> units;
  for (const fs::directory_entry& entry : fs::directory_iterator(sources, ec)) {
    if (entry.path().extension() == ".cpp") units.push_back(entry.path());
  }
  if (ec || units.empty()) return fail("the recompiler wrote no sources");
  const std::string include_root = (request.toolchain / "include").string();
  const std::vector<std::string> module_options = module_compile_options();
  std::vector<std::vector<std::string>> compiles;
  std::vector<std::string> link = {driver.program};
  const std::vector<std::string> link_options = module_link_options();
  link.insert(link.end(), link_options.begin(), link_options.end());
  for (const fs::path& unit : units) {
    fs::path object = unit;
    object.replace_extension(".o");
    std::vector<std::string> compile = {driver.program};
    compile.insert(compile.end(), driver.compile_options.begin(), driver.compile_options.end());
    compile.insert(compile.end(), module_options.begin(), module_options.end());
    compile.insert(compile.end(), {"-iquote", include_root, "-c", unit.string(), "-o", object.string()});
    compiles.push_back(std::move(compile));
    link.push_back(object.string());
  }
  progress("compile:", std::to_string(units.size()) + " units with " + driver.program);
  if (!run_tools(compiles, error)) return fail("compiling failed: " + error);

  scratch.library = request.out.string() + ".tmp" + std::to_string(getpid());
  link.insert(link.end(), driver.link_libraries.begin(), driver.link_libraries.end());
  link.insert(link.end(), {"-o", scratch.library.string()});
  progress("compile:", "linking the module");
  if (!run_tool(link, error)) return fail("linking failed: " + error);

  if (!check_module_exports(scratch.library, error)) return fail("self-check failed: " + error);
  progress("self-check:", "the four module exports are present");
  fs::rename(scratch.library, request.out, ec);
  if (ec) return fail("cannot publish " + request.out.string() + ": " + ec.message());
  scratch.library.clear();
  progress("PSX_BIOS_MODULE_PUBLISHED", request.out.string());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  BuildRequest request;
  std::string error;
  if (!parse_build_request(argc, argv, request, error)) return fail(error);
  return build(request);
}
