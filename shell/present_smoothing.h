// Image preparation of the software renderer's CPU image: the 60 FPS
// smoothing (PSX_SMOOTH_60FPS) that shows a half-rate game's new picture
// first as the average with the old one, and PSX_FRAME_BLEND, which shows
// every frame as the average of itself and the frame before.
#pragma once

#include <cstdint>

// The sampled hash the smoothing decides with: about 4096 pixels of w x h.
uint64_t shell_smooth_hash(const uint32_t* pixels, unsigned w, unsigned h);
// Smooths the image in place; drops its stored frame when not enabled, when
// its switch is off or for an empty image.
void shell_smooth_60fps(uint32_t* pixels, unsigned w, unsigned h, bool enable);
bool shell_smooth_60fps_switch();
// Blends the image in place with the previous one (at most 0x50000 pixels).
void shell_frame_blend(uint32_t* pixels, unsigned count);
bool shell_frame_blend_switch();
// A state load or an empty display: the next frame is smoothed afresh.
void shell_reset_smoothing();
