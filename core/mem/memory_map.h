// The guest memory map: RAM and its layout constants, the little-endian
// accessors, the pages whose stores have notes to make and the six context
// access functions.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "guest memory is stored little-endian");

constexpr uint32_t kRamStoreBytes = 0x800000;
constexpr uint32_t kRam2MB = 0x200000;
constexpr uint32_t kScratchpadBase = 0x1F800000;
constexpr uint32_t kScratchpadBytes = 0x400;
constexpr uint32_t kBiosRomBase = 0x1FC00000;
constexpr uint32_t kBiosRomBytes = 0x80000;
constexpr uint32_t kCacheControlAddress = 0xFFFE0130;
constexpr uint32_t kIoBase = 0x1F801000;
constexpr uint32_t kIoEnd = 0x1F804000;
constexpr uint32_t kIStatAddress = 0x1F801070;
constexpr uint32_t kIMaskAddress = 0x1F801074;
constexpr uint32_t kGpuReadAddress = 0x1F801810;
constexpr uint32_t kSrIsolateCache = 1u << 16;

struct GuestMemoryMap {
  uint8_t* ram;  // the 8 MB store; translated code's fast paths read through it
  uint32_t ram_size;
  uint32_t ram_mask;
  uint32_t select_8mb;  // takes effect at the next apply
  uint32_t bios_wordsum;
  uint32_t cache_control;
  const uint32_t* sr;  // the running context's SR, or a word of 0: never null
  int32_t host_store_depth;
  uint64_t bus_store_count;
  // I/O registers the core keeps itself.
  uint32_t mem_control[16];
  uint32_t ram_size_reg;
  uint32_t i_stat;
  uint32_t i_mask;
  uint8_t scratchpad[kScratchpadBytes];
  uint8_t* bios_rom;
};

extern GuestMemoryMap psx_memory_map;

// I/O register accesses of any width (the I/O dispatch counts them); the
// idle skip reads them beside the bus store counter.
extern uint64_t psx_io_access_count;

inline uint32_t psx_load32(const uint8_t* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }
inline uint16_t psx_load16(const uint8_t* p) { uint16_t v; std::memcpy(&v, p, 2); return v; }
inline void psx_store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void psx_store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Pages (bit n & 31 of word n >> 5) whose RAM stores may have notes to make:
// the first 64 KB, the armed text image's span and native-watched pages. The
// bus skips the notes of a store to any other page without capture bits.
extern uint32_t psx_mem_store_note_pages[64];

// ---- The six context access functions (slot order) ----

uint32_t psx_mem_read32(uint32_t address);
void psx_mem_write32(uint32_t address, uint32_t value);
uint32_t psx_mem_read16(uint32_t address);
void psx_mem_write16(uint32_t address, uint32_t value);
uint32_t psx_mem_read8(uint32_t address);
void psx_mem_write8(uint32_t address, uint32_t value);
