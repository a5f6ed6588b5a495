/*
 * Keeps the post-effect settings and the parsed presets, and decides whether primitives must be
 * marked for the bloom mask. The setters synchronise with the render thread first, change the
 * settings, then let recompute_mask_needed pass on a change of that need. The chain reads the same
 * settings and presets without a lock, which is why that order matters.
 */
#include "render_gl/post_settings.h"

#include <algorithm>
#include <cstdio>

#include "platform/platform.h"
#include "platform/print.h"
#include "render_gl/gl_controls_state.h"
#include "render_gl/post_chain.h"
#include "render_gl/render_gl.h"

namespace {

struct Slot {
  PostFxPreset preset;
  // At most one of the two is set by a load; with neither set, the next request tries to load.
  bool loaded, failed;
};

PostFxSettings settings;
Slot slots[kPostFxSlots];

// Indexed by PostFxSlot; the user slot has no name because its preset comes from a file.
constexpr const char* kBuiltinNames[kPostFxSlots] = {"bloom", nullptr, "fxaa", "fxaa_hq"};

bool preset_uses_mask(int slot) { return slots[slot].loaded && slots[slot].preset.uses_mask; }

// The new mask_needed, or when it changed the combined precision-data flag.
int32_t recompute_mask_needed() {
  bool needed = settings.bloom_strength > 0.0f;
  // A preset counts only once it is loaded, as its need for the mask is unknown before.
  if (!needed && settings.preset_path[0] != '\0') needed = preset_uses_mask(kSlotUser);
  if (!needed && gl_controls.post_aa == 1) needed = preset_uses_mask(kSlotFxaa);
  if (!needed && gl_controls.post_aa == 2) needed = preset_uses_mask(kSlotFxaaHq);
  if (needed == settings.mask_needed) return needed ? 1 : 0;
  settings.mask_needed = needed;
  return gl_set_bloom_tagging(needed);
}

}  // namespace

const PostFxSettings& gl_postfx_settings() { return settings; }
PostFxPreset& gl_postfx_slot_preset(int slot) { return slots[slot].preset; }

void gl_postfx_clear_failures() {
  // Clears failed loads only; passes that did not compile are kept off by the chain's own flag.
  for (Slot& slot : slots) slot.failed = false;
}

int gl_postfx_load_slot(int index) {
  Slot& slot = slots[index];
  // The chain asks on every run, so without this a bad preset would be read and reported each
  // frame.
  if (slot.failed) return 0;
  if (slot.loaded) return 1;
  char error[256] = {};
  const bool user = index == kSlotUser;
  const int ok = user ? gl_load_postfx_preset_file(settings.preset_path, &slot.preset, error, sizeof error)
                      : gl_load_builtin_postfx_preset(kBuiltinNames[index], &slot.preset, error, sizeof error);
  if (!ok) {
    slot.failed = true;
    platform_print_stdout("varnlode: post effect '%s' not loaded: %s\n", user ? settings.preset_path : "built-in",
                          error);
    return 0;
  }
  if (user)
    platform_print_stdout("varnlode: post shader '%s' (%d passes%s)\n", settings.preset_path, slot.preset.pass_count,
                          slot.preset.uses_mask ? ", mask" : "");
  slot.loaded = true;
  return 1;
}

int32_t post_shader(const char* path) {
  gl_sync_render_thread("post_shader");
  if (!settings.preset_path_from_env) {
    const char* from_env = platform_env_text("PSX_POST_SHADER");
    // Once the variable has been taken, it holds for good and later path arguments are ignored.
    if (from_env != nullptr) {
      std::snprintf(settings.preset_path, sizeof settings.preset_path, "%s", from_env);
      settings.preset_path_from_env = true;
    } else {
      // The old programs must go along with the old preset, because the chain builds a pass only
      // when it has no program. A null or empty path leaves the effect off.
      gl_postfx_release_slot(kSlotUser);
      gl_free_postfx_preset(&slots[kSlotUser].preset);
      slots[kSlotUser].loaded = slots[kSlotUser].failed = false;
      std::snprintf(settings.preset_path, sizeof settings.preset_path, "%s", path != nullptr ? path : "");
    }
  }
  // Loaded at once rather than on the next present, so that the line below already knows whether
  // the preset reads the mask.
  if (settings.preset_path[0] != '\0') gl_postfx_load_slot(kSlotUser);
  return recompute_mask_needed();
}

int32_t gl_post_shader_active() { return slots[kSlotUser].loaded && !slots[kSlotUser].failed ? 1 : 0; }

int32_t set_bloom(float strength) {
  gl_sync_render_thread("set_bloom");
  strength = float(platform_env_real_parse(platform_env_text("PSX_BLOOM"), strength));
  // Limits the value to 0 to 2: 3 becomes 2 and -1 becomes 0, as does NaN, which fails the
  // comparison.
  settings.bloom_strength = strength > 0.0f ? std::min(strength, 2.0f) : 0.0f;
  return recompute_mask_needed();
}

float gl_get_bloom() { return settings.bloom_strength; }

void bloom_debug(float strength, float threshold, float, BloomDebugInfo* out) {
  gl_sync_render_thread("bloom_debug");
  // Values outside the range change nothing, so a caller that only wants the figures passes a
  // negative strength and a threshold of 0.
  if (strength >= 0.0f && strength <= 2.0f) {
    settings.bloom_strength = strength;
    recompute_mask_needed();
  }
  if (threshold > 0.0f) settings.bloom_threshold = threshold;
  if (out == nullptr) return;
  *out = BloomDebugInfo{};
  out->strength = settings.bloom_strength;
  out->threshold = settings.bloom_threshold;
  const PostFxCounters counters = gl_postfx_counters();
  out->runs = counters.bloom_runs;
  out->reused_passes = counters.reused_passes;
}
