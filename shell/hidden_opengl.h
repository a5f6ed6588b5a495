// --headless-opengl: the OpenGL renderer started on a window nobody sees, to
// validate it without a display; there is no fallback to software.
#pragma once

struct ShellRunSettings;

// False after saying why (start-up then fails).
bool shell_start_hidden_opengl(ShellRunSettings& run);
// The device, the window and SDL taken down; nothing when none was started.
void shell_stop_hidden_opengl();
