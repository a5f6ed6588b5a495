// Developer tool: the plugin audit of "--audit-mod-plugins" on its own.
// Usage: mod_audit [folder...]; folders end at the first argument that
// begins with "--". Exit code 0 for PASS, 1 for FAIL.
#include <cstdio>
#include <string>
#include <vector>

#include "modpkg/modpkg.h"

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> folders;
  for (int i = 1; i < argc && std::string(argv[i]).rfind("--", 0) != 0; ++i) folders.emplace_back(argv[i]);
  return VarnlodeV4::mods_report_plugin_audit(folders, stdout);
}
