// Device-event trace: every raised interrupt line, kept while armed.
#pragma once

#include <cstdint>

struct DevTraceRecord {
  uint64_t sequence;
  uint64_t cycle;
  uint32_t frame;
  uint32_t line;  // interrupt line 0..10
  uint32_t value;
};

constexpr uint32_t kDevTraceCapacity = 0x100000;

void diag_devtrace_arm(int32_t flag);
int32_t diag_devtrace_armed();
uint64_t diag_devtrace_total();
const char* diag_devtrace_kind_name(uint32_t line);
void diag_devtrace_reset();
void diag_devtrace_record(int32_t line, int32_t value);
uint32_t diag_devtrace_copy(DevTraceRecord* out, uint32_t n);
