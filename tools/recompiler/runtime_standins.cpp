// Neutral runtime services for running translated code in tests and
// benchmarks before precise slicing, the access recorder and the precision
// tracker are part of the build. Weak, so the real ones take over once they
// are linked.
#include "core/core.h"

[[gnu::weak]] uint32_t psx_exec_current_function = 0;
[[gnu::weak]] int32_t psx_exec_precise_slice_enabled = 0;
[[gnu::weak]] int32_t psx_recorder_mode = 0;
[[gnu::weak]] int32_t psx_recorder_replaying = 0;

[[gnu::weak]] int32_t psx_exec_precise_slice(GuestContext*, uint32_t, uint32_t, int32_t) { return 0; }
[[gnu::weak]] void pgxp_cpu_alu(GuestContext*, uint32_t, uint32_t, uint32_t, uint32_t) {}
[[gnu::weak]] void pgxp_cpu_load(GuestContext*, uint32_t, uint32_t, uint32_t) {}
[[gnu::weak]] void pgxp_cpu_store(GuestContext*, uint32_t, uint32_t, uint32_t) {}
[[gnu::weak]] void pgxp_cpu_muldiv(GuestContext*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
[[gnu::weak]] void pgxp_cpu_cop2(GuestContext*, uint32_t, uint32_t, uint32_t) {}
