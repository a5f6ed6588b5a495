// Post-processing settings and the parsed presets of the four slots.
#pragma once

#include "render_gl/preset_format.h"

struct PostFxSettings {
  char preset_path[1024];
  bool preset_path_from_env;  // PSX_POST_SHADER fixes the path for the run
  float bloom_strength;
  float bloom_threshold = 0.55f;
  bool mask_needed;
};

const PostFxSettings& gl_postfx_settings();
PostFxPreset& gl_postfx_slot_preset(int slot);
// Forgets every slot's failure (a new device tries them again).
void gl_postfx_clear_failures();
