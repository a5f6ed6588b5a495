// PSX_FRAME_REPORT_MS: a line of frame rates and busy shares on standard
// output every so many milliseconds.
#pragma once

#include <cstdint>

// Called once per host frame, after the frame counter moved.
void shell_frame_report_step(uint64_t host_frames);
// Adds a pacer wait (nanoseconds) to the time the emulation thread was idle.
void shell_frame_report_note_pacer(uint64_t waited_ns);
