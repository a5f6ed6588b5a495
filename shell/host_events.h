// Once per host frame: the window's events and the host hotkeys. Closing the
// window ends the process from here.
#pragma once

// Drains SDL's event queue; answers 1 once it is empty. Does not return when
// the window was closed.
int shell_poll_events();

// Ends the run: records the origin, stops the host side and exits with code 0.
[[noreturn]] void shell_end_run(const char* origin);
// How the process ends; std::exit unless a test replaces it.
using ShellProcessExit = void (*)(int code);
void shell_set_process_exit(ShellProcessExit exit_function);
