// Called by the GPU at each guest VBlank, nested inside guest execution.
#pragma once

void shell_frame_callback();
