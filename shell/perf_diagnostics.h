// PSX_RUNTIME_PERF_DIAG: where the emulation thread's time goes, as a
// "runtime cadence" line every interval and, with PSX_BENCH_WINDOW, one
// "[BENCH]" line over a range of host frames.
#pragma once

#include <cstdint>

struct PerfDiagSettings {
  bool valid_interval = true;
  uint32_t interval_ms = 5000;
  bool window_given = false;  // a bench window was set, valid or not
  bool window_valid = false;
  uint64_t window_start = 0, window_end = 0;
};
// The interval (a whole decimal number, clamped to 250..600000) and the
// bench window ("start:end", start >= 1, end > start); null values are unset.
PerfDiagSettings shell_perf_diag_parse(const char* interval, const char* window);

// At the start of each host frame, after the frame counter moved.
void shell_perf_diag_step(uint64_t host_frames);
// Adds a pacer wait (nanoseconds).
void shell_perf_diag_note_pacer(uint64_t waited_ns);
// Whether the diagnostics are on (after the first step read the switch).
bool shell_perf_diag_on();
// Adds the frame's overlay capture pump and compile backend poll (nanoseconds).
void shell_perf_diag_note_overlay(uint64_t pump_ns, uint64_t poll_ns);
// When the host frame ends: the guest's work is counted from here to the
// next frame's start.
void shell_frame_end_stamp();
