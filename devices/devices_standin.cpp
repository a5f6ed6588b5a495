// Neutral peripherals until the real ones land: registers read 0, writes are
// dropped, nothing is ever due.
#include "devices/devices.h"

// Answers the DMA, MDEC, SPU and SIO calls with constants and empty bodies, so no call affects a
// later one. dma_activity is the only object, and it keeps these starting values as far as the
// functions here go.
DmaActivity dma_activity = {0, -1, 0, 0, 0};

uint32_t dma_read_register(uint32_t) { return 0; }
void dma_write_register(uint32_t, uint32_t, uint32_t) {}
void dma_advance(uint32_t) {}
// The waits answer kNoDeviceEvent, not 0, because 0 cycles left would read as an event due now.
uint32_t dma_cycles_to_next_event() { return kNoDeviceEvent; }
uint32_t dma_cycles_to_next_irq(uint32_t) { return kNoDeviceEvent; }
uint32_t dma_cycles_to_next_flagged_irq(uint32_t) { return kNoDeviceEvent; }
bool dma_cdrom_channel_armed() { return false; }

uint32_t mdec_read_register(uint32_t) { return 0; }
void mdec_write_register(uint32_t, uint32_t) {}

uint32_t spu_read_register(uint32_t) { return 0; }
void spu_write_register(uint32_t, uint32_t) {}
uint16_t spu_control() { return 0; }

uint32_t sio_read_register(uint32_t) { return 0; }
void sio_write_register(uint32_t, uint32_t) {}
void sio_tick_ack(uint32_t) {}
void sio_advance(uint32_t) {}
uint32_t sio_cycles_to_next_event(uint32_t) { return kNoDeviceEvent; }
uint32_t sio_trace_total() { return 0; }
bool sio_exchange_active() { return false; }
void sio_card_trace_note_imask(uint32_t, uint32_t) {}
