// After the BIOS is loaded: the renderer choice, the console devices, the
// disc and the memory cards, then the headless frontend or the window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "shell/host_window.h"
#include "shell/writable_state.h"

struct HostBringUp {
  int32_t renderer = 1;  // 0 software, 1 opengl, 2 vulkan
  std::filesystem::path disc;
  std::string expected_disc_id;
  WritableState state;
  uint32_t entry_pc = 0;
  bool netplay_requested = false;
  HostWindowRequest window;  // used unless headless
  // With a game description: its executable and where it loads, for the
  // text image guard.
  bool have_game = false;
  std::filesystem::path game_exe;
  uint32_t load_address = 0;
};

// False after printing why start-up cannot go on.
bool shell_bring_up_host(const HostBringUp& request);
