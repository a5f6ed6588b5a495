// SIO0: the serial port of the two controller ports at 0x1F801040, the byte
// transfers and their acknowledge timing, the save record and the port's
// traces. Ports are numbered 0 (port 1) and 1 (port 2) everywhere; the pads
// are in pads.h, the memory cards in memcard.h.
#pragma once

#include <cstdint>

#include "core/timing/device_events.h"

// ---- The port ----

uint32_t sio_read_register(uint32_t address);
// Whether a read of address now leaves every device as stepping first would
// (the device table's quiet read).
bool sio_read_is_quiet(uint32_t address);
// sio_read_register of address when sio_read_is_quiet, else kReadNotQuiet.
uint32_t sio_read16_if_quiet(uint32_t address);
void sio_write_register(uint32_t address, uint32_t value);
// Runs the paced transfer for cycles (> 0), then advances the legacy
// acknowledge countdown by one step; returns the count left.
int32_t sio_tick_ack(uint32_t cycles);
void sio_tick_quantum();

// Scheduler step and events; kNoDeviceEvent when none is due.
void sio_advance(uint32_t n);
uint32_t sio_cycles_to_next_event(uint32_t i_mask);

// Boot reset, after the interrupt controller's.
void sio_reset();

uint16_t sio_stat();
uint16_t sio_ctrl();
uint8_t sio_rx_byte();
int32_t sio_ack_read_countdown();
uint64_t sio_advance_count();
uint64_t sio_advance_timed_count();
// Any output may be null.
void sio_pending_irq_info(uint32_t* legacy_armed, int32_t* legacy_count, uint16_t* stat, uint16_t* ctrl,
                          uint32_t* card_transfer);

// The "pace_state" debug record.
struct SioPaceSnapshot {
  int64_t model;    // 1: cycle-paced
  int64_t quantum;  // cycles of sio_tick_quantum
  int64_t shift_active;
  int64_t shift_remaining;
  int64_t tx_buffered;
  int64_t ack_active;
  int64_t ack_remaining;
  int64_t bus_owner;
  int64_t bus_byte_index;
  int64_t tx_writes_buffered;
  int64_t tx_writes_dropped_busy;
  int64_t tx_writes_dropped_cross_device;  // always 0
  int64_t tx_buffer_promoted;
  int64_t tx_buffer_promoted_during_card;
  int64_t pad_byte_processed_in_card_data;
  int64_t cross_device_pad_during_card;  // always 0
};
void sio_pace_snapshot(SioPaceSnapshot* out);
constexpr int kSioBurstWords = 10;
void sio_burst_stats_snapshot(uint64_t out[kSioBurstWords]);

struct SioPortCounters {
  uint32_t tx_writes;
  uint32_t tx_gated;
  uint16_t last_ctrl_on_tx;
  uint32_t tx_writes_buffered;
  uint32_t tx_writes_dropped_busy;
  uint32_t tx_buffer_promoted;
  uint32_t tx_buffer_promoted_during_card;
  uint64_t pad_byte_processed_in_card_data;
  uint64_t shifts_completed;
  uint64_t irqs_raised;
};
SioPortCounters sio_port_counters();

// True while a pad or memory-card exchange is running: the live card
// transfer or either port's saved one is unfinished.
bool sio_exchange_active();

// ---- Save record ----

constexpr uint32_t kSioStateBytes = 565;
uint32_t sio_state_size();
void sio_save_state(uint8_t* buffer);
int sio_state_size_valid(const uint8_t* data, uint32_t size);
bool sio_load_state(const uint8_t* data, uint32_t size);
// End offsets of the record's five parts.
void sio_state_layout(uint32_t out[5]);

// ---- Traces and diagnostics ----

constexpr uint32_t kSioTraceRecords = 1u << 20;
struct SioTraceRecord {
  uint32_t seq;
  uint8_t tx, rx;
  uint8_t mc_pre, mc_post;
  uint8_t dev_pre, dev_post;
  uint16_t ctrl;
  uint32_t func;
  uint8_t abort;
  uint8_t irq_cd;
  uint8_t in_exc;
  uint8_t ctr;
  uint32_t sr;
  uint8_t slot0, slot1;
};
// Any output may be null; each returns the records written so far.
uint32_t sio_trace_ring(const SioTraceRecord** base, uint32_t* write_index);
uint32_t sio_trace_total();

struct SioIrqTraceRecord {
  uint32_t seq;
  uint32_t byte_seq;
  uint32_t i_stat_before, i_stat_after;
  uint32_t mc_state;
  uint32_t active_device;
  uint32_t ctrl;
  uint32_t func;
  uint32_t counter_7514;
  uint8_t src;  // 1 card, 2 pad
  uint8_t slot;
  uint8_t delay;
};
uint32_t sio_irq_trace_ring(const SioIrqTraceRecord** base, uint32_t* write_index);

struct SioArmAuditDevice {
  uint32_t tx_total;
  uint32_t armed;
  uint32_t no_ack;
  uint32_t no_ackirqen;
  uint16_t ctrl_last;
  uint16_t stat_pre_last;
  uint16_t stat_post_last;
  int32_t countdown;
};
// Devices in the order card, pad, none.
void sio_arm_audit_snapshot(SioArmAuditDevice out[3]);
int32_t sio_arm_audit_last_card_countdown();
void sio_arm_audit_note(uint32_t device, uint16_t ctrl, uint16_t stat_pre, uint16_t stat_post, int scheduled,
                        int32_t countdown);
