// DMA controller: the channel registers at 0x1F801080-0x1F8010FF, DPCR and
// DICR, the transfers and their interrupts.
#pragma once

#include <cstdint>

#include "core/timing/device_events.h"
#include "devices/dma/dma_activity.h"
#include "devices/dma/dma_debug.h"
#include "devices/dma/dma_list_walk.h"

uint32_t dma_read_register(uint32_t address);
// new = old ^ ((value ^ old) & lane_mask); DICR acknowledges its flags.
void dma_write_register(uint32_t address, uint32_t value, uint32_t lane_mask);
void dma_write_register_word(uint32_t address, uint32_t value);

// Channel lifecycle: start (CHCR bit 24 with the DPCR enable), abort (bit 24
// cleared by the guest) and completion, the one place a transfer ends.
void dma_start_channel(uint32_t channel);
void dma_abort_channel(uint32_t channel);
void dma_complete_channel(uint32_t channel);

// Scheduler step and events; kNoDeviceEvent when none is due.
void dma_advance(uint32_t n);
uint32_t dma_cycles_to_next_event();
// The CD-ROM while channel 3 works or waits to complete, which is all of the
// DMA that its answer reads: none otherwise.
uint32_t dma_next_event_reach();
uint32_t dma_cycles_to_next_irq(uint32_t mask);
uint32_t dma_cycles_to_next_flagged_irq(uint32_t mask);
bool dma_cdrom_channel_armed();
bool dma_gpu_list_active();
uint32_t dma_dicr_value();  // the read value, bit 31 computed
uint32_t dma_dpcr_value();

// Writes words into RAM for a host service as a DMA load would: false when
// the block is misaligned or does not fit in RAM. A non-negative tag goes to
// the CD read log.
bool dma_write_ram_block(uint32_t address, const uint32_t* data, uint32_t length, int32_t tag);

// Boot reset and the save record (253 bytes).
void dma_reset();
uint32_t dma_state_size();
void dma_save_state(uint8_t* buffer);
bool dma_load_state(const uint8_t* buffer, uint32_t size);
