// A reset machine with the real DMA, MDEC, GPU and SPU, and helpers that
// speak to the DMA through its registers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "core/core.h"
#include "devices/devices.h"
#include "gpu/gpu.h"
#include "tests/core/machine_fixture.h"
#include "tests/support/peripherals.h"

// Builds a fresh machine for each DMA test and drives the controller through the same register
// calls the guest's loads and stores would reach. SetUp resets the devices and opens the GPU's
// drawing area, so tests can judge a transfer by the pixels it leaves. Tests place data with put,
// launch it with start, and then look at RAM, video memory, the interrupt flag or the saved
// record.
class DmaTest : public MachineTest {
 protected:
  static constexpr uint32_t kDpcr = 0x1F8010F0;
  static constexpr uint32_t kDicr = 0x1F8010F4;
  static constexpr uint32_t kIrqDmaBit = 1u << 3;

  void SetUp() override {
    MachineTest::SetUp();
    install_peripherals();
    psx_memory_map.i_stat = 0;
    psx_memory_map.i_mask = 0;
    gpu_select_renderer(0);
    gpu_set_video_standard(0);
    gpu_init();
    gp0({0xE3000000, 0xE4000000 | 511u << 10 | 1023u});  // draw anywhere
    dma_reset();
    mdec_init();
    spu_init();
  }

  static uint32_t madr(uint32_t n) { return 0x1F801080 + 16 * n; }
  static uint32_t bcr(uint32_t n) { return madr(n) + 4; }
  static uint32_t chcr(uint32_t n) { return madr(n) + 8; }
  static void reg(uint32_t address, uint32_t value) { dma_write_register_word(address, value); }
  static uint32_t read(uint32_t address) { return dma_read_register(address); }

  // Enables the channel in DPCR and starts it.
  static void start(uint32_t n, uint32_t address, uint32_t block, uint32_t control) {
    // Each channel has four bits in DPCR, the top one its enable: channel 2 sets 0x800 and leaves
    // the other channels as they are.
    reg(kDpcr, read(kDpcr) | 8u << (4 * n));
    reg(madr(n), address);
    reg(bcr(n), block);
    // The control word goes last, because its start bit launches the transfer with the address and
    // block count already written.
    reg(chcr(n), control);
  }

  static void gp0(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
      gpu_gp0_set_next_source_addr(0x1F801810);
      gpu_gp0_write(w);
    }
  }
  static uint16_t px(int x, int y) { return gpu_vram()[(y & 511) * 1024 + (x & 1023)]; }

  static void put(uint32_t address, uint32_t word) { psx_store32(psx_mem_ram() + (address & 0x1FFFFC), word); }
  static uint32_t word_at(uint32_t address) { return psx_load32(psx_mem_ram() + (address & 0x1FFFFC)); }

  static DmaStateSnapshot snapshot() {
    DmaStateSnapshot s;
    dma_state_snapshot(&s);
    return s;
  }
  static std::vector<uint8_t> saved() {
    std::vector<uint8_t> r(dma_state_size());
    dma_save_state(r.data());
    return r;
  }
  static bool dma_line_raised() { return psx_memory_map.i_stat & kIrqDmaBit; }
};
