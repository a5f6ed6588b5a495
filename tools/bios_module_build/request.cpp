// The builder's command line and the C++ driver it compiles with.
#include <map>

#include "tools/bios_module_build/bios_module_build.h"

namespace VarnlodeV4 {

bool parse_build_request(int argc, char** argv, BuildRequest& request, std::string& error) {
  // Both tables point into request, so values land there as they are read: a repeated option keeps
  // its last value, and a failed parse can leave request partly filled.
  std::map<std::string, std::string*> text_options = {
      {"--stem", &request.stem},         {"--flavor", &request.flavor}, {"--arch-abi", &request.arch_abi},
      {"--compiler", &request.compiler}, {"--gcc", &request.gcc},       {"--tcc", &request.tcc}};
  std::map<std::string, std::filesystem::path*> path_options = {
      {"--dump", &request.image}, {"--toolchain", &request.toolchain}, {"--out", &request.out}};
  // Arguments go in pairs, option then value; the value is taken as it stands, even when it begins
  // with dashes.
  for (int i = 1; i < argc; i += 2) {
    const std::string option = argv[i];
    if (i + 1 >= argc) {
      error = option + " needs a value";
      return false;
    }
    if (auto text = text_options.find(option); text != text_options.end()) {
      *text->second = argv[i + 1];
    } else if (auto path = path_options.find(option); path != path_options.end()) {
      *path->second = argv[i + 1];
    } else {
      error = "unknown option " + option;
      return false;
    }
  }
  // An option given an empty value counts as missing. The map is sorted, so with several paths
  // missing --dump is reported first.
  for (const auto& [option, value] : path_options) {
    if (value->empty()) {
      error = option + " is required";
      return false;
    }
  }
  // --gcc and --tcc are left out because they are optional.
  for (const char* option : {"--stem", "--flavor", "--arch-abi", "--compiler"}) {
    if (text_options[option]->empty()) {
      error = std::string(option) + " is required";
      return false;
    }
  }
  return true;
}

bool choose_cxx_driver(const BuildRequest& request, CxxDriver& driver, std::string& error) {
  if (request.compiler == "tcc") {
    error = "tcc cannot compile the translated sources, which are C++: install g++ or name a C++ compiler in " +
            (request.toolchain / "compiler.txt").string();
    return false;
  }
  if (request.compiler != "gcc") {
    error = "unknown compiler '" + request.compiler + "' (gcc or tcc)";
    return false;
  }
  // Only the file name is examined, so a folder with ++ or gcc in its name does not sway the
  // choice.
  const std::string name = std::filesystem::path(request.gcc).filename().string();
  const auto ends_with = [&](const std::string& tail) {
    return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  };
  // A ++ anywhere in the name marks a C++ driver, as in g++-12, which needs no extra options. The
  // next branch takes C drivers: x86_64-linux-gnu-gcc by its ending, gcc-12 by the "gcc-" inside
  // it.
  if (!request.gcc.empty() && name.find("++") != std::string::npos) {
    driver = {request.gcc, {}, {}};
  } else if (!request.gcc.empty() && (ends_with("gcc") || name.find("gcc-") != std::string::npos)) {
    // The C driver compiles C++ when told so, and links the C++ library when named.
    driver = {request.gcc, {"-x", "c++"}, {"-lstdc++"}};
  } else {
    driver = {"g++", {}, {}};
  }
  return true;
}

}  // namespace VarnlodeV4
