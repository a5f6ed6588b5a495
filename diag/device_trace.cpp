/*
 * Appends interrupt-line events to a ring while the shared flag diag_device_trace_on is set, and
 * lets callers count, copy and clear them. Arming only changes the flag and reset only empties the
 * ring, so either can be done without the other.
 */
#include "diag/device_trace.h"

#include <iterator>

#include "core/exec/exec.h"
#include "core/hooks/diagnostics.h"
#include "diag/trace_ring.h"

namespace {

TraceRing<DevTraceRecord, kDevTraceCapacity> ring;

}  // namespace

void diag_devtrace_arm(int32_t flag) { diag_device_trace_on = flag != 0 ? 1 : 0; }
int32_t diag_devtrace_armed() { return diag_device_trace_on != 0 ? 1 : 0; }
uint64_t diag_devtrace_total() { return ring.total(); }

const char* diag_devtrace_kind_name(uint32_t line) {
  static const char* const names[] = {"vblank", "gpu",    "cdrom", "dma", "timer0", "timer1",
                                      "timer2", "sio0", "sio1",  "spu", "pio"};
  return line < std::size(names) ? names[line] : "?";
}

void diag_devtrace_reset() { ring.reset(); }

void diag_devtrace_record(int32_t line, int32_t value) {
  if (diag_device_trace_on == 0) return;
  // The total before the push is this record's sequence number.
  ring.push({ring.total(), psx_trace_cycle(), psx_trace_frame(), uint32_t(line), uint32_t(value)});
}

uint32_t diag_devtrace_copy(DevTraceRecord* out, uint32_t n) { return ring.copy_newest(out, n); }
