/*
 * Answers the netplay questions with no session, tick 0 and no tracing.
 */
#include "core/hooks/netplay.h"

NetplayHooks netplay_hooks = {
    .shell_netplay_active = [] { return 0; },
    .shell_netplay_resimulating = [] { return int32_t{0}; },
    .shell_netplay_sim_tick = [] { return uint32_t{0}; },
    .shell_netplay_cdrom_trace_enabled = [] { return 0; },
};
