// What the bus asks of render passes, which frame generation runs above it:
// whether a device read may proceed and what becomes of a store made while a
// pass runs. Frame generation fills the table; until then no pass ever runs,
// so reads proceed and stray pass stores are refused.
#pragma once

#include <cstdint>

// What a render pass may touch when it performs a store itself.
struct StoreFilter {
  uint8_t* ram;
  uint32_t ram_size;
  uint8_t* scratchpad;
  uint32_t scratchpad_size;
  uint32_t absorbed;  // the cache-isolated store already happened
  void (*io_write)(uint32_t address, uint32_t value, uint32_t width);
};

struct RenderpassHooks {
  // 1 when a device read may proceed (always outside a render pass).
  int (*renderpass_check_device_read)(uint32_t address, uint32_t width);
  // Performs or refuses a store made during a pass: -1 performed, else its class.
  int32_t (*renderpass_filter_store)(const StoreFilter* filter, uint32_t address, uint32_t value, uint32_t width);
};
extern RenderpassHooks renderpass_hooks;
