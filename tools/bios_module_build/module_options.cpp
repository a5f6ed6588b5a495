// The options native module libraries (BIOS modules, overlay shards) are
// compiled and linked with.
#include <algorithm>
#include <string_view>

#include "tools/bios_module_build/bios_module_build.h"

namespace VarnlodeV4 {

std::vector<std::string> module_compile_options() {
  std::vector<std::string> options = {"-std=c++20", "-O2", "-fPIC", "-fvisibility=hidden", "-Wno-unused-label",
                                      "-Wno-unused-variable", "-Wno-tautological-compare"};
  const std::string_view optimization = VARNLODE_TRANSLATED_CODE_OPTIMIZATION;
  for (std::size_t at = 0; at < optimization.size();) {
    // At the last piece find gives npos, which min turns into the text's size. For "a,b" the
    // pieces are [0,1) and [2,3), then at becomes 4 and the loop ends.
    const std::size_t comma = std::min(optimization.find(',', at), optimization.size());
    options.emplace_back(optimization.substr(at, comma - at));
    at = comma + 1;
  }
  return options;
}

// The -Wl, prefix passes -Bsymbolic through to the linker, so these options belong to a compiler
// driver's command line.
std::vector<std::string> module_link_options() { return {"-shared", "-Wl,-Bsymbolic"}; }

}  // namespace VarnlodeV4
