// One host frame, run at every guest VBlank nested inside guest execution:
// events and hotkeys, the pads, the frame's sound, pacing and presentation.
#pragma once

#include <cstdint>

struct FrameStepResult {
  int32_t netplay_active;
  int32_t present_skipped;
  int32_t netplay_tick;
};

void shell_frame_step(FrameStepResult* out);
// The movie-start tracking after a boot, a load or a restore: whether a new
// movie may black out its start, and whether the last frame shown was a
// movie or 24-bit frame. Also forgets that black was already shown.
void shell_reset_movie_tracking(bool armed, bool previous_movie);
// The next frame step hands video memory written on the CPU side to OpenGL
// before it presents (set after a state was loaded).
void shell_note_cpu_uploads_pending();

// The CPU image of the display for the software present path: the size and
// whether it keeps 4:3. Answers false when the present buffer cannot hold it.
struct DisplayImage {
  int width = 0, height = 0;
  int lines = 0;
  bool four_three = false;
  bool is_24bit = false;
};
bool shell_build_display_image(DisplayImage* image);
