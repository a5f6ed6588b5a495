/*
 * Turns the program's arguments into launch options, netplay settings and window flags.
 * shell_parse_command_line walks the words once and offers each first to parse_valued, which moves
 * the shared index past the value it uses, then to parse_flag; what remains is an ignored switch
 * or a bare BIOS path. Paths may arrive split at their spaces, and shell_path_arg joins them
 * again. The flags that shell_may_show_dialogs reads are one record for the whole process, held by
 * shell_launch_flags.
 */
#include <cstdlib>

#include "platform/platform.h"
#include "platform/print.h"
#include "shell/launch_options.h"
#include "shell/paths.h"

namespace {


// Searching backwards from position 0 can match only at the start, so this is a prefix test.
bool begins_with_dashes(const std::string& arg) { return arg.rfind("--", 0) == 0; }

// Text without leading digits gives 0, and anything after the digits is ignored.
int32_t decimal(const std::string& text) { return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10)); }

// Switches that take one value; the value is read once the switch matched.
bool parse_valued(const std::string& name, const std::vector<std::string>& args, std::size_t& i,
                  LaunchOptions& options, NetplaySessionSettings& netplay) {
  if (name == "--bios") {
    options.bios_path = shell_path_arg(args, i);
    options.bios_from_command_line = true;
    options.bios_path_explicit = true;
  } else if (name == "--game") {
    options.game_path = shell_path_arg(args, i);
  } else if (name == "--disc") {
    options.disc_path = shell_path_arg(args, i);
  } else if (name == "--debug-port" || name == "--netplay-query") {
    // The value is stepped over and not stored; otherwise the main loop would take it for a bare
    // BIOS path.
    ++i;
  } else if (name == "--memcard-dir") {
    options.memcard_dir = shell_path_arg(args, i);
  } else if (name == "--renderer") {
    const std::string& value = args[++i];
    // An unknown renderer name is consumed like a valid one and leaves the override as it was.
    if (value == "software") options.renderer_override = 0;
    if (value == "opengl") options.renderer_override = 1;
    if (value == "vulkan") options.renderer_override = 2;
  } else if (name == "--window-title") {
    options.window_title = args[++i];
  } else if (name == "--net-slot") {
    // Each of the --net- switches with a value also turns netplay on, so --netplay is not needed
    // beside them.
    netplay.enabled = 1;
    netplay.slot = decimal(args[++i]);
  } else if (name == "--net-input-player") {
    netplay.enabled = 1;
    netplay.input_player = decimal(args[++i]);
  } else if (name == "--net-bind") {
    netplay.enabled = 1;
    netplay.bind = args[++i].substr(0, kNetplayAddressChars);
  } else if (name == "--net-peer") {
    netplay.enabled = 1;
    netplay.peer = args[++i].substr(0, kNetplayAddressChars);
  } else if (name == "--net-delay") {
    netplay.enabled = 1;
    netplay.delay = decimal(args[++i]);
  } else if (name == "--net-session-id") {
    netplay.enabled = 1;
    netplay.session_id = static_cast<uint32_t>(std::strtoul(args[++i].c_str(), nullptr, 10));
  } else {
    return false;
  }
  return true;
}

bool parse_flag(const std::string& name, NetplaySessionSettings& netplay, LaunchFlags& flags) {
  if (name == "--launcher" || name == "--no-launcher") return true;
  if (name == "--headless-opengl") {
    flags.headless = true;
    flags.hidden_opengl = true;
  } else if (name == "--headless") {
    flags.headless = true;
  } else if (name == "--hidden-window") {
    flags.hidden_window = true;
  } else if (name == "--netplay") {
    netplay.enabled = 1;
  } else {
    return false;
  }
  return true;
}

}  // namespace

LaunchFlags& shell_launch_flags() {
  static LaunchFlags flags;
  return flags;
}

bool shell_may_show_dialogs() { return !shell_launch_flags().headless && !shell_launch_flags().hidden_window; }

std::string shell_path_arg(const std::vector<std::string>& args, std::size_t& index) {
  // Needs a word after index; the main loop checks that before calling. The words "My" and
  // "BIOS.bin" are tried as "My", then as "My BIOS.bin".
  const std::size_t first = index + 1;
  std::string candidate = args[first];
  std::string result = shell_path_exists(candidate) ? candidate : std::string();
  std::size_t consumed = first;
  for (std::size_t next = first + 1; next < args.size() && !begins_with_dashes(args[next]); ++next) {
    candidate += " " + args[next];
    if (shell_path_exists(candidate)) {
      // Later hits replace earlier ones, so the longest existing path wins and index ends on its
      // last word. If none exists, the first word is returned and the others are left for the main
      // loop.
      result = candidate;
      consumed = next;
    }
  }
  index = consumed;
  return result.empty() ? args[first] : result;
}

void shell_parse_command_line(const std::vector<std::string>& args, LaunchOptions& options,
                              NetplaySessionSettings& netplay, LaunchFlags& flags) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A valued switch that comes last has no value; it is not recognised as a flag either and is
    // dropped by the dash test below.
    const bool has_value = i + 1 < args.size();
    if (has_value && parse_valued(arg, args, i, options, netplay)) continue;
    if (parse_flag(arg, netplay, flags)) continue;
    if (!arg.empty() && arg[0] == '-') continue;
    // Only one image can be chosen: once --bios or a bare word has set it, further bare words are
    // reported and skipped. A later --bios still replaces it.
    if (options.bios_from_command_line) {
      platform_print_stderr("varnlode: ignoring unexpected positional argument after BIOS selection: %s\n",
                            arg.c_str());
      continue;
    }
    options.bios_path = arg;
    options.bios_from_command_line = true;
    options.bios_path_explicit = true;
  }
  // The variable can switch headless on but never off, so a flag given on the command line stands.
  if (platform_env_switch_parse(EnvSwitchStyle::default_off, platform_env_text("PSX_HEADLESS"))) flags.headless = true;
}

bool shell_has_argument(const std::vector<std::string>& args, const char* probe) {
  // Starts at 1 because the first element is the program itself.
  for (std::size_t i = 1; i < args.size(); ++i)
    if (args[i] == probe) return true;
  return false;
}
