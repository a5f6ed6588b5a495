// A BIOS backend as a translated BIOS module describes it: the image it was
// made from, its run entries, its kernel function map and patch ranges.
#pragma once

#include <cstddef>
#include <cstdint>

struct GuestContext;

// One kernel table key and the translated function that contains it.
struct KernelFunctionSpan {
  uint32_t entry;
  uint32_t start;
  uint32_t end;  // exclusive
};
// Kernel RAM bytes that the intactness comparison ignores.
struct KernelPatchRange {
  uint32_t start;
  uint32_t end;  // exclusive
};
static_assert(sizeof(KernelFunctionSpan) == 12);
static_assert(sizeof(KernelPatchRange) == 8);
using BiosRunFn = void (*)(GuestContext* ctx, uint32_t pc);
using BiosRunUntilFn = void (*)(GuestContext* ctx, uint32_t pc, uint32_t stop_pc);

struct BiosImageInfo {
  uint32_t kbless_ram_lo;
  uint32_t kbless_ram_hi;
  uint32_t kbless_rom_off;
  uint32_t shell_entry_phys;
  uint32_t deliver_event_ret;
  uint32_t size;
  uint32_t crc32;
  uint32_t image_wordsum;
  const char* sha256;
  const char* image_id;
  uint32_t bundled;
  uint32_t reserved;
};

struct BiosBackend {
  const BiosImageInfo* image;
  BiosRunFn run;
  BiosRunUntilFn run_until;
  const KernelFunctionSpan* kernel_map;
  uint64_t kernel_map_count;
  const KernelPatchRange* patch_ranges;
  uint64_t patch_range_count;
};

static_assert(sizeof(BiosImageInfo) == 56);
static_assert(offsetof(BiosImageInfo, sha256) == 32);
static_assert(offsetof(BiosImageInfo, image_id) == 40);
static_assert(offsetof(BiosImageInfo, bundled) == 48);
static_assert(sizeof(BiosBackend) == 56);
static_assert(offsetof(BiosBackend, kernel_map_count) == 32);
static_assert(offsetof(BiosBackend, patch_range_count) == 48);
