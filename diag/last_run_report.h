// "psx_last_run_report.json" in the current folder: why and how the run ended and what the guest
// machine and the host stack looked like then. Written from damaged
// processes too: static storage only, and written twice, first without the
// native stack walk, each time under a temporary name renamed over the file.
#pragma once

#include <cstddef>

#include "core/hooks/diagnostics.h"
#include "platform/platform.h"

// The fault a crash handler saw.
struct DiagExceptionRecord {
  PlatformCrash crash;
};

// One thread builds a report at a time; the others wait for it. A fault
// inside a report (its stack walk) finds the guard held by its own thread
// and leaves the file of the first write.
void diag_write_last_run_report(const char* reason, const DiagExceptionRecord* record);

class ReportText;

// Appends `"name":{"addr":..,"len":..,"hex":".."}` (after a comma when
// asked) with up to length guest bytes (at most 1024) from the scratchpad or
// main RAM, cut at their ends; any other address reads 0 bytes.
void diag_report_peek(ReportText& out, const char* name, uint32_t address, uint32_t length, bool comma);

// The allocation profile is not recorded: its fixed one-line object, NUL
// terminated; returns its length (0 when the buffer is too small).
size_t diag_ce_profile_json(char* buffer, size_t size);
