// The host frame number has one home, this counter, so the CD-ROM history,
// the function trace, the GPU and the BIOS module records stamp the same
// frame the shell counts; the shell's frame step raises it as each frame
// begins.
#include "core/exec/exec.h"

uint64_t& shell_frame_counter = psx_host_frame_counter;
