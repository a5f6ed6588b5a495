// Precision geometry (PGXP): the tracker's inputs that the GTE calls.
#pragma once

#include <cstdint>

// What MVMVA computed, for the tracker to redo with unrounded inputs.
struct GteMvmvaReport {
  uint32_t mx, sv, cv, shift;
  int16_t matrix[9];
  int16_t vector[3];
  int64_t translation[3];  // already multiplied by 0x1000
  int32_t mac[3];
  int32_t ir[3];
  uint32_t flag;
};

// Data-register write of SXY0..SXYP by MTC2 or LWC2.
void pgxp_gte_write(uint32_t reg, uint32_t value);
// Every executed command, by its number.
void pgxp_gte_command(uint32_t funct);
void pgxp_mvmva_report(const GteMvmvaReport* report);
// An SWC2 stored screen register `reg` to `address`.
void pgxp_swc2_capture(uint32_t address, uint32_t reg);

// The GPU's switches of the precision shadow and projection correction.
int pgxp_shadow_enable(int on);
void pgxp_set_projection_correction(int on);
int pgxp_geometry_correction_enabled();

// CPU-mode hooks translated code calls after ALU results, loads, stores,
// multiply/divide and coprocessor-2 transfers. They return at once while
// CPU-mode tracking is off, so each is inline and only a tracking run
// reaches the tracker.
struct GuestContext;
extern bool pgxp_cpu_tracking;
void pgxp_cpu_track_alu(GuestContext* ctx, uint32_t word, uint32_t result, uint32_t a, uint32_t b);
void pgxp_cpu_track_load(GuestContext* ctx, uint32_t word, uint32_t address, uint32_t value);
void pgxp_cpu_track_store(GuestContext* ctx, uint32_t word, uint32_t address, uint32_t value);
void pgxp_cpu_track_muldiv(GuestContext* ctx, uint32_t word, uint32_t hi, uint32_t lo, uint32_t rs, uint32_t rt);
void pgxp_cpu_track_cop2(GuestContext* ctx, uint32_t word, uint32_t value, uint32_t address);

inline void pgxp_cpu_alu(GuestContext* ctx, uint32_t word, uint32_t result, uint32_t a, uint32_t b) {
  if (pgxp_cpu_tracking) [[unlikely]] pgxp_cpu_track_alu(ctx, word, result, a, b);
}
inline void pgxp_cpu_load(GuestContext* ctx, uint32_t word, uint32_t address, uint32_t value) {
  if (pgxp_cpu_tracking) [[unlikely]] pgxp_cpu_track_load(ctx, word, address, value);
}
inline void pgxp_cpu_store(GuestContext* ctx, uint32_t word, uint32_t address, uint32_t value) {
  if (pgxp_cpu_tracking) [[unlikely]] pgxp_cpu_track_store(ctx, word, address, value);
}
inline void pgxp_cpu_muldiv(GuestContext* ctx, uint32_t word, uint32_t hi, uint32_t lo, uint32_t rs, uint32_t rt) {
  if (pgxp_cpu_tracking) [[unlikely]] pgxp_cpu_track_muldiv(ctx, word, hi, lo, rs, rt);
}
inline void pgxp_cpu_cop2(GuestContext* ctx, uint32_t word, uint32_t value, uint32_t address) {
  if (pgxp_cpu_tracking) [[unlikely]] pgxp_cpu_track_cop2(ctx, word, value, address);
}
