// Functions the per-frame host step runs, in the order they were added.
#pragma once

using ShellFrameHook = void (*)();
void shell_add_frame_hook(ShellFrameHook hook);
void shell_run_frame_hooks();
void shell_frame_hooks_destroy();
