// SIO0: the port registers at 0x1F801040-0x1F80105F, the byte transfers and
// their acknowledge timing.
#pragma once

#include <cstdint>

#include "core/timing/device_events.h"

uint32_t sio_read_register(uint32_t address);
void sio_write_register(uint32_t address, uint32_t value);
void sio_tick_ack(uint32_t cycles);

// Scheduler step and events; kNoDeviceEvent when none is due.
void sio_advance(uint32_t n);
uint32_t sio_cycles_to_next_event(uint32_t mask);

// Bytes traced so far, and whether a pad or memory-card exchange is running.
uint32_t sio_trace_total();
bool sio_exchange_active();

// Boot reset, save record and the "pace_state" debug record.
void sio_reset();
uint32_t sio_state_size();
void sio_save_state(uint8_t* buffer);
bool sio_load_state(const uint8_t* data, uint32_t size);
struct SioPaceSnapshot {};
void sio_pace_snapshot(SioPaceSnapshot* out);
