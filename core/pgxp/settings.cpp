// The tracker's switches, the mod request and the start-up configuration.
#include <cmath>

#include "core/gte/gte.h"
#include "core/hooks/gpu.h"
#include "core/pgxp/pgxp_internal.h"
#include "platform/platform.h"

namespace VarnlodeV4 {
// Keeps the tracker's switches and settles their start-up values from environment variables, the
// shell's settings and a mod's request. The request waits in mod_request until pgxp_configure
// takes it, so a mod has to ask before that call. pgxp_configure then passes the outcome to the
// setters here, the GTE and the GPU.
PgxpSwitches pgxp_switches;
}

using namespace VarnlodeV4;

namespace {

struct ModRequest {
  uint32_t enable, cpu_mode, culling;
};
ModRequest mod_request;

// -1 unset, 1 when the value starts with anything but "0", else 0.
int32_t environment_switch(const char* name) {
  const char* value = platform_env_text(name);
  if (!value) return -1;
  return platform_env_switch_parse(EnvSwitchStyle::default_off, value) ? 1 : 0;
}

}  // namespace

void pgxp_set_cpu_mode(int on) { pgxp_switches.cpu_mode = on != 0; }
int pgxp_cpu_mode() { return int(pgxp_switches.cpu_mode); }

void pgxp_set_projection_correction(int on) {
  const uint32_t value = on != 0;
  // A new generation ends the life of existing records, so setting the same value again must not
  // reach it.
  if (value == pgxp_switches.projection_correction) return;
  pgxp_switches.projection_correction = value;
  pgxp_new_generation();
}
int pgxp_projection_correction() { return int(pgxp_switches.projection_correction); }
void pgxp_set_tolerance(float tolerance) { pgxp_switches.tolerance = tolerance; }
float pgxp_tolerance() { return pgxp_switches.tolerance; }
void pgxp_set_position_fallback(int on) { pgxp_switches.position_fallback = on != 0; }
int pgxp_position_fallback() { return int(pgxp_switches.position_fallback); }
void pgxp_set_preserve_projection(int on) { pgxp_switches.preserve_projection = on != 0; }
int pgxp_preserve_projection() { return int(pgxp_switches.preserve_projection); }
void pgxp_set_culling(int on) { pgxp_switches.culling = on != 0; }
int pgxp_culling() { return int(pgxp_switches.culling); }

void pgxp_mod_request(int enabled, int cpu_mode, int culling) {
  // The options count only with `enabled`: (0, 1, 1) stores three zeros, so a reader of culling
  // need not test enable as well.
  mod_request = {enabled != 0, enabled != 0 && cpu_mode != 0, enabled != 0 && culling != 0};
}

int pgxp_mod_request_peek(int* cpu_mode, int* culling) {
  if (cpu_mode) *cpu_mode = int(mod_request.cpu_mode);
  if (culling) *culling = int(mod_request.culling);
  return int(mod_request.enable);
}

int pgxp_mod_request_take(int* cpu_mode, int* culling) {
  // Read before clearing, so a second take reports 0 for all three.
  const int enable = pgxp_mod_request_peek(cpu_mode, culling);
  mod_request = {};
  return enable;
}

void pgxp_mod_request_clear() { mod_request = {}; }

PgxpStartupResult pgxp_configure(PgxpStartupResult* result, const PgxpStartupSettings* settings,
                                 PgxpStartupReport* report) {
  // Null settings count as all zero: nothing enabled and neither `given` flag set.
  const PgxpStartupSettings in = settings ? *settings : PgxpStartupSettings{};
  const int32_t env_geometry = environment_switch("PSX_GEOMETRY_CORRECTION");
  const int32_t env_perspective = environment_switch("PSX_PERSPECTIVE_TEXTURING");
  const int32_t env_cpu = environment_switch("PSX_PGXP_CPU_MODE");
  const int32_t env_culling = environment_switch("PSX_PGXP_CULLING");
  int mc = 0, mk = 0;
  // Taken even when the environment overrides it, so that no request lingers for a later call.
  const bool me = pgxp_mod_request_take(&mc, &mk) != 0;
  const bool mod_only = in.mod_only != 0;

  PgxpStartupResult out{};
  // An environment value wins in both directions: 0 beats a mod's request. With mod_only the
  // shell's setting is ignored, so setting 1, no variable and no request gives (1 && 0) || 0 = 0.
  out.geometry_correction = env_geometry >= 0 ? uint32_t(env_geometry) : (in.geometry_correction && !mod_only) || me;
  out.perspective_texturing =
      env_perspective >= 0 ? uint32_t(env_perspective) : mod_only ? me : (in.perspective_texturing != 0 || me);
  out.cpu_mode = env_cpu >= 0 ? uint32_t(env_cpu) : (me && mc) || (in.cpu_mode && !mod_only);
  // Netplay, or geometry correction being off, overrules even an environment value of 1 for
  // culling.
  if (in.netplay_requested || !out.geometry_correction) {
    out.culling = 0;
  } else {
    out.culling = env_culling >= 0 ? uint32_t(env_culling) : me && mk;
  }

  // A setting not given does not keep the switches' initial 0.5 and 1: the tolerance becomes -1,
  // which turns the fractional test off, and the fallback 0. NaN is treated as not given.
  const float tolerance = in.tolerance_given ? in.tolerance : -1.0f;
  pgxp_set_tolerance(std::isnan(tolerance) ? -1.0f : tolerance);
  pgxp_set_position_fallback(in.position_fallback_given ? int(in.position_fallback) : 0);
  pgxp_set_preserve_projection(int(in.preserve_projection));
  pgxp_set_culling(int(out.culling));
  gte_geometry_correction_enable(int(out.geometry_correction));
  gpu_hooks.gpu_set_perspective_texturing(int(out.perspective_texturing));
  pgxp_set_cpu_mode(int(out.cpu_mode));

  if (result) *result = out;
  if (report) {
    *report = {{int32_t(in.geometry_correction != 0), int32_t(in.perspective_texturing != 0), int32_t(in.cpu_mode != 0)},
               {env_geometry, env_perspective, env_cpu, env_culling},
               {int32_t(me), int32_t(mc), int32_t(mk)},
               int32_t(mod_only),
               int32_t(in.netplay_requested != 0)};
  }
  return out;
}
