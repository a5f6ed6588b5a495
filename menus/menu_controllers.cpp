/*
 * Walks the player through nested native boxes and turns each choice into text settings in the
 * host's store. The boxes that change something write their keys with set and finish with
 * apply_and_save, which loads the input settings from the store before saving it, so a change is
 * loaded even when the save fails. Device, pad mode and deadzone are filed under the player's
 * prefix, while bindings are filed under the gamepad's GUID. What a player's box shows is read
 * back through input_player_device.
 */
#include "menus/menu_controllers.h"

#include <SDL3/SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "input/mapping.h"
#include "input/player_devices.h"
#include "menus/hooks/shell.h"
#include "menus/menu_box.h"

namespace {

constexpr int kInputsPerPage = 6;
// Integer division, so kPadInputs has to be a multiple of kInputsPerPage: 24 inputs would give 4
// pages, but 26 would give 4 as well and leave the last two without a page.
constexpr int kPages = kPadInputs / kInputsPerPage;
// How long a binding capture waits, and the stick travel that counts.
constexpr uint64_t kCaptureTimeoutMs = 15000;
// About 55% of an axis's full travel (18000 of 32767), so drift or a light touch does not count as
// a push.
constexpr int32_t kCaptureAxisThreshold = 18000;
constexpr int kCaptureButtons = 26;
constexpr int kCaptureAxes = 6;
constexpr uint32_t kCapturePollMs = 10;
constexpr int32_t kFullDeadzone = 32767;

// Players count from 0 here: the box titled "Player 1" writes keys that start with "player0.".
std::string player_prefix(int player) { return "player" + std::to_string(player) + "."; }

// Reloads the controller settings from the store and saves it.
void apply_and_save() {
  input_load_controller_settings(menus_shell_hooks.shell_controller_settings());
  if (!menus_shell_hooks.shell_settings_save())
    menu_show_notice("Could not save settings. Check that this game folder is writable.");
}

void set(const std::string& key, const std::string& value) {
  menus_shell_hooks.shell_settings_set(key.c_str(), value.c_str());
}

std::string player_text(const PlayerInputDevice& device) {
  const char* name = device.gamepad != nullptr ? SDL_GetGamepadName(device.gamepad) : nullptr;
  const std::string shown = name != nullptr       ? name
                            : device.kind == kDeviceKeyboard ? "Keyboard"
                                                             : "No controller connected";
  return "Device: " + shown + "\nMode: " + (device.mode == kPadModeDigital ? "Digital" : "Analog") +
         "\nDeadzone: " + std::to_string(device.deadzone * 100 / kFullDeadzone) + "%";
}

std::string guid_text_of(SDL_JoystickID id) {
  // Room for the GUID's 32 hex digits and the terminating zero.
  char text[40] = {};
  SDL_GUIDToString(SDL_GetJoystickGUIDForID(id), text, sizeof text);
  return text;
}

// The listed gamepad's GUID, or empty once it has gone: the list is read
// again and the gamepad found by its instance id, since positions move when
// a gamepad ahead of it leaves.
std::string guid_if_connected(SDL_JoystickID chosen) {
  int count = 0;
  SDL_JoystickID* ids = SDL_GetJoysticks(&count);
  std::string guid;
  for (int i = 0; ids != nullptr && i < count; ++i)
    if (ids[i] == chosen) guid = guid_text_of(chosen);
  SDL_free(ids);
  return guid;
}

void choose_device(int player) {
  std::vector<std::string> buttons = {"Automatic controller", "Keyboard", "None"};
  std::vector<SDL_JoystickID> listed;
  int count = 0;
  SDL_JoystickID* ids = SDL_GetJoysticks(&count);
  for (int i = 0; ids != nullptr && i < count; ++i) {
    // Joysticks SDL cannot treat as gamepads are left out. listed and the numbered buttons grow
    // together, so the button labelled "1:" stands for listed[0].
    if (ids[i] == 0 || !SDL_IsGamepad(ids[i])) continue;
    const char* name = SDL_GetGamepadNameForID(ids[i]);
    listed.push_back(ids[i]);
    buttons.push_back(std::to_string(listed.size()) + ": " + (name != nullptr ? name : "Controller"));
  }
  SDL_free(ids);
  buttons.push_back("Cancel");
  const int choice = menu_message_box("Choose controller", "Connect your wired PS4 controller before opening this list.",
                                      buttons);
  // With two gamepads listed there are six buttons: 0 to 2 are the fixed kinds, 3 and 4 the
  // gamepads and 5 "Cancel". Choice 4 picks listed[1]; choice 5 returns. A gamepad that left while
  // the box was open is stored as kind "2" with an empty guid, the same pair as "Automatic
  // controller".
  if (choice < 0 || choice >= int(buttons.size()) - 1) return;
  const std::string prefix = player_prefix(player);
  static const char* const kKinds[] = {"2", "1", "0"};
  set(prefix + "kind", choice < 3 ? kKinds[choice] : "2");
  set(prefix + "guid", choice < 3 ? "" : guid_if_connected(listed[size_t(choice - 3)]));
  apply_and_save();
}

// One poll of the gamepad: the binding it offers (empty when none has a
// name) and whether anything was pressed or pushed.
std::string capture_candidate(SDL_Gamepad* gamepad, bool* active) {
  for (int b = 0; b < kCaptureButtons; ++b) {
    // Buttons go before axes, and the lowest-numbered one held wins.
    if (!SDL_GetGamepadButton(gamepad, SDL_GamepadButton(b))) continue;
    *active = true;
    const char* name = SDL_GetGamepadStringForButton(SDL_GamepadButton(b));
    return name != nullptr ? name : "";
  }
  for (int a = 0; a < kCaptureAxes; ++a) {
    const int16_t value = SDL_GetGamepadAxis(gamepad, SDL_GamepadAxis(a));
    // Either direction counts, and the sign becomes the suffix: the left stick's x axis at -20000
    // gives "leftx-".
    if (std::abs(int32_t(value)) <= kCaptureAxisThreshold) continue;
    *active = true;
    const char* name = SDL_GetGamepadStringForAxis(SDL_GamepadAxis(a));
    return name != nullptr ? std::string(name) + (value < 0 ? "-" : "+") : "";
  }
  *active = false;
  return "";
}

// Waits for a released gamepad, then for the first button or stick moved.
// The events it drains that others act on (quit, gamepads coming and
// going) are put back for the event polling after the menu.
std::string capture_binding(SDL_Gamepad* gamepad) {
  const uint64_t start = SDL_GetTicks();
  // Held until the wait is over, because an event pushed back inside the loop would be polled
  // again straight away.
  std::vector<SDL_Event> put_back;
  bool released = false, cancelled = false, quit = false;
  std::string binding;
  while (SDL_GetTicks() - start < kCaptureTimeoutMs) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (event.type == SDL_EVENT_QUIT) quit = true;
      if (event.type == SDL_EVENT_QUIT || event.type == SDL_EVENT_GAMEPAD_ADDED ||
          event.type == SDL_EVENT_GAMEPAD_REMOVED)
        put_back.push_back(event);
      if (event.type == SDL_EVENT_KEY_DOWN && event.key.key == SDLK_ESCAPE) cancelled = true;
      if (quit) break;
    }
    // Tested after the event loop, whose polling also brings the gamepad state up to date. Quit,
    // Escape, a disconnect and the timeout all end with an empty binding.
    if (quit || cancelled || !SDL_GamepadConnected(gamepad)) break;
    bool active = false;
    const std::string candidate = capture_candidate(gamepad, &active);
    // Without this a button still held from before would be bound at once. A pressed input that
    // has no SDL name counts as active but offers no candidate, so the wait goes on.
    if (!active) released = true;
    if (released && !candidate.empty()) {
      binding = candidate;
      break;
    }
    SDL_Delay(kCapturePollMs);
  }
  for (SDL_Event& event : put_back) SDL_PushEvent(&event);
  return binding;
}

void bind_input(int player, const char* input) {
  PlayerInputDevice& device = input_player_device(player);
  if (device.gamepad == nullptr) {
    menu_show_notice("Select a connected controller first.");
    return;
  }
  // Taken before the box opens and compared after the capture, so a gamepad swapped in between
  // does not get a binding filed under its GUID.
  const int32_t instance = device.instance_id;
  const std::string name = input;
  if (menu_message_box("Map controller button",
                       "Bind " + name +
                           ".\nRelease the controller, then click Begin.\nPress the desired button or move a stick. "
                           "Escape cancels. Timeout: 15 seconds.",
                       {"Begin", "Cancel"}) != 0)
    return;
  SDL_Window* window = menus_shell_hooks.shell_host_window();
  const char* current = window != nullptr ? SDL_GetWindowTitle(window) : nullptr;
  // Copied, since SDL's pointer refers to the window's own title, which is about to be replaced.
  const std::string title = current != nullptr ? current : "";
  if (window != nullptr)
    SDL_SetWindowTitle(window, ("Bind " + name + " - press button / move stick (Esc cancels)").c_str());
  const std::string binding = capture_binding(device.gamepad);
  if (window != nullptr) SDL_SetWindowTitle(window, title.c_str());
  if (binding.empty() || device.gamepad == nullptr || device.instance_id != instance) {
    menu_show_notice("No binding saved. The capture was cancelled, timed out, or the controller disconnected.");
    return;
  }
  set("map." + std::string(device.saved_guid) + "." + name, binding);
  apply_and_save();
}

void map_buttons(int player) {
  int page = 0;
  while (true) {
    std::vector<std::string> buttons;
    for (int i = 0; i < kInputsPerPage; ++i) buttons.push_back(input_pad_input_name(page * kInputsPerPage + i));
    buttons.push_back("Next page");
    buttons.push_back("Back");
    const int choice = menu_message_box("Map buttons", "Choose a PS1 button or stick direction.", buttons);
    // Indices 0 to 5 are inputs, 6 is "Next page" and 7 "Back". On page 2, choice 3 is input 2 * 6
    // + 3 = 15. The same page opens again after a binding, and the last page leads to the first.
    if (choice < 0 || choice > kInputsPerPage) return;
    if (choice == kInputsPerPage) {
      page = (page + 1) % kPages;
      continue;
    }
    bind_input(player, input_pad_input_name(page * kInputsPerPage + choice));
  }
}

void pad_mode(int player) {
  const int choice =
      menu_message_box("PS1 pad mode", "Older games may require Digital mode.", {"Analog", "Digital", "Cancel"});
  if (choice != 0 && choice != 1) return;
  set(player_prefix(player) + "mode", choice == 0 ? "1" : "2");
  apply_and_save();
}

// The index counts twentieths of full travel: "10%" is index 1, so 2 * 32767 / 20 = 3276 is
// stored.
void deadzone(int player) {
  const int choice = menu_message_box("Deadzone", "Choose stick deadzone", {"5%", "10%", "15%", "20%", "Cancel"});
  if (choice < 0 || choice > 3) return;
  set(player_prefix(player) + "deadzone", std::to_string((choice + 1) * kFullDeadzone / 20));
  apply_and_save();
}

// The text is built on each pass, so it follows what the previous choice changed.
void player_box(int player) {
  while (true) {
    const int choice = menu_message_box("Player " + std::to_string(player + 1), player_text(input_player_device(player)),
                                        {"Choose device", "Map buttons", "Pad mode", "Deadzone", "Back"});
    switch (choice) {
      case 0: choose_device(player); break;
      case 1: map_buttons(player); break;
      case 2: pad_mode(player); break;
      case 3: deadzone(player); break;
      default: return;
    }
  }
}

}  // namespace

// Leaving a player's box ends the menu; it does not lead back to the player choice.
void menu_controller_settings() {
  const int choice = menu_message_box("Controllers", "Select player", {"Player 1", "Player 2", "Back"});
  if (choice == 0 || choice == 1) player_box(choice);
}
