// Program entry. Answers the launcher's runtime probe; the start-up sequence
// grows here as the subsystems it drives arrive.
#include <cstdio>
#include <cstring>

#include "shell/build_info.h"

namespace {

void print_build_line() {
  std::printf("PS1_CALVANE_BUILD:%s\n", VarnlodeV4::kBuildId);
  std::fflush(stdout);
}

bool has_argument(int argc, char** argv, const char* probe) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], probe) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (has_argument(argc, argv, "--calvane-runtime-info")) {
    print_build_line();
    return 0;
  }
  print_build_line();
  std::printf("PS1_PGXP_HOOKS:1\n");
  std::fflush(stdout);
  std::fprintf(stderr, "varnlode: main() entered\n");
  std::fprintf(stderr, "varnlode: this build has no guest machine yet; only --calvane-runtime-info is answered\n");
  return 1;
}
