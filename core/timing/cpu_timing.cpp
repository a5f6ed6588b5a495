// Multiply/divide and GTE interlocks and the instruction-cache model.
#include <bit>
#include <cstring>

#include "core/exec/interp.h"
#include "core/timing/timing.h"
#include "platform/platform.h"

namespace {

constexpr uint8_t kGteLatency[64] = {
    14, 14, 0, 0,  0, 0, 7,  0, 0, 0, 0,  0,  5,  0, 0,  0,   // 0x00
    7,  7,  7, 18, 12, 0, 43, 0, 0, 0, 7,  16, 10, 0, 13, 0,  // 0x10
    29, 0,  0, 0,  0, 0, 0,  0, 4, 7, 16, 0,  0,  4, 4,  0,   // 0x20
    22, 0,  0, 0,  0, 0, 0,  0, 0, 0, 0,  0,  0,  4, 4,  38,  // 0x30
};

int latency_for_leading_zeros(int zeros) {
  if (zeros <= 11) return 14;
  if (zeros <= 20) return 10;
  return 7;
}

// Charges through the clock scale; a scaled cost of 0 charges nothing.
void charge_scaled(uint32_t n) {
  n = psx_sched_scale(n);
  if (n) psx_sched_charge(n);
}

struct ICacheModel {
  uint32_t tags[kICacheWords];
  uint32_t saved_tags[kICacheWords];
  uint32_t live_backup[kICacheWords];
  uint32_t shadow_state;  // 0 none, 1 saved, 2 swapped
};
ICacheModel icache;

bool icache_on() {
  static constinit VarnlodeV4::EnvSwitch icache_switch{"PSX_ICACHE", EnvSwitchStyle::default_on};
  return icache_switch.enabled();
}

}  // namespace

int psx_cpu_mult_latency(int32_t rs) {
  uint32_t magnitude = uint32_t(rs ^ (rs >> 31)) | 0x400;
  return latency_for_leading_zeros(std::countl_zero(magnitude));
}

int psx_cpu_multu_latency(uint32_t rs) { return latency_for_leading_zeros(std::countl_zero(rs | 0x400)); }

uint64_t psx_cpu_muldiv_begin(GuestContext* ctx, uint32_t latency) {
  psx_sched_flush();
  ctx->muldiv_ready_cycle = psx_scheduler.cycle + psx_sched_scale(latency);
  return ctx->muldiv_ready_cycle;
}

void psx_cpu_muldiv_wait(GuestContext* ctx) {
  psx_sched_flush();
  uint64_t now = psx_scheduler.cycle;
  if (ctx->muldiv_ready_cycle <= now) return;
  if (ctx->muldiv_ready_cycle == now + 1) {
    --ctx->muldiv_ready_cycle;
    return;
  }
  uint64_t stall = ctx->muldiv_ready_cycle - now;
  uint8_t& window = ctx->load_delay[ctx->load_delay_cursor];
  window = stall >= window ? 0 : uint8_t(window - stall);
  psx_sched_charge(uint32_t(stall));
}

int psx_cpu_gte_latency(uint32_t command) { return kGteLatency[command & 0x3F]; }

uint64_t psx_cpu_gte_begin(GuestContext* ctx, uint32_t latency) {
  psx_sched_flush();
  if (ctx->gte_ready_cycle > psx_scheduler.cycle) psx_sched_charge(uint32_t(ctx->gte_ready_cycle - psx_scheduler.cycle));
  ctx->gte_ready_cycle = psx_scheduler.cycle + psx_sched_scale(latency);
  return ctx->gte_ready_cycle;
}

void psx_cpu_gte_wait(GuestContext* ctx) {
  psx_sched_flush();
  if (ctx->gte_ready_cycle > psx_scheduler.cycle) psx_sched_charge(uint32_t(ctx->gte_ready_cycle - psx_scheduler.cycle));
}

void psx_cpu_gte_move_wait(GuestContext* ctx, uint32_t rt) {
  psx_sched_flush();
  if (ctx->gte_ready_cycle > psx_scheduler.cycle) {
    uint32_t stall = uint32_t(ctx->gte_ready_cycle - psx_scheduler.cycle);
    ctx->load_latency = stall;
    psx_sched_charge(stall);
  } else {
    ctx->load_latency = 0;
  }
  ctx->load_pending_target = uint8_t(rt);
}

void psx_icache_fetch(GuestContext* ctx, uint32_t pc) {
  if (!icache_on()) return;
  uint32_t& entry = icache.tags[(pc & 0xFFC) / 4];
  if (entry == pc) return;
  ctx->load_delay[ctx->load_delay_cursor] = 0;
  ctx->load_delay_cursor = 0;
  uint32_t cost = 4;
  if (pc < 0xA0000000) {
    uint32_t line = (pc >> 4) & 0xFF;
    uint32_t base = pc & ~0xFu;
    uint32_t first = (pc >> 2) & 3;
    psx_interp_forget_ready_line(line);
    for (uint32_t w = 0; w < 4; ++w) {
      uint32_t tag = base | (w * 4) | 2;
      icache.tags[line * 4 + w] = w >= first ? tag & ~2u : tag;
    }
    cost = 7 - first;
  }
  charge_scaled(cost);
}

void psx_icache_fetch_svc(GuestContext* ctx, uint32_t pc) { psx_icache_fetch(ctx, pc); }

void psx_icache_isolated_store(uint32_t cache_control, uint32_t address, uint32_t value) {
  if (!(cache_control & 7) || !(cache_control & (1u << 11)) || !icache_on()) return;
  uint32_t line = (address & 0xFF0) >> 4;
  uint32_t tag = address & ~0xFu;
  uint32_t flags = (cache_control & 4) ? (value << ((address & 3) * 8)) & 0xF : 0;
  psx_interp_forget_ready_line(line);
  for (uint32_t w = 0; w < 4; ++w) {
    uint32_t valid = (flags >> w) & 1;
    icache.tags[line * 4 + w] = (tag | (valid << 1)) ^ (w * 4 + 2);
  }
}

void psx_icache_reset() {
  icache_on();
  for (uint32_t& t : icache.tags) t = 1;
  psx_interp_forget_ready_words();
}

int psx_icache_enabled() { return icache_on(); }

int psx_icache_shadow_save() {
  if (icache.shadow_state != 0) return 0;
  std::memcpy(icache.saved_tags, icache.tags, sizeof icache.tags);
  icache.shadow_state = 1;
  return 1;
}

int psx_icache_shadow_swap() {
  if (icache.shadow_state != 1) return 0;
  std::memcpy(icache.live_backup, icache.tags, sizeof icache.tags);
  std::memcpy(icache.tags, icache.saved_tags, sizeof icache.tags);
  psx_interp_forget_ready_words();
  icache.shadow_state = 2;
  return 1;
}

void psx_icache_shadow_restore() {
  if (icache.shadow_state != 2) return;
  std::memcpy(icache.tags, icache.live_backup, sizeof icache.tags);
  psx_interp_forget_ready_words();
  icache.shadow_state = 0;
}

void psx_icache_shadow_end() {
  if (icache.shadow_state == 2) {
    std::memcpy(icache.tags, icache.live_backup, sizeof icache.tags);
    psx_interp_forget_ready_words();
  }
  icache.shadow_state = 0;
}

const uint32_t* psx_icache_tags() { return icache.tags; }

void psx_icache_load_tags(const uint32_t* tags) {
  std::memcpy(icache.tags, tags, sizeof icache.tags);
  psx_interp_forget_ready_words();
}

void psx_sio_trace_hook(uint32_t, uint8_t, uint8_t, uint32_t) {}
void psx_host_poll_hook() {}
