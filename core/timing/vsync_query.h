// VSync query replacement: the game's library routine that, called with -1,
// returns the VBlank counter it keeps in RAM, performed natively with the
// translated routine's guest-visible effects and timing; during CD-ROM loads
// it may first skip ahead to the next interrupt-relevant event.
#pragma once

#include <cstdint>

#include "core/run/guest_context.h"

constexpr uint32_t kVsyncQuerySites = 48;

struct VsyncQueryState {
  uint32_t func;  // 0 = not armed
  uint32_t counter_addr;
  uint32_t gpustat_ptr_addr;
  uint32_t timer1_ptr_addr;
  uint32_t timer1_cache_addr;
  uint32_t enabled;
  uint32_t horizon_enabled;
  uint32_t extra_horizon_enabled;
  uint32_t horizon_any;
  uint32_t horizon_sites[kVsyncQuerySites];
  uint32_t horizon_site_count;
  uint32_t extra_horizon_sites[kVsyncQuerySites];
  uint32_t extra_horizon_site_count;
  uint64_t calls;
  uint64_t handled;
  uint64_t fallback_mode;
  uint64_t fallback_diagnostic;
  uint64_t fallback_layout;
  uint64_t horizon_hits;
  uint64_t horizon_cycles;
  uint64_t extra_horizon_hits;
  uint64_t extra_horizon_cycles;
};
extern VsyncQueryState psx_vsync_query;

// Skips longer than this, or shorter than kVsyncHorizonShortest, are not made.
constexpr uint32_t kVsyncHorizonLongest = 1200000;
constexpr uint32_t kVsyncHorizonShortest = 65;

// The cycles a skip charges, given the cycles to the next interrupt-relevant
// event and to the CD-ROM's next event (which stands in when the first is
// too close); 0 when nothing is skipped.
uint32_t psx_vsync_horizon_cycles(uint32_t next_event, uint32_t cdrom_next_event);

void psx_vsync_query_register(uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                              uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr);
int psx_vsync_query_run(GuestContext* ctx, uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                        uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr);
// 1 when pc is the registered routine and its replacement ran (the return
// address is then in the context pc): the call's translated code must not run.
// Inline: every game-function entry asks.
inline int psx_vsync_query_try(GuestContext* ctx, uint32_t pc) {
  const VsyncQueryState& q = psx_vsync_query;
  if (q.func == 0 || pc != q.func) [[likely]] return 0;
  return psx_vsync_query_run(ctx, q.func, q.counter_addr, q.gpustat_ptr_addr, q.timer1_ptr_addr,
                             q.timer1_cache_addr);
}
void psx_vsync_query_add_site(uint32_t ra);
void psx_vsync_query_add_extra_site(uint32_t ra);
int psx_vsync_query_set_enabled(int value);
int psx_vsync_query_set_horizon(int value);
int psx_vsync_query_set_extra_horizon(int value);
int psx_vsync_query_set_horizon_any(int value);
void psx_vsync_query_status_json(char* buffer, int size);
void psx_vsync_hle_horizon_stats(uint64_t* hits, uint64_t* cycles);
