// The CPU timing translated code calls: the multiply/divide unit's and the
// GTE's busy time and the instruction cache's fetch. The rest of the timing
// model is in cpu_timing.h.
#pragma once

#include <cstdint>

struct GuestContext;

int psx_cpu_mult_latency(int32_t rs);
int psx_cpu_multu_latency(uint32_t rs);
uint64_t psx_cpu_muldiv_begin(GuestContext* ctx, uint32_t latency);
void psx_cpu_muldiv_wait(GuestContext* ctx);
void psx_cpu_gte_wait(GuestContext* ctx);
void psx_cpu_gte_move_wait(GuestContext* ctx, uint32_t rt);
constexpr uint32_t kDivLatency = 37;

void psx_icache_fetch(GuestContext* ctx, uint32_t pc);
const uint32_t* psx_icache_tags();
