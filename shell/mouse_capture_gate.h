// Whether the game's state lets the mouse be captured this frame.
#pragma once

bool shell_mouse_capture_allowed();
