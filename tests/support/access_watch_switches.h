// The switches that keep guest RAM accesses off their plain path, each
// turned on and off through the setter its owner calls, with the bit of the
// access watch word it stands for and the access widths it watches.
#pragma once

#include <cstdint>

#include "core/core.h"

// Stores the pre-store hook saw.
inline uint64_t access_watch_pre_stores = 0;
inline void access_watch_note_pre_store(uint32_t, uint32_t) { ++access_watch_pre_stores; }

struct AccessWatchSwitch {
  const char* name;
  uint32_t bit;
  uint32_t loads;   // the widths (1 | 2 | 4) of the loads it watches
  uint32_t stores;  // and of the stores
  void (*set)(bool on);
};

inline void access_watch_set_render_pass(bool on) {
  static SchedulerCheckpoint checkpoint{};
  static bool in_pass = false;
  if (on == in_pass) return;
  in_pass = on;
  if (on) {
    psx_sched_watch_begin(&checkpoint, 0, nullptr);
  } else {
    psx_sched_watch_end(&checkpoint);
  }
}

inline const AccessWatchSwitch kAccessWatchSwitches[] = {
    {"access recorder", kAccessWatchRecorder, 1 | 2 | 4, 1 | 2 | 4,
     [](bool on) {
       if (on) {
         psx_recorder_begin_record();
       } else {
         psx_recorder_end_record(nullptr, nullptr);
       }
     }},
    {"data-shard recording", kAccessWatchDataShard, 2 | 4, 2 | 4, [](bool on) { overlay_set_datashard_recording(on); }},
    {"RAM read trace", kAccessWatchRamReadTrace, 4, 0, [](bool on) { dbg_set_ram_read_trace(on); }},
    {"pre-store hook", kAccessWatchPreStoreHook, 0, 1 | 2 | 4,
     [](bool on) { overlay_set_pre_store_hook(on ? access_watch_note_pre_store : nullptr); }},
    {"render pass", kAccessWatchRenderPass, 0, 1 | 2 | 4, access_watch_set_render_pass},
};
