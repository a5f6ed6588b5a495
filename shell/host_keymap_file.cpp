/*
 * Hands one key map source to host_keymap, with null when neither file exists. The menu label is
 * read only afterwards, so it names the key that is now bound.
 */
#include "shell/host_keymap_file.h"

#include <filesystem>
#include <system_error>

#include "input/input.h"
#include "menus/menus.h"
#include "shell/paths.h"

void shell_load_host_keymap(const char* argv0) {
  std::error_code error;
  const std::filesystem::path beside = shell_program_file(argv0, "config.ini");
  if (std::filesystem::exists(beside, error)) {
    host_keymap(beside.c_str());
  } else if (std::filesystem::exists("config.ini", error)) {
    host_keymap("config.ini");
  } else {
    host_keymap(nullptr);
  }
  // The save-state menu shows its own key.
  char label[32];
  menu_savestate_set_key_label(input_hotkey_label(HostKeyAction::SaveStateMenu, label, sizeof label));
}
