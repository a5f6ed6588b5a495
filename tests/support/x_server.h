// An X server of a test's own (Xvfb), for programs run with a real window.
#pragma once

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"

class XServer {
 public:
  // Starts the server; display() stays empty when none could be started.
  // Servers of tests running at the same moment pick displays at the same
  // moment, and a server that lost such a race may leave a socket without
  // its lock behind (which makes Xvfb's own choice fail ever after): each
  // process starts from a display of its own and moves on while one fails.
  XServer() {
    const int first = kFirstDisplay + int(getpid() % kDisplaySpread);
    for (int attempt = 0; attempt < kAttempts && display_.empty(); ++attempt) {
      if (!start(first + attempt)) return;
    }
  }
  // Ended by its polite signal: a killed server leaves its socket behind, and
  // the next server that picks the same display could not listen.
  ~XServer() { stop(); }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // ":N", or empty without a server.
  const std::string& display() const { return display_; }
  // Why no server runs, when none does.
  const std::string& error() const { return error_; }

  // NAME=VALUE settings that send an SDL program's window to this server.
  // With X11, SDL talks to the session bus; its library keeps a buffer it
  // never frees, which a sanitizer build would report when the program
  // exits: the suppression file for that is written into `folder`.
  std::vector<std::string> sdl_environment(const std::filesystem::path& folder) const {
    const std::filesystem::path suppressions = folder / "leaks.supp";
    std::ofstream(suppressions) << "leak:libdbus-1.so\n";
    return {"SDL_VIDEODRIVER=x11", "DISPLAY=" + display_, "LSAN_OPTIONS=suppressions=" + suppressions.string()};
  }

  void stop() {
    if (!running_) return;
    ::kill(server_.pid(), SIGTERM);
    int status = 0;
    platform_process_wait(server_, -1, &status);
    running_ = false;
  }

 private:
  static constexpr int kAttempts = 10;
  static constexpr int kFirstDisplay = 200;
  static constexpr int kDisplaySpread = 500;

  // False when Xvfb cannot be started at all.
  bool start(int display) {
    ProcessSpawnOptions options;
    options.argv = {"Xvfb", ":" + std::to_string(display), "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    options.capture_output = true;
    server_ = VarnlodeV4::ChildProcess();
    if (!platform_process_spawn(options, server_, error_)) return false;
    running_ = true;
    // The server names its display once it accepts clients, or ends.
    std::string output;
    char chunk[256];
    long count;
    while (output.find('\n') == std::string::npos &&
           (count = platform_process_read_output(server_, chunk, sizeof chunk)) > 0)
      output.append(chunk, size_t(count));
    const std::string first_line = output.substr(0, output.find('\n'));
    if (output.find('\n') != std::string::npos && !first_line.empty() &&
        first_line.find_first_not_of("0123456789") == std::string::npos) {
      display_ = ":" + first_line;
      return true;
    }
    error_ = output;
    stop();
    return true;
  }

  VarnlodeV4::ChildProcess server_;
  bool running_ = false;
  std::string display_;
  std::string error_;
};
