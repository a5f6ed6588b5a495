// Pieces the heartbeat file and the freeze dumps share: their key lines,
// the heartbeat ring and the guest CPU block. Static storage only: the
// crash dump builds them inside a signal handler.
#pragma once

#include <cstddef>
#include <cstdint>

#include "diag/freeze_watchdog.h"
#include "diag/report_text.h"

// `"key":value` lines indented two spaces, a comma before every one but
// the first.
class FreezeLines {
 public:
  explicit FreezeLines(ReportText& out) : out_(out) {}
  void number(const char* name, uint64_t value);
  void signed_number(const char* name, int64_t value);
  void guest(const char* name, uint32_t value);
  void hex16(const char* name, uint16_t value);
  void raw(const char* name, const char* value);
  void quoted(const char* name, const char* value, size_t field);
  // Starts the key and leaves the value to the caller.
  void key(const char* name);

 private:
  ReportText& out_;
  bool first_ = true;
};

// "bail_first", "bail_resolved", "bail_flattened" and "bail_anomaly": the
// dispatcher's return-mismatch counters.
void diag_bail_counter_lines(FreezeLines& lines);

// The newest min(count, 64) samples, oldest first, one line each indented
// four spaces, between "[" and a closing bracket line.
void diag_heartbeat_ring_json(ReportText& out, const HeartbeatRing& ring);
// The "cpu", "scratchpad" and "ram_peeks" key lines, without a comma after
// the last.
void diag_cpu_block(ReportText& out);
