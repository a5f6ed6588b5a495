// The launch-timing reader: the host's start-up timing records for the debug
// server, copied under the ring's own lock, and the names of their phases.
#pragma once

#include <cstddef>
#include <cstdint>

struct HostLaunchTiming;

// Copies the newest min(n, 256, total) records, oldest first, when out is
// given, and returns how many; total is the number ever written and
// first_sequence that of the oldest record still held.
size_t diag_launch_timings_copy(HostLaunchTiming* out, size_t n, uint64_t* total, uint64_t* first_sequence);
// The phase's name; "unknown" for any other number.
const char* diag_launch_phase_name(uint32_t phase);
