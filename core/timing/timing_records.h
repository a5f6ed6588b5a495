// The timing sections of a save state in wire form: the root counters (48
// bytes, five packed arrays of three), the guest clock (12 bytes, the
// ClockRecord's three words) and the CPU pipeline timing (48 bytes). Loads
// refuse a record of any other size and change nothing then.
#pragma once

#include <cstdint>

struct GuestContext;

uint32_t psx_timers_state_size();
void psx_timers_state_save(uint8_t* out);
int32_t psx_timers_state_load(const uint8_t* in, uint32_t size);

uint32_t psx_sched_clock_record_size();
void psx_sched_clock_record_save(uint8_t* out);
int32_t psx_sched_clock_record_load(const uint8_t* in, uint32_t size);

// The CPU pipeline timing of ctx: the cycles until the GTE and the
// multiply/divide unit are ready (0 once reached), the load scoreboard, its
// cursor, the last-load and pending-load registers and the load latency.
constexpr uint32_t kCpuTimingRecordBytes = 48;
void psx_cpu_timing_record_save(const GuestContext* ctx, uint8_t* out);
// Whether the record may be loaded: its size, and a cursor and registers
// that index the scoreboard.
bool psx_cpu_timing_record_valid(const uint8_t* in, uint32_t size);
// The ready cycles count from the cycle counter as it is now.
bool psx_cpu_timing_record_load(GuestContext* ctx, const uint8_t* in, uint32_t size);
