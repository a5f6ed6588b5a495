// Host milliseconds and short sleeps for pacing and the netplay glue, usable
// without SDL and from any thread.
#pragma once

#include <cstdint>

// Milliseconds of a monotonic clock with an arbitrary origin.
uint64_t psx_host_time_ms();
// Blocks for about that long; 0 returns at once.
void psx_host_sleep_us(uint32_t microseconds);
// Sleeps min(milliseconds, 1,000,000) ms; 0 returns at once.
void psx_host_sleep_ms(uint32_t milliseconds);
