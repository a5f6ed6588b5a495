// The timing sections of a save state in wire form: the root counters (48
// bytes, five packed arrays of three) and the guest clock (12 bytes, the
// ClockRecord's three words). Loads refuse a record of any other size and
// change nothing then.
#pragma once

#include <cstdint>

uint32_t psx_timers_state_size();
void psx_timers_state_save(uint8_t* out);
int32_t psx_timers_state_load(const uint8_t* in, uint32_t size);

uint32_t psx_sched_clock_record_size();
void psx_sched_clock_record_save(uint8_t* out);
int32_t psx_sched_clock_record_load(const uint8_t* in, uint32_t size);
