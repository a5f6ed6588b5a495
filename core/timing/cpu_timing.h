// The CPU timing model: multiply/divide and GTE latencies and the
// instruction cache, over the calls translated code makes (cpu_stalls.h).
#pragma once

#include <cstdint>

#include "core/timing/cpu_stalls.h"

int psx_cpu_gte_latency(uint32_t command);
uint64_t psx_cpu_gte_begin(GuestContext* ctx, uint32_t latency);

constexpr uint32_t kICacheWords = 1024;
void psx_icache_fetch_svc(GuestContext* ctx, uint32_t pc);
void psx_icache_isolated_store(uint32_t cache_control, uint32_t address, uint32_t value);
void psx_icache_reset();
// A save state's tag array (kICacheWords words) replaces the cache's.
void psx_icache_load_tags(const uint32_t* tags);
int psx_icache_enabled();
int psx_icache_shadow_save();
int psx_icache_shadow_swap();
void psx_icache_shadow_restore();
void psx_icache_shadow_end();
void psx_sio_trace_hook(uint32_t event, uint8_t a, uint8_t b, uint32_t flags);
void psx_host_poll_hook();
