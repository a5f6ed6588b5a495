#include "shell/frame_callback.h"

#include "shell/shell.h"

void shell_frame_callback() { ++shell_frame_counter; }
