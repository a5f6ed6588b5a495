/*
 * Keeps callbacks in a list allocated by the first add; a hook must not add or destroy hooks while
 * the list is being walked.
 */
#include "shell/frame_hooks.h"

#include <vector>

namespace {

std::vector<ShellFrameHook>* g_hooks = nullptr;

}  // namespace

void shell_add_frame_hook(ShellFrameHook hook) {
  if (hook == nullptr) return;
  if (g_hooks == nullptr) g_hooks = new std::vector<ShellFrameHook>();
  g_hooks->push_back(hook);
}

void shell_run_frame_hooks() {
  if (g_hooks == nullptr) return;
  for (const ShellFrameHook hook : *g_hooks) hook();
}

void shell_frame_hooks_destroy() {
  delete g_hooks;
  g_hooks = nullptr;
}
