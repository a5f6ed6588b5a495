// Neutral DMA controller until the real one lands: registers read 0, writes
// are dropped, nothing is ever due, the save record is empty.
#include "devices/dma/dma.h"

DmaActivity dma_activity = {0, -1, 0, 0, 0};

uint32_t dma_read_register(uint32_t) { return 0; }
void dma_write_register(uint32_t, uint32_t, uint32_t) {}
void dma_advance(uint32_t) {}
uint32_t dma_cycles_to_next_event() { return kNoDeviceEvent; }
uint32_t dma_cycles_to_next_irq(uint32_t) { return kNoDeviceEvent; }
uint32_t dma_cycles_to_next_flagged_irq(uint32_t) { return kNoDeviceEvent; }
bool dma_cdrom_channel_armed() { return false; }

void dma_reset() {}
uint32_t dma_state_size() { return 0; }
void dma_save_state(uint8_t*) {}
bool dma_load_state(const uint8_t*, uint32_t size) { return size == 0; }
void dma_state_snapshot(DmaStateSnapshot*) {}
