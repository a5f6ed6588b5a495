// The CD-ROM controller driven as the guest drives it: byte accesses through
// the bus and time through the event scheduler.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/mem/mem.h"
#include "core/mem/memory_map.h"
#include "core/timing/timing.h"
#include "tests/support/machine_subsystems.h"

namespace cdrom_test {

constexpr uint32_t kIndexPort = 0x1F801800;
constexpr uint32_t kPort1 = 0x1F801801;
constexpr uint32_t kPort2 = 0x1F801802;
constexpr uint32_t kPort3 = 0x1F801803;
constexpr uint32_t kCdromLine = 1u << kIrqCdrom;
constexpr uint64_t kDelivery = 5000;
constexpr uint64_t kSector = 451584;

using Bytes = std::vector<uint8_t>;

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_machine_subsystems();
    psx_sched_zero();
    psx_irq_reset();
    psx_memory_map.i_stat = 0;
    psx_irq_write_imask(kCdromLine, ~0u, 4);
    cdrom_init("");  // a path that does not open: no disc from an earlier test
  }

 public:
  static void write(uint32_t port, uint8_t index, uint8_t value) {
    psx_io_write8(kIndexPort, index);
    psx_io_write8(port, value);
  }
  static uint8_t status() { return uint8_t(psx_io_read8(kIndexPort)); }
  static void command(uint8_t cmd, std::initializer_list<uint8_t> params = {}) {
    for (uint8_t p : params) write(kPort2, 0, p);
    write(kPort1, 0, cmd);
  }
  // The pending interrupt number as the guest reads it.
  static uint8_t flags() {
    psx_io_write8(kIndexPort, 1);
    return uint8_t(psx_io_read8(kPort3) & 7);
  }
  // The guest's handler: acknowledge the controller, then the CD-ROM line.
  static void acknowledge(uint8_t value = 0x07) {
    write(kPort3, 1, value);
    psx_memory_map.i_stat &= ~kCdromLine;
  }
  static Bytes response() {
    Bytes out;
    while (status() & 0x20) out.push_back(uint8_t(psx_io_read8(kPort1)));
    return out;
  }
  static bool line() { return (psx_memory_map.i_stat & kCdromLine) != 0; }
  static uint64_t now() { return psx_scheduler.cycle; }
  static void advance(uint64_t n) {
    while (n > 0) {
      const uint32_t step = uint32_t(std::min<uint64_t>(n, 1u << 30));
      psx_sched_add_cycles(step);
      n -= step;
    }
    psx_sched_run_events();
  }
  static void advance_to(uint64_t cycle) {
    if (cycle > now()) advance(cycle - now());
  }
  // Charges one cycle at a time as guest code does: the scheduler steps the
  // devices only at its deadline. Returns how many times it stepped them.
  static uint64_t charge_cycles(uint64_t n) {
    psx_scheduler.probe_runs = 0;
    psx_scheduler.probe_armed = 1;
    for (uint64_t i = 0; i < n; ++i) psx_sched_add_cycles(1);
    psx_scheduler.probe_armed = 0;
    return psx_scheduler.probe_runs;
  }
  // The CD-ROM line rises exactly at the cycle, not one cycle before.
  static void expect_line_at(uint64_t cycle) {
    advance_to(cycle - 1);
    EXPECT_FALSE(line()) << "one cycle before " << cycle;
    advance(1);
    EXPECT_TRUE(line()) << "at " << cycle;
  }
  // Issues the command and takes its first response once it is delivered.
  static Bytes first_response(uint8_t cmd, std::initializer_list<uint8_t> params = {}) {
    command(cmd, params);
    advance(kDelivery);
    Bytes r = response();
    acknowledge();
    return r;
  }
};

}  // namespace cdrom_test
