// A reset machine with SIO0 reached the way the guest reaches it: stores and
// loads on the bus, time through the scheduler.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../core/machine_fixture.h"
#include "core/core.h"
#include "devices/devices.h"
#include "devices/sio/sio_internal.h"
#include "tests/support/peripherals.h"

constexpr uint32_t kSioData = 0x1F801040;
constexpr uint32_t kSioStat = 0x1F801044;
constexpr uint32_t kSioMode = 0x1F801048;
constexpr uint32_t kSioCtrl = 0x1F80104A;
constexpr uint32_t kSioBaud = 0x1F80104E;
constexpr uint16_t kCtrlSelectPort1 = 0x1003;  // TX enable, select, ACK interrupt enable
constexpr uint32_t kSioIrqBit = 1u << 7;
constexpr uint32_t kByteCycles = 1088;
constexpr uint32_t kAckCycles = 170;

class SioTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    install_peripherals();
    sio_reset();
    psx_mem_write32(kIMaskAddress, kSioIrqBit);
  }

  static void run(uint32_t cycles) { psx_sched_add_cycles(cycles); }
  static uint16_t stat() { return uint16_t(psx_mem_read16(kSioStat)); }
  static uint8_t rx() { return uint8_t(psx_mem_read8(kSioData)); }
  static void tx(uint8_t byte) { psx_mem_write8(kSioData, byte); }
  static void ctrl(uint16_t value) { psx_mem_write16(kSioCtrl, value); }
  static bool irq_raised() { return psx_memory_map.i_stat & kSioIrqBit; }

  // One byte as a guest driver sends it: write, wait for the reply, read it,
  // wait for the acknowledge and clear it (CTRL bit 4, I_STAT bit 7).
  static uint8_t transfer(uint8_t byte, bool* acked) {
    tx(byte);
    run(kByteCycles);
    const uint8_t answer = rx();
    run(kAckCycles);
    *acked = irq_raised();
    if (*acked) {
      ctrl(uint16_t(sio_ctrl() | 0x10));
      psx_mem_write32(kIStatAddress, ~kSioIrqBit);
    }
    return answer;
  }

  struct Exchange {
    std::vector<uint8_t> rx;
    std::vector<bool> acked;
  };

  // Selects the port, sends the bytes, releases the select line.
  static Exchange exchange(const std::vector<uint8_t>& bytes, int port = 0) {
    const uint16_t select = uint16_t(kCtrlSelectPort1 | (port ? 0x2000 : 0));
    ctrl(select);
    Exchange e;
    for (uint8_t b : bytes) {
      bool acked = false;
      e.rx.push_back(transfer(b, &acked));
      e.acked.push_back(acked);
    }
    ctrl(0);
    return e;
  }

  // All bytes acknowledged but the last, as every complete command is.
  static std::vector<bool> acked_but_last(size_t n) {
    std::vector<bool> v(n, true);
    v.back() = false;
    return v;
  }
};
