// A scriptable stand-in for the peripherals and the GPU's VBlank, so
// scheduler tests can see how devices are stepped, can set SPUCNT and count
// frames. install_fake_devices() puts them in the device table (under the
// devices' own lanes) and the core's hooks.
#pragma once

#include <cstdint>
#include <vector>

#include "core/timing/device_events.h"

struct FakeDevices {
  std::vector<uint32_t> sio_steps;
  uint32_t sio_next = kNoDeviceEvent;  // cycles to the next SIO event
  bool record_sio = false;
  uint16_t spucnt = 0;
  bool sio_exchange = false;
  // What the SIO's event does besides ending: end the card exchange, note
  // new activity on the trace (devices_sio_trace_total).
  bool sio_event_ends_exchange = false;
  bool sio_event_notes_activity = false;
  struct Write {
    uint32_t address, value, mask;
    bool operator==(const Write&) const = default;
  };
  std::vector<Write> sio_writes, dma_writes, spu_writes, mdec_writes;
  uint32_t mdec_register = 0;  // what every MDEC register reads
  uint32_t sio_ack_ticks = 0;  // sio_tick_ack calls
  std::vector<Write> card_imask_notes;  // {old mask, new mask, 0}
};

FakeDevices& fake_devices();
// Fresh fakes, registered.
void install_fake_devices();
// The frame callback the fake GPU runs at each VBlank the core signals; null
// for none. install_fake_devices() clears it.
void set_fake_frame_callback(void (*callback)());
