// The GPU's entry of the device table: GP0 (data) at 0x1F801810 and GP1
// (status) at 0x1F801814, word accesses only.
#include "gpu/gpu_registers.h"

#include "core/mem/mem.h"
#include "core/mem/scph1001.h"
#include "core/run/run.h"
#include "gpu/gpu_record.h"
#include "gpu/ports.h"
#include "gpu/vram_mirror.h"

namespace {

constexpr uint32_t kGpuData = 0x1F801810;
constexpr uint32_t kGpuStatus = 0x1F801814;

// SCPH-1001's shell uploads textures from a RAM loop; its GP0 words come
// from the RAM word the loop just read.
constexpr uint32_t kShellUploadStorePc = 0x80050B1C;

uint32_t gp0_source_address() {
  GuestMemoryMap& m = psx_memory_map;
  if (last_store_pc == kShellUploadStorePc && psx_scph1001_active() &&
      psx_load32(m.ram + (0x50B1C & m.ram_mask)) == psx_load32(m.bios_rom + 0x38B1C) && psx_running_context) {
    return psx_mem_word_offset(psx_running_context->gpr[4]) - 4;
  }
  return kGpuData;
}

uint32_t read_port(uint32_t address) {
  if (address == kGpuData) return gpu_read_data();
  if (address == kGpuStatus) return gpu_read_status();
  return 0;
}

void write_port(uint32_t address, uint32_t value) {
  if (address == kGpuData) {
    gpu_gp0_set_next_source_addr(gp0_source_address());
    gpu_gp0_write(value);
  } else if (address == kGpuStatus) {
    gpu_gp1_write(value);
  }
}

// Its record, then video memory.
constexpr DeviceSection kGpuSections[] = {
    {.id = kSectionGpu,
     .size = gpu_state_size,
     .save = gpu_state_save,
     .load = [](const uint8_t* data, uint32_t size) { return gpu_state_load(data, size) != 0; },
     .required_from = kStateOldestVersion},
    {.id = kSectionVram,
     .size = [] { return kVramBytes; },
     .save = gpu_vram_record_save,
     .load = gpu_vram_record_load,
     .required_from = kStateOldestVersion,
     .in_place = gpu_vram_record_in_place},
};

}  // namespace

constinit const DeviceEntry kGpuDevice = {
    .name = "gpu",
    // What GPUREAD answers changes only through GP0 words, which the CPU or
    // a DMA event sends, and the frame's work at VBlank; VRAM read-back
    // loops read it with no address to decode.
    .registers = {kGpuData, kGpuStatus + 4, read_port, nullptr, nullptr, write_port, nullptr, nullptr,
                  [](uint32_t address) { return address == kGpuData; }, gpu_read_data},
    .sections = kGpuSections,
};
