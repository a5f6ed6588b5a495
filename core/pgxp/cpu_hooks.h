// Precision geometry: the CPU-mode hooks translated code and the interpreter
// call after ALU results, loads, stores, multiply/divide and coprocessor-2
// transfers. The flag is the shadow's active flag: while it is clear each hook
// is one predictable test, so only a tracking run reaches the tracker.
#pragma once

#include <cstdint>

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
