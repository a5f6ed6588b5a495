// The SIO0 the fuzz entries load over and their seeds are saved from: a reset
// port on a zeroed scheduler, a digital pad on port 1, the port-1 card read
// from a file in a private folder, and bytes sent the way a guest driver
// sends them, straight to the port's registers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "core/core.h"
#include "devices/devices.h"
#include "devices/sio/sio_internal.h"
#include "tests/support/fuzz_scratch.h"

constexpr uint32_t kSioFuzzData = 0x1F801040;
constexpr uint32_t kSioFuzzCtrl = 0x1F80104A;

inline const FuzzScratch& sio_fuzz_scratch() {
  static const FuzzScratch scratch;
  return scratch;
}

inline std::filesystem::path sio_fuzz_card_file() { return sio_fuzz_scratch().folder() / "card1.mcd"; }

// Port 1's card from the file as it is now (absent unless it is a card).
inline void sio_fuzz_reload_card() {
  memcard_set_path(0, sio_fuzz_card_file().c_str());
  memcard_set_path(1, "");
  memcard_reload();
}

inline void sio_fuzz_reset() {
  psx_sched_zero();
  psx_irq_reset();
  sio_reset();
  sio_pad_set_connected(0, 1);
}

// One byte with its reply and acknowledge time, acknowledged.
inline void sio_fuzz_send(uint8_t byte) {
  sio_write_register(kSioFuzzData, byte);
  sio_advance(1088);
  sio_read_register(kSioFuzzData);
  sio_advance(170);
  sio_write_register(kSioFuzzCtrl, uint16_t(sio_read_register(kSioFuzzCtrl) | kCtrlAcknowledge));
}

// Sends the bytes to the port selected in ctrl, then releases the select
// line.
inline void sio_fuzz_exchange(uint16_t ctrl, std::initializer_list<uint8_t> bytes) {
  sio_write_register(kSioFuzzCtrl, ctrl);
  for (uint8_t byte : bytes) sio_fuzz_send(byte);
  sio_write_register(kSioFuzzCtrl, 0);
}

inline void sio_fuzz_read_card_frame(uint8_t frame) {
  sio_fuzz_exchange(0x1003, {0x81, 'R', 0, 0, 0, frame, 0, 0, 0, 0, 0, 0, 0, 0, 0});
}

inline void sio_fuzz_poll_pad() { sio_fuzz_exchange(0x1003, {0x01, 0x42, 0, 0, 0}); }
