// CD-ROM controller: the registers at 0x1F801800-0x1F801803, its scheduler
// step and its interrupt.
#pragma once

#include <cstdint>

#include "core/timing/device_events.h"

uint32_t cdrom_read_register(uint32_t address);
void cdrom_write_register(uint32_t address, uint32_t value);
void cdrom_run_event(uint32_t n);
// Cycles to the next controller event; kNoDeviceEvent unless bit 2 of mask is
// set and an event is pending.
uint32_t cdrom_cycles_to_next_event(uint32_t mask);
// Makes the pending speed divisor current (once the game's entry is reached).
void cdrom_apply_pending_speed_divisor();

// Save record and the "cdrom_state" debug record.
uint32_t cdrom_state_size();
void cdrom_save_state(uint8_t* buffer);
bool cdrom_load_state(const uint8_t* data, uint32_t size);
struct CdromStateSnapshot {};
void cdrom_state_snapshot(CdromStateSnapshot* out);
