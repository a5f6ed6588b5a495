// Ending the program from outside: an interrupt, termination, hang-up or quit
// signal asks for an orderly exit, the way a closed window ends the run (the
// host side stopped, the memory cards flushed, the exit origin recorded). The
// emulation thread takes the request at the next guest frame or, for a guest
// that no longer reaches one, at the event scheduler's periodic check. More
// signals while the program saves are ignored; once the cards are written the
// default action is back. A crash is named on standard error and reported
// by the diagnostics before its signal ends the process.
#pragma once

void shell_install_exit_signals();
// Asks for the stop a signal asks for, from any thread; the first request
// names the stop.
void shell_request_stop(int signal);
// Called on the emulation thread once per guest frame and by the scheduler:
// runs the stop action once when a stop was requested.
void shell_exit_if_stop_requested();

// What a stop does, with the number of the signal that asked for it: by
// default the stop line and the orderly exit with code 0. Does not return.
using ShellStopAction = void (*)(int signal);
void shell_set_stop_action(ShellStopAction action);
