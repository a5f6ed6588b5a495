// Present shots: single pictures and bursts of consecutive presents, taken
// from the window after a present and written as PNG files.
#pragma once

#include <cstdint>
#include <cstdio>

#include "render_gl/png_writer.h"

constexpr int kShotBurstLimit = 240;

struct ShotSettings {
  int burst = 0;               // frames per burst; 0 takes single shots
  bool generated_only = false; // single shots wait for a generated frame
};
// PSX_PRESENT_SHOT_BURST as a frame count: 0 when unset or <= 0, at most 240.
int gl_shot_burst_from(const char* text);
// PSX_PRESENT_SHOT_GENERATED: set, not empty and not starting with "0".
bool gl_shot_generated_only_from(const char* text);
// Both, read from the environment once.
const ShotSettings& gl_shot_settings();

// The window just presented. read fills width x height x 3 RGB bytes, bottom
// row first as GL reads it; false when it cannot.
struct ShotWindow {
  int width = 0, height = 0;
  bool generated = false;
  uint64_t frame_number = 0;
  bool (*read)(void* context, uint8_t* rgb, int width, int height) = nullptr;
  void* context = nullptr;
};
// Serves the shell's pending shot request after a present. A shot counts as
// written only when every file reached its name whole.
void gl_serve_present_shots(const ShotSettings& settings, const ShotWindow& window);
// Reads the default framebuffer of the current context.
bool gl_read_window_rgb(void* context, uint8_t* rgb, int width, int height);

// Results of served shots: how many were finished and whether the last was written.
struct ShotResults {
  uint64_t served;
  int last_written;
};
ShotResults gl_present_shot_results();
