/*
 * Samples where the guest is executing each time the scheduler calls back, and exports the samples
 * as CSV for a range of frames. Installing connects diag_gcp_sample to the scheduler and sets the
 * period from the environment; from then on samples go into a ring that overwrites its oldest
 * entries. Readers address them by sequence number, from diag_gcp_oldest up to the total.
 */
#include "diag/guest_profiler.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/exec/exec.h"
#include "core/exec/translated_words.h"
#include "core/run/guest_context.h"
#include "core/run/run.h"
#include "core/timing/irq.h"
#include "core/timing/scheduler.h"
#include "diag/hooks/overlay.h"
#include "diag/trace_ring.h"
#include "platform/platform.h"

namespace {

// 20 MiB, allocated by the first sample.
TraceRing<GcpSample, kGcpCapacity> samples;

}  // namespace

uint32_t diag_gcp_period_parse(const char* text) {
  if (text == nullptr || *text == '\0') return kGcpDefaultPeriod;
  // Base 0 accepts decimal, hex and octal: "0x400" is 1024 and "010" is 8. Text without digits
  // gives 0, and anything too large is clamped to 4294967295 instead of losing its high bits.
  return uint32_t(std::min<unsigned long long>(std::strtoull(text, nullptr, 0), UINT32_MAX));
}

uint32_t diag_gcp_install() {
  psx_scheduler.profiler_callback = diag_gcp_sample;
  psx_sched_set_profiler_period(diag_gcp_period_parse(platform_env_text("PSX_GCP_PERIOD")));
  return psx_scheduler.profiler_period;
}

void diag_gcp_sample(uint64_t cycle, uint32_t weight) {
  const GuestContext* ctx = psx_running_context;
  // The slot is filled in place and published by commit, so every field has to be set between the
  // two calls.
  GcpSample& s = samples.next();
  s.cycle = cycle;
  s.frame = uint32_t(psx_host_frame_counter);
  s.block = 0;
  s.fn = psx_exec_current_function;
  s.ra = ctx != nullptr ? ctx->gpr[31] : 0;
  s.native = diag_overlay_hooks.overlay_native_in_progress();
  s.disp = last_function_key;
  s.weight = weight;
  s.phase = uint8_t(psx_exec_phase());
  s.flags = psx_irq_in_exception() ? 1 : 0;
  samples.commit();
}

uint32_t diag_gcp_period() { return psx_scheduler.profiler_period; }
uint64_t diag_gcp_total() { return samples.total(); }
uint32_t diag_gcp_capacity() { return kGcpCapacity; }

uint64_t diag_gcp_oldest() {
  const uint64_t total = samples.total();
  // Once the ring is full, each new sample pushes out one: ten samples past the capacity, the
  // oldest is 10.
  return total < kGcpCapacity ? 0 : total - kGcpCapacity;
}

int32_t diag_gcp_get(uint64_t sequence, GcpSample* out) {
  return out != nullptr && samples.get(sequence, *out) ? 1 : 0;
}

int32_t diag_gcp_write_csv(const char* path, uint32_t first_frame, uint32_t last_frame, uint64_t* count,
                           uint64_t* weight_sum) {
  if (path == nullptr || *path == '\0') return 0;
  std::string text = "seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n";
  uint64_t lines = 0;
  uint64_t weights = 0;
  // The end is fixed here, so samples taken during the export are left out.
  const uint64_t total = samples.total();
  char line[160];
  for (uint64_t seq = diag_gcp_oldest(); seq < total; ++seq) {
    GcpSample s;
    // Both frame limits are inclusive. A sample overwritten meanwhile is skipped and counts in
    // neither sum.
    if (!samples.get(seq, s) || s.frame < first_frame || s.frame > last_frame) continue;
    // Even with both 64-bit numbers at 20 digits a row stays under 120 characters, so it is not
    // cut and n is its real length.
    const int n = std::snprintf(line, sizeof line,
                                "%" PRIu64 ",%" PRIu64 ",%u,%u,%u,%u,%08X,%08X,%08X,%08X,%08X\n", seq, s.cycle,
                                s.frame, s.weight, unsigned(s.phase), unsigned(s.flags), s.block, s.fn, s.ra,
                                s.native, s.disp);
    text.append(line, size_t(n));
    ++lines;
    weights += s.weight;
  }
  // Written whole or not at all, so a reader never sees a cut-off profile.
  std::string error;
  if (!platform_replace_file(path, text.data(), text.size(), error)) return 0;
  // Set only after a successful write; on failure the caller's values stay untouched. A range
  // without samples still succeeds, with a header line and zero counts.
  if (count != nullptr) *count = lines;
  if (weight_sum != nullptr) *weight_sum = weights;
  return 1;
}
