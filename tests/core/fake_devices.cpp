#include "fake_devices.h"

FakeDevices& fake_devices() {
  static FakeDevices devices;
  return devices;
}

uint32_t dma_read_register(uint32_t) { return 0; }
void dma_write_register(uint32_t a, uint32_t v, uint32_t mask) { fake_devices().dma_writes.push_back({a, v, mask}); }
void dma_advance(uint32_t) {}
uint32_t dma_cycles_to_next_event() { return kNoDeviceEvent; }
uint32_t dma_cycles_to_next_irq(uint32_t) { return kNoDeviceEvent; }
uint32_t dma_cycles_to_next_flagged_irq(uint32_t) { return kNoDeviceEvent; }
bool dma_cdrom_channel_armed() { return false; }
uint32_t mdec_read_register(uint32_t) { return fake_devices().mdec_register; }
void mdec_write_register(uint32_t a, uint32_t v) { fake_devices().mdec_writes.push_back({a, v, 0}); }
bool mdec_recently_active(uint32_t) { return false; }
uint32_t spu_read_register(uint32_t) { return 0; }
void spu_write_register(uint32_t a, uint32_t v) { fake_devices().spu_writes.push_back({a, v, 0}); }
uint16_t spu_control() { return fake_devices().spucnt; }
void spu_cd_audio_push(const int16_t*, int32_t) {}
void spu_cd_audio_reset() {}
uint32_t sio_read_register(uint32_t) { return 0; }
void sio_write_register(uint32_t a, uint32_t v) { fake_devices().sio_writes.push_back({a, v, 0}); }
int32_t sio_tick_ack(uint32_t) {
  ++fake_devices().sio_ack_ticks;
  return 0;
}

void sio_advance(uint32_t n) {
  FakeDevices& d = fake_devices();
  if (d.record_sio) d.sio_steps.push_back(n);
  if (d.sio_next != kNoDeviceEvent) d.sio_next = d.sio_next > n ? d.sio_next - n : kNoDeviceEvent;
}

uint32_t sio_cycles_to_next_event(uint32_t) { return fake_devices().sio_next; }
uint32_t sio_trace_total() { return fake_devices().sio_trace; }
bool sio_exchange_active() { return fake_devices().sio_exchange; }
void sio_card_trace_note_imask(uint32_t old_mask, uint32_t new_mask) {
  fake_devices().card_imask_notes.push_back({old_mask, new_mask, 0});
}
