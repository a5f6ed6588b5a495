/*
 * Shows message boxes and an open-file dialog through SDL, or stays on standard error where
 * dialogs are not allowed. The freeze watchdog is suspended while the player has a window open,
 * because the calling thread makes no progress then. The file dialog answers through a callback,
 * which fills a DialogWait on the caller's stack while shell_prompt_open_file waits and pumps
 * events.
 */
#include "shell/player_dialogs.h"

#include <SDL3/SDL.h>

#include <atomic>

#include "diag/freeze_watchdog.h"
#include "platform/print.h"
#include "shell/launch_options.h"

namespace {

// "*.cue;*.bin" becomes "cue;bin"; "*.*" becomes "*".
std::string dialog_pattern(const std::string& pattern) {
  std::string result;
  std::size_t start = 0;
  while (start <= pattern.size()) {
    // The last item has no semicolon after it: end becomes the text's length, and start then
    // passes it and ends the loop.
    const std::size_t end = std::min(pattern.find(';', start), pattern.size());
    std::string item = pattern.substr(start, end - start);
    if (item.rfind("*.", 0) == 0) item = item.substr(2);
    if (!result.empty()) result += ';';
    result += item;
    start = end + 1;
  }
  return result;
}

// SDL may run the callback on another thread. done is stored last, so a waiter that sees it set
// also sees chosen and picked.
struct DialogWait {
  std::atomic<bool> done{false};
  std::filesystem::path chosen;
  bool picked = false;
};

void dialog_finished(void* user, const char* const* files, int) {
  auto* wait = static_cast<DialogWait*>(user);
  // A null list means an error and an empty one a cancel; both leave picked false.
  if (files != nullptr && files[0] != nullptr) {
    wait->chosen = files[0];
    wait->picked = true;
  }
  wait->done.store(true);
}

}  // namespace

void shell_report(ReportKind kind, const std::string& title, const std::string& text) {
  platform_print_stderr("%s: %s\n", title.c_str(), text.c_str());
  if (!shell_may_show_dialogs()) return;
  const SDL_MessageBoxFlags flags =
      kind == ReportKind::warning ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
  // The player reads the box while the emulation thread waits: no freeze.
  diag_watchdog_suspend(1);
  SDL_ShowSimpleMessageBox(flags, title.c_str(), text.c_str(), nullptr);
  diag_watchdog_suspend(0);
}

void shell_report_error(const std::string& title, const std::string& text) {
  shell_report(ReportKind::warning, title, text);
}

bool shell_prompt_open_file(const std::string& title, const FileFilter& filter, std::filesystem::path& path,
                            const std::string& switch_name) {
  if (!shell_may_show_dialogs()) {
    platform_print_stderr(
        "varnlode: headless \xE2\x80\x94 cannot prompt for '%s'.\n  Supply it on the command line:  %s <path>"
        "   (or set it in game.toml).\n",
        title.c_str(), switch_name.c_str());
    return false;
  }
  if (!SDL_WasInit(SDL_INIT_VIDEO) && !SDL_InitSubSystem(SDL_INIT_VIDEO)) return false;
  std::vector<std::string> patterns;
  for (const auto& entry : filter) patterns.push_back(dialog_pattern(entry.second));
  // The filters hold bare pointers into filter and patterns. patterns is therefore filled
  // completely first, since growing it could move its strings.
  std::vector<SDL_DialogFileFilter> filters;
  for (std::size_t i = 0; i < filter.size(); ++i) filters.push_back({filter[i].first.c_str(), patterns[i].c_str()});
  DialogWait wait;
  SDL_PropertiesID props = SDL_CreateProperties();
  SDL_SetPointerProperty(props, SDL_PROP_FILE_DIALOG_FILTERS_POINTER, filters.data());
  SDL_SetNumberProperty(props, SDL_PROP_FILE_DIALOG_NFILTERS_NUMBER, static_cast<Sint64>(filters.size()));
  SDL_SetStringProperty(props, SDL_PROP_FILE_DIALOG_TITLE_STRING, title.c_str());
  SDL_ShowFileDialogWithProperties(SDL_FILEDIALOG_OPENFILE, dialog_finished, &wait, props);
  diag_watchdog_suspend(1);
  while (!wait.done.load()) SDL_WaitEventTimeout(nullptr, 50);
  diag_watchdog_suspend(0);
  SDL_DestroyProperties(props);
  // On cancel the caller's path keeps its old value.
  if (wait.picked) path = wait.chosen;
  return wait.picked;
}
