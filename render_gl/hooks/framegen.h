// What the OpenGL renderer asks of frame generation, which sits above it:
// the programs that move the picture between dynamic-resolution levels, and
// temporal blending between guest frames. Frame generation fills the table
// at start-up; until then the scale stays fixed and nothing is blended.
#pragma once

#include <cstdint>

struct FramegenHooks {
  // Builds the programs and the step surface that move the picture between
  // scale levels; 0 when one of them fails.
  int (*dynres_build_rescale_programs)();
  // 1 while blending is on and the shell does not hold it.
  int (*framegen_blend_active)();
  // Presents the blends of one accepted guest frame, after the renderer
  // captured it.
  void (*framegen_blend_present_step)();
  // Holds blending off (1) or lets it run (0), in ring order when threaded.
  void (*framegen_set_blend_hold)(int32_t hold);
};
extern FramegenHooks framegen_hooks;
