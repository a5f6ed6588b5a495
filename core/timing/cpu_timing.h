// The CPU timing model translated code calls: multiply/divide and GTE
// latencies and the instruction cache.
#pragma once

#include <cstdint>

struct GuestContext;

int psx_cpu_mult_latency(int32_t rs);
int psx_cpu_multu_latency(uint32_t rs);
uint64_t psx_cpu_muldiv_begin(GuestContext* ctx, uint32_t latency);
void psx_cpu_muldiv_wait(GuestContext* ctx);
int psx_cpu_gte_latency(uint32_t command);
uint64_t psx_cpu_gte_begin(GuestContext* ctx, uint32_t latency);
void psx_cpu_gte_wait(GuestContext* ctx);
void psx_cpu_gte_move_wait(GuestContext* ctx, uint32_t rt);
constexpr uint32_t kDivLatency = 37;

constexpr uint32_t kICacheWords = 1024;
void psx_icache_fetch(GuestContext* ctx, uint32_t pc);
void psx_icache_fetch_svc(GuestContext* ctx, uint32_t pc);
void psx_icache_isolated_store(uint32_t cache_control, uint32_t address, uint32_t value);
void psx_icache_reset();
int psx_icache_enabled();
int psx_icache_shadow_save();
int psx_icache_shadow_swap();
void psx_icache_shadow_restore();
void psx_icache_shadow_end();
const uint32_t* psx_icache_tags();
void psx_sio_trace_hook(uint32_t event, uint8_t a, uint8_t b, uint32_t flags);
void psx_host_poll_hook();
