// Kernel verdicts: whether a BIOS kernel function in RAM still equals the
// kernel copy in the ROM image (apart from the backend's patch ranges), so
// that its translated code may run.
#include <cstdlib>
#include <cstring>

#include "core/mem/code_pages.h"
#include "core/run/run.h"
#include "platform/platform.h"
#include "platform/print.h"

namespace {

// A map with more functions than this turns the whole mechanism off.
constexpr uint32_t kMaxVerdicts = 4096;
// kUnchecked has to be 0, because clearing the table is a memset to zero.
enum Verdict : uint8_t { kUnchecked = 0, kClean = 1, kMismatch = 2 };

// The first query fills this from the active BIOS. Each verdict is then found on demand and kept
// until a drop or clear returns it to unchecked. With `enabled` at -1, 0 or 1, a test for "not 1"
// covers both the unconfigured and the disabled state.
struct KernelBless {
  int32_t enabled = -1;  // -1 until configured
  uint32_t window_start = 0;
  uint32_t window_length = 0;
  uint32_t rom_offset = 0;
  const KernelPatchRange* patches = nullptr;
  uint32_t patch_count = 0;
  uint8_t verdicts[kMaxVerdicts] = {};
  uint64_t native_hits = 0, verifies = 0, invalidations = 0, patch_skips = 0;
};
KernelBless bless;

const KernelFunctionSpan* kernel_map() { return psx_bios_active().kernel_map; }
uint32_t map_count() { return psx_bios_active().kernel_map ? psx_bios_active().kernel_map_count : 0; }
bool map_usable() { return map_count() >= 1 && map_count() <= kMaxVerdicts; }

bool overlaps_window(uint32_t address, uint32_t length) {
  // A sum that wraps is pinned to the top: address 0xFFFFFFF0 with length 0x20 ends at 0xFFFFFFFF
  // instead of 0x10.
  uint32_t end = address + length < address ? 0xFFFFFFFF : address + length;
  return address < bless.window_start + bless.window_length && end > bless.window_start;
}

void drop_all_verdicts() {
  for (uint32_t i = 0; i < map_count() && i < kMaxVerdicts; ++i) {
    if (bless.verdicts[i] != kUnchecked) {
      bless.verdicts[i] = kUnchecked;
      ++bless.invalidations;
    }
  }
}

void configure() {
  static constinit VarnlodeV4::EnvSwitch bless_switch{"PSX_KERNEL_BLESS", EnvSwitchStyle::default_on};
  static constinit VarnlodeV4::EnvSwitch patch_switch{"PSX_KERNEL_PATCH_RANGES", EnvSwitchStyle::default_on};
  const ActiveBiosBackend& active = psx_bios_active();
  bless.enabled = bless_switch.enabled() && map_count() <= kMaxVerdicts;
  bless.window_start = active.image.kbless_ram_lo;
  bless.window_length = active.image.kbless_ram_hi - active.image.kbless_ram_lo;
  bless.rom_offset = active.image.kbless_rom_off;
  bless.patches = active.patch_ranges;
  // With the patch switch off the count is 0, so patched bytes are compared like the rest.
  bless.patch_count = active.patch_ranges && patch_switch.enabled() ? active.patch_range_count : 0;
  if (bless.window_length == 0) {
    bless.enabled = 0;
    return;
  }
  // The sum is taken in 64 bits so that it cannot wrap. Compares index the ROM through this
  // window, so one that overruns the image stops the program here.
  if (uint64_t(bless.rom_offset) + bless.window_length > kBiosRomBytes) {
    platform_print_stderr("FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n",
                          bless.rom_offset, bless.window_length, kBiosRomBytes);
    std::exit(1);
  }
}

// Bisection over the map, sorted by entry address.
int32_t find_entry(uint32_t address) {
  // Only an exact entry address matches; one inside a function gives -1. An empty map starts with
  // hi at -1 and skips the loop.
  const KernelFunctionSpan* map = kernel_map();
  int32_t lo = 0, hi = int32_t(map_count()) - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (map[mid].entry == address) return mid;
    if (map[mid].entry < address) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return -1;
}

// RAM address `from` pairs with ROM byte rom_offset + (from - window_start): with a window at
// 0x500 and ROM offset 0x10000, 0x520 pairs with 0x10020. An empty range counts as equal.
bool bytes_differ(const uint8_t* ram, const uint8_t* rom, uint32_t window_start, uint32_t rom_offset, uint32_t from,
                  uint32_t to) {
  return from < to && std::memcmp(ram + from, rom + rom_offset + (from - window_start), to - from) != 0;
}

}  // namespace

// Compares the gaps between patch ranges, which must be sorted by address. For function [0x100,
// 0x200) and patch [0x140, 0x150) it compares 0x100 to 0x140, then 0x150 to 0x200. Returns 1 on a
// difference.
int32_t psx_mem_kernel_compare(const KernelPatchRange* ranges, uint32_t count, const uint8_t* ram, const uint8_t* rom,
                               uint32_t window_start, uint32_t rom_offset, uint32_t function_start,
                               uint32_t function_end, uint64_t* skips) {
  uint32_t pos = function_start;
  for (uint32_t i = 0; i < count && pos < function_end; ++i) {
    const KernelPatchRange& r = ranges[i];
    if (r.end <= pos) continue;
    if (r.start >= function_end) break;
    if (bytes_differ(ram, rom, window_start, rom_offset, pos, r.start)) return 1;
    if (skips) ++*skips;
    // Clamping to the function's end leaves the final compare empty when a patch runs past it.
    pos = r.end < function_end ? r.end : function_end;
  }
  return bytes_differ(ram, rom, window_start, rom_offset, pos, function_end) ? 1 : 0;
}

int32_t psx_mem_kernel_code_intact(uint32_t address) {
  if (bless.enabled < 0) configure();
  // The unsigned subtraction wraps for addresses below the window, so one comparison rejects both
  // sides.
  if (!bless.enabled || address - bless.window_start >= bless.window_length) return 0;
  int32_t index = find_entry(address);
  if (index < 0 || index >= int32_t(kMaxVerdicts)) return 0;
  uint8_t& verdict = bless.verdicts[index];
  // A mismatch is remembered too, so changed code is not compared again at each call until its
  // verdict is dropped.
  if (verdict == kMismatch) return 0;
  if (verdict == kUnchecked) {
    ++bless.verifies;
    const KernelFunctionSpan& span = kernel_map()[index];
    if (psx_mem_kernel_compare(bless.patches, bless.patch_count, psx_memory_map.ram, psx_memory_map.bios_rom,
                               bless.window_start, bless.rom_offset, span.start, span.end, &bless.patch_skips)) {
      verdict = kMismatch;
      return 0;
    }
    verdict = kClean;
  }
  ++bless.native_hits;
  return 1;
}

// Any overlap with the window drops all verdicts, without working out which functions were hit.
// Before configuration there are none to drop.
void psx_mem_kernel_verdicts_invalidate(uint32_t address, uint32_t length) {
  if (length == 0 || bless.enabled != 1 || !overlaps_window(address, length) || !map_usable()) return;
  drop_all_verdicts();
}

void kernel_verdicts_drop_containing(uint32_t p) {
  if (bless.enabled != 1 || p - bless.window_start >= bless.window_length || !map_usable()) return;
  const KernelFunctionSpan* map = kernel_map();
  // The map is sorted by entry, not by start, and spans may overlap, so the scan covers the whole
  // map.
  for (uint32_t i = 0; i < map_count(); ++i) {
    if (map[i].start <= p && p < map[i].end && bless.verdicts[i] != kUnchecked) {
      bless.verdicts[i] = kUnchecked;
      ++bless.invalidations;
    }
  }
}

// True for the first address after a patch range, as ends are exclusive: [0x140, 0x150) matches
// 0x150. It configures itself because it may be called before the first code query.
int32_t psx_mem_kernel_patch_end(uint32_t address) {
  if (bless.enabled < 0) configure();
  for (uint32_t i = 0; i < bless.patch_count; ++i) {
    if (bless.patches[i].end == address) return 1;
  }
  return 0;
}

void psx_mem_kernel_bless_stats(KernelBlessStats* out) {
  if (!out) return;
  *out = {};
  // Reports the map's full size, even where the tallies below stop at the table's limit.
  out->entries = map_count();
  for (uint32_t i = 0; i < out->entries && i < kMaxVerdicts; ++i) {
    if (bless.verdicts[i] == kClean) ++out->clean;
    if (bless.verdicts[i] == kMismatch) ++out->mismatch;
  }
  out->native_hits = bless.native_hits;
  out->verifies = bless.verifies;
  out->invalidations = bless.invalidations;
  out->patch_ranges = bless.patch_count;
  out->patch_skips = bless.patch_skips;
}

// Unlike the drops, this does not count invalidations.
void psx_mem_kernel_verdicts_clear() { std::memset(bless.verdicts, 0, sizeof bless.verdicts); }

// The -1 makes the next query read the active BIOS again. The statistics counters carry on across
// the reset.
void psx_mem_kernel_bless_reset() {
  bless.enabled = -1;
  bless.window_start = 0;
  bless.window_length = 0;
  bless.rom_offset = 0;
  bless.patches = nullptr;
  bless.patch_count = 0;
  psx_mem_kernel_verdicts_clear();
}
