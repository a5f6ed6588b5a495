// What the command line asks for: the results start-up keeps for choosing
// the disc and the BIOS, the headless flags and the netplay request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/netplay_settings.h"

struct LaunchOptions {
  // A placeholder: every source that marks the path explicit replaces it.
  std::string bios_path = "bios/OpenBIOS.BIN";
  bool bios_from_command_line = false;
  bool bios_path_explicit = false;
  std::optional<std::string> game_path;
  std::optional<std::string> disc_path;
  std::optional<std::string> memcard_dir;
  int32_t renderer_override = -1;  // 0 software, 1 opengl, 2 vulkan
  std::optional<std::string> window_title;
};

// Every dialog and message box is suppressed when headless or hidden-window.
struct LaunchFlags {
  bool headless = false;
  bool hidden_opengl = false;
  bool hidden_window = false;
};
LaunchFlags& shell_launch_flags();
// Whether the player may be asked through a dialog or message box.
bool shell_may_show_dialogs();

// The value of a path switch whose value the launcher may have split at
// blanks: the longest run of following arguments, joined by one blank, that
// names something existing (stopping before "--" arguments); else the one
// argument after the switch. index ends on the last argument consumed.
std::string shell_path_arg(const std::vector<std::string>& args, std::size_t& index);

// Reads the switches after the program name; then PSX_HEADLESS also sets
// headless.
void shell_parse_command_line(const std::vector<std::string>& args, LaunchOptions& options,
                              NetplaySessionSettings& netplay, LaunchFlags& flags);

// Whether any argument after the program name equals probe.
bool shell_has_argument(const std::vector<std::string>& args, const char* probe);
