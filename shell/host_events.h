// Once per host frame: the window's events and the host hotkeys. Closing the
// window ends the process from here.
#pragma once

// Drains SDL's event queue; answers 1 once it is empty. Does not return when
// the window was closed.
int shell_poll_events();
