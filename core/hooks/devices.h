// What the core (and the GPU above it) asks of the peripherals beyond their
// device-table entries. The core starts with neutral answers (no exchange,
// no trace, SPUCNT 0, nothing armed); devices_install_hooks() puts the real ones in.
#pragma once

#include <cstdint>

struct DevicesHooks {
  bool (*sio_exchange_active)();
  int32_t (*sio_tick_ack)(uint32_t cycles);
  void (*sio_card_trace_note_imask)(uint32_t old_mask, uint32_t new_mask);
  uint16_t (*spu_control)();
  bool (*dma_cdrom_channel_armed)();
  bool (*mdec_recently_active)(uint32_t n);
};
extern DevicesHooks devices_hooks;
// The serial byte trace's total, kept here by the SIO as it grows: quiet
// reads compare it at every read, where asking through a hook costs a call.
extern uint32_t devices_sio_trace_total;
