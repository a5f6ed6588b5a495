// Neutral tracker until precision geometry is built: every input is dropped.
#include "core/pgxp/pgxp.h"

// Empty bodies that let callers link and run while no position is tracked. They define some of the
// same symbols as settings.cpp and shadow.cpp, so one program cannot hold both.
void pgxp_gte_write(uint32_t, uint32_t) {}
void pgxp_gte_command(uint32_t) {}
void pgxp_mvmva_report(const GteMvmvaReport*) {}
void pgxp_swc2_capture(uint32_t, uint32_t) {}

// Answers 0 even to a request to turn on.
int pgxp_shadow_enable(int) { return 0; }
void pgxp_set_projection_correction(int) {}
int pgxp_geometry_correction_enabled() { return 0; }

// CPU-mode tracking never starts.
bool pgxp_cpu_tracking = false;
void pgxp_cpu_track_alu(GuestContext*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void pgxp_cpu_track_load(GuestContext*, uint32_t, uint32_t, uint32_t) {}
void pgxp_cpu_track_store(GuestContext*, uint32_t, uint32_t, uint32_t) {}
void pgxp_cpu_track_muldiv(GuestContext*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void pgxp_cpu_track_cop2(GuestContext*, uint32_t, uint32_t, uint32_t) {}
