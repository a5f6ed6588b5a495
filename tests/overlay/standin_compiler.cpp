// A stand-in for the overlay compile driver: prints what it is told, records
// its arguments and environment, may start a child of its own, and exits
// with the code it is given.
//
//   standin_compiler [--print TEXT]... [--args FILE] [--env FILE]
//                    [--grandchild PIDFILE] [--stray PIDFILE] [--sleep SECONDS] [--exit CODE] [-- ARGS...]
//
// --grandchild starts a sleeping child in the same process group; --stray one
// in a session of its own that keeps the output pipe open after the stand-in
// exits. Both write their pid to PIDFILE.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

extern char** environ;

namespace {

void start_sleeper(const char* pid_file, bool own_session) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (own_session) setsid();
    std::ofstream(pid_file) << getpid() << "\n";
    sleep(own_session ? 5 : 60);
    _exit(0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int exit_code = 0;
  unsigned sleep_seconds = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : "";
    if (arg == "--") break;
    if (arg == "--print") {
      std::printf("%s\n", value);
    } else if (arg == "--args") {
      std::ofstream out(value);
      for (int k = 0; k < argc; ++k) out << argv[k] << "\n";
    } else if (arg == "--env") {
      std::ofstream out(value);
      for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "PSX_OVERLAY_", 12) == 0) out << *e << "\n";
      }
    } else if (arg == "--grandchild" || arg == "--stray") {
      std::fflush(stdout);
      start_sleeper(value, arg == "--stray");
    } else if (arg == "--sleep") {
      sleep_seconds = unsigned(std::atoi(value));
    } else if (arg == "--exit") {
      exit_code = std::atoi(value);
    } else {
      continue;
    }
    ++i;
  }
  std::fflush(stdout);
  if (sleep_seconds) sleep(sleep_seconds);
  return exit_code;
}
