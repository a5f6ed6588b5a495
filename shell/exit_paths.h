// How a run ends. A closed window, a stop signal or the end of a netplay
// match end the process in order (services stopped, memory cards flushed,
// exit origin recorded, exit code 0); main takes the host side down after the
// guest run returned.
#pragma once

// Ends the run: a running netplay match ends with origin as its reason;
// otherwise the origin is recorded, the services stopped and the process
// exits with code 0.
[[noreturn]] void shell_end_run(const char* origin);
// Ends a netplay match: the reason becomes the exit origin and its end text,
// when it has one, goes to standard error; then the services stop and the
// process exits with code 0.
[[noreturn]] void shell_netplay_exit(const char* reason);
// Stops what runs beside the emulation thread: the netplay session, the
// memory cards (flushed) and the audio stream; then stop signals take their
// default action again.
void shell_shutdown_services();
// After the guest run: fast forward off, the services stopped, the window,
// its renderer and SDL taken down; answers the netplay session's result.
int shell_teardown();

// How the process ends; std::exit unless a test replaces it.
using ShellProcessExit = void (*)(int code);
void shell_set_process_exit(ShellProcessExit exit_function);
