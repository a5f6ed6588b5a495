// The driver's command line.
#include <map>

#include "tools/overlay_compile/overlay_compile.h"

namespace VarnlodeV4 {

// Parses the driver's arguments by looking each option up in two tables whose values point at the
// request's own fields, so a value lands in place as soon as it is read and a repeated option
// keeps its last value. Required options are checked only after the loop, by emptiness, so an
// empty value counts as missing. On failure the request may already be partly filled.
bool parse_compile_request(int argc, char** argv, CompileRequest& request, std::string& error) {
  std::map<std::string, std::filesystem::path*> paths = {
      {"--captures", &request.captures},       {"--game-toml", &request.game_toml},
      {"--recompiler", &request.recompiler},   {"--runtime-include", &request.runtime_include},
      {"--project-root", &request.project_root}, {"--out-dir", &request.out_dir}};
  std::map<std::string, std::string*> texts = {
      {"--compiler", &request.compiler}, {"--gcc", &request.gcc}, {"--tcc", &request.tcc}};
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--cps") {
      request.cps = true;
      continue;
    }
    auto path = paths.find(option);
    auto text = texts.find(option);
    if (path == paths.end() && text == texts.end()) {
      error = "unknown option " + option;
      return false;
    }
    if (i + 1 >= argc) {
      error = option + " needs a value";
      return false;
    }
    if (path != paths.end()) {
      *path->second = argv[++i];
    } else {
      *text->second = argv[++i];
    }
  }
  // --project-root, --gcc, --tcc and --cps are not in this list and may be left out.
  for (const char* option : {"--captures", "--game-toml", "--recompiler", "--runtime-include", "--out-dir"}) {
    if (paths[option]->empty()) {
      error = std::string(option) + " is required";
      return false;
    }
  }
  if (request.compiler.empty()) {
    error = "--compiler is required";
    return false;
  }
  return true;
}

}  // namespace VarnlodeV4
