/*
 * Gives the debugging tools plain functions over the shared run settings, so a value set here is
 * what other readers of those settings see. Fast forward is the exception, a flag kept in this
 * file. The getters skip null outputs, so a caller can ask for just the figures it wants.
 */
#include "shell/presentation_switches.h"

#include <cmath>

#include "shell/internal_scale.h"
#include "shell/run_settings.h"

namespace {

bool g_fast_forward_active = false;

}  // namespace

// The OpenGL renderer takes the choice once it exists; the software present
// path reads it from the run settings.
void shell_set_scanlines(int on, float strength) {
  ShellRunSettings& run = shell_run_settings();
  run.scanlines = on != 0;
  // The switch above is applied even when the strength is refused, so passing -1 toggles scanlines
  // and keeps their strength.
  if (strength >= 0.0f && strength <= 1.0f) run.scanline_strength = strength;
}

bool shell_get_scanlines(float* strength) {
  const ShellRunSettings& run = shell_run_settings();
  if (strength != nullptr) *strength = run.scanline_strength;
  return run.scanlines;
}

bool shell_fast_forward_active() { return g_fast_forward_active; }
void shell_set_fast_forward_active(bool active) { g_fast_forward_active = active; }

void shell_get_fmv_state(int* auto_skip, uint32_t* table_address, uint32_t* movie_id_address, int* no_xa_hold,
                         const char** config_path) {
  const ShellRunSettings& run = shell_run_settings();
  if (auto_skip != nullptr) *auto_skip = run.skip_fmvs;
  // The settings hold addresses as signed numbers; the cast restores the bits, so a stored
  // negative value comes back as an address from 0x80000000 up.
  if (table_address != nullptr) *table_address = static_cast<uint32_t>(run.fmv_skip_table);
  if (movie_id_address != nullptr) *movie_id_address = static_cast<uint32_t>(run.fmv_skip_movie_id);
  if (no_xa_hold != nullptr) *no_xa_hold = run.fmv_skip_no_xa_hold_vblanks;
  // The text belongs to the run settings and is valid only until the path there changes.
  if (config_path != nullptr)
    *config_path = run.game_config_path.empty() ? "(null)" : run.game_config_path.c_str();
}

// No window exists in this build's headless run: its figures are 0.
void shell_get_video_info(int32_t* preset_lines, int32_t* reference_lines, int32_t* requested_scale,
                          int32_t* high_dpi, int32_t* window_w, int32_t* window_h, int32_t* pixel_w,
                          int32_t* pixel_h) {
  const ShellRunSettings& run = shell_run_settings();
  if (preset_lines != nullptr) *preset_lines = shell_target_lines();
  if (reference_lines != nullptr) *reference_lines = run.reference_lines;
  if (requested_scale != nullptr) *requested_scale = run.internal_scale;
  for (int32_t* figure : {high_dpi, window_w, window_h, pixel_w, pixel_h})
    if (figure != nullptr) *figure = 0;
}
