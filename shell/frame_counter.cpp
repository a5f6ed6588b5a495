// The host frame number has one home, the core's counter, so the CD-ROM
// history, the function trace and the BIOS module records stamp the same
// frame the shell counts; the frame step raises it as each frame begins.
#include "core/exec/exec.h"
#include "shell/shell.h"

uint64_t& shell_frame_counter = psx_host_frame_counter;
