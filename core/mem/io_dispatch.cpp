// I/O register dispatch: due device events first, then the registers the bus
// keeps (memory control, RAM size), the interrupt controller or the owning
// device.
#include "cdrom/cdrom.h"
#include "core/mem/mem.h"
#include "core/mem/scph1001.h"
#include "core/run/run.h"
#include "debug/debug.h"
#include "devices/devices.h"
#include "framegen/framegen.h"
#include "gpu/gpu.h"

uint64_t psx_io_access_count = 0;

namespace {

GuestMemoryMap& m = psx_memory_map;

constexpr uint32_t kMemControlEnd = 0x1F801040;
constexpr uint32_t kSio0 = 0x1F801040;
constexpr uint32_t kSio1 = 0x1F801050;
constexpr uint32_t kSioEnd = 0x1F801060;
constexpr uint32_t kRamSizeReg = 0x1F801060;
constexpr uint32_t kDma = 0x1F801080;
constexpr uint32_t kDmaEnd = 0x1F801100;
constexpr uint32_t kTimers = 0x1F801100;
constexpr uint32_t kTimersEnd = 0x1F801130;
constexpr uint32_t kCdrom = 0x1F801800;
constexpr uint32_t kCdromEnd = 0x1F801804;
constexpr uint32_t kGpuData = 0x1F801810;
constexpr uint32_t kGpuStatus = 0x1F801814;
constexpr uint32_t kMdec = 0x1F801820;
constexpr uint32_t kMdecEnd = 0x1F801828;
constexpr uint32_t kSpu = 0x1F801C00;
constexpr uint32_t kSpuEnd = 0x1F802000;
// The serial port's transmit register in expansion region 2: the byte the
// guest's TTY sends, captured as its character output.
constexpr uint32_t kTtyTransmit = 0x1F802023;

// SCPH-1001's shell uploads textures from a RAM loop; its GP0 words come
// from the RAM word the loop just read.
constexpr uint32_t kShellUploadStorePc = 0x80050B1C;

// I_STAT and I_MASK are one 8-byte window of the interrupt controller.
static_assert(kIMaskAddress == kIStatAddress + 4);

bool in(uint32_t a, uint32_t lo, uint32_t hi) { return a >= lo && a < hi; }
uint32_t lane_shift16(uint32_t a) { return (a & 2) * 8; }
uint32_t lane_shift8(uint32_t a) { return (a & 3) * 8; }
uint32_t merge(uint32_t old, uint32_t value, uint32_t mask) { return (old & ~mask) | (value & mask); }
uint32_t& mem_control_word(uint32_t a) { return m.mem_control[((a - kIoBase) & ~3u) / 4]; }

// Every I/O access comes through here first; the idle skip counts them.
void run_due_events() {
  ++psx_io_access_count;
  psx_sched_flush_and_run();
}

uint32_t gp0_source_address() {
  if (last_store_pc == kShellUploadStorePc && psx_scph1001_active() &&
      psx_load32(m.ram + (0x50B1C & m.ram_mask)) == psx_load32(m.bios_rom + 0x38B1C) && psx_running_context) {
    return psx_mem_word_offset(psx_running_context->gpr[4]) - 4;
  }
  return kGpuData;
}

uint32_t dispatch_read32(uint32_t a) {
  if (in(a, kIoBase, kMemControlEnd)) return mem_control_word(a);
  if (in(a, kSio0, kSioEnd)) return sio_read_register(a);
  if (a == kRamSizeReg) return m.ram_size_reg;
  if (a == kIStatAddress || a == kIMaskAddress) return psx_irq_read_register(a);
  if (in(a, kDma, kDmaEnd)) return dma_read_register(a);
  if (in(a, kTimers, kTimersEnd)) return psx_timers_read(a);
  if (in(a, kCdrom, kCdromEnd)) return cdrom_read_register(a);
  if (a == kGpuData) return gpu_read_data();
  if (a == kGpuStatus) return gpu_read_status();
  if (a == kMdec || a == kMdec + 4) return mdec_read_register(a);
  if (in(a, kSpu, kSpuEnd)) return spu_read_register(a);
  return 0;
}

uint32_t dispatch_read16(uint32_t a) {
  uint32_t s = lane_shift16(a);
  if (in(a, kIoBase, kMemControlEnd)) return (mem_control_word(a) >> s) & 0xFFFF;
  if (in(a, kSio0, kSioEnd)) return sio_read_register(a);
  if (in(a, kRamSizeReg, kRamSizeReg + 4)) return (m.ram_size_reg >> s) & 0xFFFF;
  if (in(a, kIStatAddress, kIMaskAddress + 4)) return (psx_irq_read_register(a & ~3u) >> s) & 0xFFFF;
  if (in(a, kDma, kDmaEnd)) return (dma_read_register(a & 0x1F8010FC) >> s) & 0xFFFF;
  if (in(a, kTimers, kTimersEnd)) return psx_timers_read(a);
  if (in(a, kMdec, kMdecEnd)) return (mdec_read_register(kMdec | (a & 4)) >> s) & 0xFFFF;
  if (in(a, kSpu, kSpuEnd)) return spu_read_register(a);
  return 0;
}

uint32_t dispatch_read8(uint32_t a) {
  uint32_t s = lane_shift8(a);
  if (in(a, kIoBase, kMemControlEnd)) return (mem_control_word(a) >> s) & 0xFF;
  if (in(a, kSio0, kSio1)) return sio_read_register(a);
  if (in(a, kRamSizeReg, kRamSizeReg + 4)) return (m.ram_size_reg >> s) & 0xFF;
  if (in(a, kIStatAddress, kIMaskAddress + 4)) return (psx_irq_read_register(a & ~3u) >> s) & 0xFF;
  if (in(a, kDma, kDmaEnd)) return (dma_read_register(a & 0x1F8010FC) >> s) & 0xFF;
  if (in(a, kCdrom, kCdromEnd)) return cdrom_read_register(a);
  if (in(a, kMdec, kMdecEnd)) return (mdec_read_register(kMdec | (a & 4)) >> s) & 0xFF;
  return 0;
}

// A guarded read: refused during a render pass for pass-unsafe devices.
template <uint32_t (*Dispatch)(uint32_t), uint8_t Width>
uint32_t io_read(uint32_t address) {
  if (psx_scheduler.renderpass_active && !renderpass_check_device_read(address, Width)) return 0;
  run_due_events();
  uint32_t value = Dispatch(address);
  dbg_mmio_read_trace(address, value, Width);
  return value;
}

}  // namespace

uint32_t psx_io_read32(uint32_t address) { return io_read<dispatch_read32, 4>(address); }
uint32_t psx_io_read16(uint32_t address) { return io_read<dispatch_read16, 2>(address); }
uint32_t psx_io_read8(uint32_t address) { return io_read<dispatch_read8, 1>(address); }

void psx_io_write32(uint32_t a, uint32_t value) {
  run_due_events();
  dbg_mmio_write_trace(a, value, 4);
  if (in(a, kIoBase, kMemControlEnd)) {
    mem_control_word(a) = value;
  } else if (in(a, kSio0, kSioEnd)) {
    sio_write_register(a, value);
  } else if (a == kRamSizeReg) {
    m.ram_size_reg = value;
  } else if (a == kIStatAddress || a == kIMaskAddress) {
    psx_irq_write_register(a, value, 0xFFFFFFFF, 32);
  } else if (in(a, kDma, kDmaEnd)) {
    dma_write_register(a, value, 0xFFFFFFFF);
  } else if (in(a, kTimers, kTimersEnd)) {
    psx_timers_write(a, value);
  } else if (in(a, kCdrom, kCdromEnd)) {
    cdrom_write_register(a, value);
  } else if (a == kGpuData) {
    gpu_gp0_set_next_source_addr(gp0_source_address());
    gpu_gp0_write(value);
  } else if (a == kGpuStatus) {
    gpu_gp1_write(value);
  } else if (a == kMdec || a == kMdec + 4) {
    mdec_write_register(a, value);
  } else if (in(a, kSpu, kSpuEnd)) {
    spu_write_register(a, value);
  }
}

void psx_io_write16(uint32_t a, uint32_t value) {
  value &= 0xFFFF;
  run_due_events();
  dbg_mmio_write_trace(a, value, 2);
  uint32_t s = lane_shift16(a);
  uint32_t lane = 0xFFFFu << s;
  if (in(a, kIoBase, kMemControlEnd)) {
    uint32_t& w = mem_control_word(a);
    w = merge(w, value << s, lane);
  } else if (in(a, kSio0, kSioEnd)) {
    sio_write_register(a, value);
  } else if (in(a, kRamSizeReg, kRamSizeReg + 4)) {
    m.ram_size_reg = merge(m.ram_size_reg, value << s, lane);
  } else if (in(a, kIStatAddress, kIMaskAddress + 4)) {
    psx_irq_write_register(a & ~3u, value << s, lane, 16);
  } else if (in(a, kDma, kDmaEnd)) {
    dma_write_register(a & 0x1F8010FC, value << s, lane);
  } else if (in(a, kTimers, kTimersEnd)) {
    psx_timers_write(a, value);
  } else if (in(a, kMdec, kMdecEnd)) {
    uint32_t reg = kMdec | (a & 4);
    mdec_write_register(reg, merge(mdec_read_register(reg), value << s, lane));
  } else if (in(a, kSpu, kSpuEnd)) {
    spu_write_register(a, value);
  }
}

void psx_io_write8(uint32_t a, uint32_t value) {
  value &= 0xFF;
  run_due_events();
  dbg_mmio_write_trace(a, value, 1);
  uint32_t s = lane_shift8(a);
  uint32_t lane = 0xFFu << s;
  if (in(a, kIoBase, kMemControlEnd)) {
    uint32_t& w = mem_control_word(a);
    w = merge(w, value << s, lane);
  } else if (in(a, kSio0, kSioEnd)) {
    sio_write_register(a & 0x1F80105C, value);
  } else if (in(a, kRamSizeReg, kRamSizeReg + 4)) {
    m.ram_size_reg = merge(m.ram_size_reg, value << s, lane);
  } else if (in(a, kIStatAddress, kIMaskAddress + 4)) {
    psx_irq_write_register(a & ~3u, value << s, lane, 8);
  } else if (in(a, kDma, kDmaEnd)) {
    dma_write_register(a & 0x1F8010FC, value << s, lane);
  } else if (in(a, kTimers, kTimersEnd)) {
    uint32_t reg = a & 0x1F80113C;
    psx_timers_write(reg, merge(psx_timers_read(reg), value << s, lane));
  } else if (in(a, kCdrom, kCdromEnd)) {
    cdrom_write_register(a, value);
  } else if (in(a, kMdec, kMdecEnd)) {
    uint32_t reg = kMdec | (a & 4);
    mdec_write_register(reg, merge(mdec_read_register(reg), value << s, lane));
  } else if (a == kTtyTransmit) {
    psx_tty_putc(int(value));
  }
}

void psx_io_write_sized(uint32_t address, uint32_t value, uint32_t width) {
  if (width == 2) {
    psx_io_write16(address, value);
  } else if (width == 4) {
    psx_io_write32(address, value);
  } else {
    psx_io_write8(address, value);
  }
}
