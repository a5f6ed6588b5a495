// The words that steer native overlay execution: set by the cache start-up
// from the environment and by debug commands, read by the switch and the
// native services on the emulation thread.
#pragma once

#include <cstdint>

constexpr int32_t kOverlayNativeBlockCap = 64;
constexpr uint64_t kOverlayNoCheckYet = ~uint64_t(0);

struct OverlaySwitches {
  int32_t active = 0;       // the cache start-up completed
  int32_t native_exec = 1;  // off with PSX_OVERLAY_NATIVE_OFF
  int32_t unit_defer = 1;
  int32_t diff_mode = 0;
  uint32_t diff_address = 0;
  int32_t post_pump = 0;
  int32_t irq_suppress = 0;
  uint32_t irq_rate = 0;
  uint32_t irq_budget = 0;
  int32_t irq_no_cdrom = 0;
  int32_t irq_defer_cdrom = 0;
  int32_t load_freeze = 0;
  uint64_t last_check_cycle = kOverlayNoCheckYet;  // shared by the native checks and the return pump
  uint32_t native_block[kOverlayNativeBlockCap] = {};
  int32_t native_block_count = 0;
  uint64_t native_block_hits = 0;
};

extern OverlaySwitches overlay_switches;

// Native execution on or off; returns the flag as 0/1.
int32_t overlay_set_native_exec(int32_t flag);
int32_t overlay_native_exec_enabled();
// PSX_OVERLAY_UNIT_DEFER: off when it begins with "0", "n" or "N", else (and
// unset) on; the cache start-up reads it into the switch words.
int32_t overlay_unit_defer_enabled();
// Adds the physical address to the native-block list: the count, or -1 when full.
int32_t overlay_native_block_add(uint32_t address);
void overlay_native_block_clear();
int32_t overlay_native_block_list(uint32_t* out, int32_t capacity);
uint64_t overlay_native_block_hits();
// 1 and counts a hit when the physical pc is in the native-block list.
int32_t overlay_native_block_hit(uint32_t pc);
int32_t overlay_set_irq_suppress(int32_t flag, uint32_t rate);
int32_t overlay_set_load_freeze(int32_t flag);
int32_t overlay_load_freeze();
