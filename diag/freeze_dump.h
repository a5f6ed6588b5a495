// Freeze dumps "psx_freeze_dump_<backend>_<seconds>_<n>.json": the sampled
// counters, the heartbeat ring, the native stack of the emulation thread
// and the guest CPU block, built in static storage and renamed into place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "diag/freeze_text.h"
#include "diag/freeze_watchdog.h"

// 1 when the dump was written whole; 0 while another post-mortem file is
// being built, or when the file could not be written (nothing is left).
int diag_write_freeze_dump(const WatchdogSample& sample, uint32_t wedge_kind);
// Formats the dump's file name; 0 when it does not fit. Bytes of the
// backend other than letters, digits, '-', '_' and '.' become '_'.
int diag_freeze_dump_path(char* buffer, size_t size, const char* backend, int64_t epoch, uint32_t n);
// The lines the heartbeat and the dump share, in both files' order: the
// sample's head (backend, clock, frame, cycle, functions, checks) and its
// serial, interrupt and self-modifying-code counters.
void diag_freeze_sample_head_lines(FreezeLines& lines, const WatchdogSample& s);
void diag_freeze_sample_device_lines(FreezeLines& lines, const WatchdogSample& s);
