// What the layers below the shell ask of a netplay session. The shell
// installs its session's answers at start-up; until then every answer is
// that of no session, so these layers and their tests run alone.
#pragma once

#include <cstdint>

struct NetplayHooks {
  // While a session runs the program paces, presents and refuses as netplay wants.
  int (*shell_netplay_active)();
  // While rollback re-simulates past frames: side effects (audio, captures,
  // reports, traces) are skipped.
  int32_t (*shell_netplay_resimulating)();
  uint32_t (*shell_netplay_sim_tick)();
  int (*shell_netplay_cdrom_trace_enabled)();
};
extern NetplayHooks netplay_hooks;
