// The host frame number, which other subsystems read without the frame step.
#include "shell/shell.h"

uint64_t shell_frame_counter = 0;
