/*
 * Registers scripted devices whose answers and recorded writes live in one shared FakeDevices
 * object. The core reaches them through the device table and the hooks, and a test sets fields or
 * reads the records through fake_devices(). The callbacks look the object up when they run, so a
 * field changed after install_fake_devices() takes effect at the next call. Installing resets the
 * script first, which means a test has to configure its fakes afterwards.
 */
#include "fake_devices.h"

#include "core/hooks/devices.h"
#include "core/hooks/gpu.h"
#include "devices/dma/dma_registers.h"
#include "devices/mdec/mdec_registers.h"
#include "devices/sio/sio_registers.h"
#include "devices/spu/spu_registers.h"

namespace {

uint32_t read_nothing(uint32_t) { return 0; }
uint32_t no_event() { return kNoDeviceEvent; }
uint32_t no_irq(uint32_t) { return kNoDeviceEvent; }

void dma_write(uint32_t a, uint32_t v, uint32_t mask) { fake_devices().dma_writes.push_back({a, v, mask}); }
uint32_t mdec_read(uint32_t) { return fake_devices().mdec_register; }
// This handler receives no lane mask, so the record's mask is 0. A comparison with an expected
// Write has to use 0 too, unlike for DMA, where the real mask is kept.
void mdec_write(uint32_t a, uint32_t v) { fake_devices().mdec_writes.push_back({a, v, 0}); }
void spu_write(uint32_t a, uint32_t v) { fake_devices().spu_writes.push_back({a, v, 0}); }
void sio_write(uint32_t a, uint32_t v) { fake_devices().sio_writes.push_back({a, v, 0}); }

// Counts the scripted distance down and fires when a step reaches it exactly or passes it. With
// sio_next at 100, a step of 60 leaves 40 and a following step of 40 fires. The event is one-shot,
// since it leaves kNoDeviceEvent behind until a test sets a new distance.
void sio_step(uint32_t n) {
  FakeDevices& d = fake_devices();
  if (d.record_sio) d.sio_steps.push_back(n);
  // kNoDeviceEvent is a marker and not a distance, so it must be neither reduced nor treated as
  // due.
  if (d.sio_next == kNoDeviceEvent) return;
  if (d.sio_next > n) {
    d.sio_next -= n;
    return;
  }
  d.sio_next = kNoDeviceEvent;
  if (d.sio_event_ends_exchange) d.sio_exchange = false;
  if (d.sio_event_notes_activity) ++devices_sio_trace_total;
}
uint32_t sio_next(uint32_t) { return fake_devices().sio_next; }

void (*frame_callback)() = nullptr;

}  // namespace

// The object is built on first use and later reset by assignment, so a reference held by a test
// stays valid across an install, though its contents are replaced.
FakeDevices& fake_devices() {
  static FakeDevices devices;
  return devices;
}

// Call this after install_fake_devices(), which would otherwise drop the callback again.
void set_fake_frame_callback(void (*callback)()) { frame_callback = callback; }

void install_fake_devices() {
  fake_devices() = FakeDevices{};
  // The trace total is a global outside FakeDevices, so resetting the object does not cover it.
  devices_sio_trace_total = 0;
  frame_callback = nullptr;
  gpu_hooks.gpu_vblank = [] {
    if (frame_callback) frame_callback();
  };
  device_table_register(kSlotSio, {
                                      .name = "sio",
                                      .registers = sio_register_lanes<read_nothing, sio_write>(),
                                      .step = sio_step,
                                      .cycles_to_next_event = [] { return sio_next(kEveryIrqLine); },
                                      .cycles_to_next_irq = sio_next,
                                      .cycles_to_next_wake = sio_next,
                                  });
  device_table_register(kSlotDma, {
                                      .name = "dma",
                                      .registers = dma_register_lanes<read_nothing, dma_write>(),
                                      .step = [](uint32_t) {},
                                      .cycles_to_next_event = no_event,
                                      .cycles_to_next_irq = no_irq,
                                      .cycles_to_next_wake = no_irq,
                                  });
  // The GPU's ports with nothing behind them; GPUREAD's reads are quiet as
  // the GPU's own are.
  device_table_register(kSlotGpu, {.name = "gpu",
                                   .registers = {0x1F801810, 0x1F801818, read_nothing, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, [](uint32_t a) { return a == 0x1F801810; }}});
  device_table_register(kSlotMdec, {.name = "mdec", .registers = mdec_register_lanes<mdec_read, mdec_write>()});
  device_table_register(kSlotSpu, {.name = "spu", .registers = spu_register_lanes<read_nothing, spu_write>()});
  devices_hooks.spu_control = [] { return fake_devices().spucnt; };
  devices_hooks.sio_tick_ack = [](uint32_t) {
    ++fake_devices().sio_ack_ticks;
    return int32_t(0);
  };
  devices_hooks.sio_exchange_active = [] { return fake_devices().sio_exchange; };
  devices_hooks.sio_card_trace_note_imask = [](uint32_t old_mask, uint32_t new_mask) {
    fake_devices().card_imask_notes.push_back({old_mask, new_mask, 0});
  };
}
