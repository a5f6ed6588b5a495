// Precision geometry: the tracker's switches, the mod request and the
// start-up configuration.
#pragma once

#include <cstdint>

void pgxp_set_cpu_mode(int on);
int pgxp_cpu_mode();
// An actual change starts a new generation.
void pgxp_set_projection_correction(int on);
int pgxp_projection_correction();
// A negative tolerance switches the fractional test off.
void pgxp_set_tolerance(float tolerance);
float pgxp_tolerance();
void pgxp_set_position_fallback(int on);
int pgxp_position_fallback();
void pgxp_set_preserve_projection(int on);
int pgxp_preserve_projection();
void pgxp_set_culling(int on);
int pgxp_culling();

void pgxp_mod_request(int enabled, int cpu_mode, int culling);
int pgxp_mod_request_peek(int* cpu_mode, int* culling);
int pgxp_mod_request_take(int* cpu_mode, int* culling);
void pgxp_mod_request_clear();

// The video settings the shell hands over at start-up.
struct PgxpStartupSettings {
  uint32_t geometry_correction;
  uint32_t perspective_texturing;
  uint32_t cpu_mode;
  float tolerance;
  uint32_t position_fallback;
  uint32_t tolerance_given;
  uint32_t position_fallback_given;
  uint32_t preserve_projection;
  uint32_t mod_only;
  uint32_t netplay_requested;
};
struct PgxpStartupResult {
  uint32_t geometry_correction;
  uint32_t perspective_texturing;
  uint32_t cpu_mode;
  uint32_t culling;
};
// The three settings as 0/1; the four environment switches as -1 (unset), 0
// or 1; the mod request's enable, CPU mode and culling; mod only; netplay.
struct PgxpStartupReport {
  int32_t settings[3];
  int32_t environment[4];
  int32_t mod_request[3];
  int32_t mod_only;
  int32_t netplay_requested;
};
PgxpStartupResult pgxp_configure(PgxpStartupResult* result, const PgxpStartupSettings* settings,
                                 PgxpStartupReport* report);
