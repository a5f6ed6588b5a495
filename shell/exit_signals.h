// Ending the program from outside: an interrupt, termination or hang-up
// signal asks for an orderly exit at the next guest frame, the way a closed
// window ends the run (the host side stopped, the memory cards flushed, the
// exit origin recorded); a second one ends the program at once. A crash is
// named on standard error.
#pragma once

void shell_install_exit_signals();
// Called once per guest frame: exits with code 0 when a stop was requested.
void shell_exit_if_stop_requested();
