// DMA controller: the channel registers at 0x1F801080-0x1F8010FF, DPCR and
// DICR, the transfers and their interrupts.
#pragma once

#include <cstdint>

#include "core/timing/device_events.h"
#include "devices/dma/dma_activity.h"

uint32_t dma_read_register(uint32_t address);
void dma_write_register(uint32_t address, uint32_t value, uint32_t lane_mask);

// Scheduler step and events; kNoDeviceEvent when none is due.
void dma_advance(uint32_t n);
uint32_t dma_cycles_to_next_event();
uint32_t dma_cycles_to_next_irq(uint32_t mask);
uint32_t dma_cycles_to_next_flagged_irq(uint32_t mask);
bool dma_cdrom_channel_armed();

// Boot reset, save record and the "dma_state" debug record.
void dma_reset();
uint32_t dma_state_size();
void dma_save_state(uint8_t* buffer);
bool dma_load_state(const uint8_t* buffer, uint32_t size);
struct DmaStateSnapshot {};
void dma_state_snapshot(DmaStateSnapshot* out);
