// What the core and the DMA ask of the CD-ROM controller beyond its
// device-table entry. They start with the answers of an empty drive;
// cdrom_install_hooks() puts the controller's in.
#pragma once

#include <cstdint>

// The "cdrom_state" debug record; the DMA's channel 3 history reads it too.
struct CdromStateSnapshot {
  uint64_t history_seq;
  uint8_t index, status, request, irq_enable, irq_flags, mode, setloc_m, setloc_s, setloc_f, pending_cmd, queued_cmd,
      queued, queued_count;
  int32_t disc_present, param_count, response_pos, response_len, buffer_pos, buffer_unread, buffer_size, reading,
      read_m, read_s, read_f;
  uint8_t read_cmd, filter_file, filter_channel, muted;
  int32_t read_timer, irq_cycles, pending_active, pending_cycles, pending_second, divisor;
  uint32_t i_stat;
  int32_t last_lba, last_size, last_frame;
  uint8_t last_mode, last_raw;
  uint64_t deferred, lost, underruns, overwritten, paced_steps, paced_cycles;
  uint8_t deferred_pending;
};

struct CdromHooks {
  int32_t (*cdrom_apply_pending_speed_divisor)();
  int (*cdrom_load_active)();
  // The sector buffer as DMA channel 3 reads it.
  uint32_t (*cdrom_dma_read_word)();
  bool (*cdrom_dma_data_ready)();
  uint32_t (*cdrom_dma_sector_words)();
  int32_t (*cdrom_setloc_lba)();
  void (*cdrom_state_snapshot)(CdromStateSnapshot* out);
};
extern CdromHooks cdrom_hooks;
