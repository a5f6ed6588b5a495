#include "core/run/guest_context.h"
#include "core/state/state_record.h"
#include "core/timing/scheduler.h"
#include "core/timing/timing_records.h"

namespace {

struct CpuTimingRecord {
  uint32_t gte_wait, muldiv_wait;
  uint8_t load_delay[33];
  uint8_t load_delay_cursor, load_last_target, load_pending_target;
  uint32_t load_latency;
};

constexpr auto kFields = [](auto& r, auto& v) {
  return v(r.gte_wait) && v(r.muldiv_wait) && v(r.load_delay) && v(r.load_delay_cursor) && v(r.load_last_target) &&
         v(r.load_pending_target) && v(r.load_latency);
};

// The scoreboard cursor indexes 32 windows; the two registers are 0..32.
bool indexes_the_scoreboard(const CpuTimingRecord& r) {
  return r.load_delay_cursor < 32 && r.load_last_target <= kLoadNoTarget && r.load_pending_target <= kLoadNoTarget;
}

uint32_t cycles_until(uint64_t ready) {
  const uint64_t now = psx_sched_now();
  return ready > now ? uint32_t(ready - now) : 0;
}

bool read(CpuTimingRecord& r, const uint8_t* in, uint32_t size) {
  return state_record::read(r, kFields, in, size, indexes_the_scoreboard);
}

}  // namespace

void psx_cpu_timing_record_save(const GuestContext* ctx, uint8_t* out) {
  CpuTimingRecord r{cycles_until(ctx->gte_ready_cycle), cycles_until(ctx->muldiv_ready_cycle), {},
                    ctx->load_delay_cursor, ctx->load_last_target, ctx->load_pending_target, ctx->load_latency};
  static_assert(sizeof r.load_delay == sizeof ctx->load_delay);
  std::memcpy(r.load_delay, ctx->load_delay, sizeof r.load_delay);
  state_record::save(r, kFields, out, kCpuTimingRecordBytes);
}

bool psx_cpu_timing_record_valid(const uint8_t* in, uint32_t size) {
  CpuTimingRecord r;
  return read(r, in, size);
}

bool psx_cpu_timing_record_load(GuestContext* ctx, const uint8_t* in, uint32_t size) {
  CpuTimingRecord r;
  if (!read(r, in, size)) return false;
  const uint64_t now = psx_sched_now();
  ctx->gte_ready_cycle = now + r.gte_wait;
  ctx->muldiv_ready_cycle = now + r.muldiv_wait;
  std::memcpy(ctx->load_delay, r.load_delay, sizeof r.load_delay);
  ctx->load_delay_cursor = r.load_delay_cursor;
  ctx->load_last_target = r.load_last_target;
  ctx->load_pending_target = r.load_pending_target;
  ctx->load_latency = r.load_latency;
  return true;
}
