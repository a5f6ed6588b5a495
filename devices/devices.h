// Console peripherals (DMA, MDEC, SPU, SIO): what other subsystems may use.
#pragma once

#include <cstdint>

constexpr uint32_t kNoDeviceEvent = 0xFFFFFFFF;

// The DMA work in progress; a non-zero depth marks memory writes as DMA writes.
struct DmaActivity {
  int32_t depth;
  int32_t channel;  // -1 when none
  uint32_t address;
  uint32_t length;
  uint32_t pc;
};
extern DmaActivity dma_activity;

uint32_t dma_read_register(uint32_t address);
void dma_write_register(uint32_t address, uint32_t value, uint32_t lane_mask);
void dma_advance(uint32_t n);
uint32_t dma_cycles_to_next_event();
uint32_t dma_cycles_to_next_irq(uint32_t mask);
uint32_t dma_cycles_to_next_flagged_irq(uint32_t mask);
bool dma_cdrom_channel_armed();

uint32_t mdec_read_register(uint32_t address);
void mdec_write_register(uint32_t address, uint32_t value);

uint32_t spu_read_register(uint32_t address);
void spu_write_register(uint32_t address, uint32_t value);
uint16_t spu_control();

uint32_t sio_read_register(uint32_t address);
void sio_write_register(uint32_t address, uint32_t value);
void sio_tick_ack(uint32_t cycles);
void sio_advance(uint32_t n);
uint32_t sio_cycles_to_next_event(uint32_t mask);
uint32_t sio_trace_total();
bool sio_exchange_active();
void sio_card_trace_note_imask(uint32_t old_mask, uint32_t new_mask);
