// The extra cycles of a register access, by the register's word: the
// serial, timer, DMA, interrupt, memory-control and GPU/MDEC ports take one,
// the CD-ROM's six a byte and the SPU's 16 a halfword or 36 a word. The
// loads' bus timing charges them, and the translator works out the latency
// a known I/O load leaves from them.
#pragma once

#include <cstdint>

#include "core/mem/memory_map.h"

namespace psx_io_wait_detail {

constexpr bool in(uint32_t a, uint32_t lo, uint32_t hi) { return a >= lo && a < hi; }

}  // namespace psx_io_wait_detail

enum PsxIoWaitClass : uint8_t { kIoNoWait, kIoOneCycle, kIoCdromBytes, kIoSpu };
constexpr uint32_t kIoWaitTableEnd = 0x1F802000;

constexpr PsxIoWaitClass psx_io_wait_class(uint32_t a) {
  using psx_io_wait_detail::in;
  if (in(a, 0x1F801C00, 0x1F802000)) return kIoSpu;
  if (in(a, 0x1F801800, 0x1F801810)) return kIoCdromBytes;
  if (in(a, 0x1F801000, 0x1F801024) || in(a, 0x1F801040, 0x1F801060) || in(a, 0x1F801070, 0x1F801078) ||
      in(a, 0x1F801080, 0x1F801100) || in(a, 0x1F801100, 0x1F801140) || in(a, 0x1F801810, 0x1F801818) ||
      in(a, 0x1F801820, 0x1F801828)) {
    return kIoOneCycle;
  }
  return kIoNoWait;
}

constexpr uint32_t psx_io_wait_of(PsxIoWaitClass c, uint32_t size) {
  switch (c) {
    case kIoOneCycle: return 1;
    case kIoCdromBytes: return 6 * size;
    case kIoSpu: return size == 4 ? 36 : 16;
    case kIoNoWait: break;
  }
  return 0;
}

// The wait of a `size`-byte access at physical address `a` with the wait
// switch on.
constexpr uint32_t psx_io_wait_cycles(uint32_t a, uint32_t size) {
  if (!psx_io_wait_detail::in(a, kIoBase, kIoWaitTableEnd)) return 0;
  return psx_io_wait_of(psx_io_wait_class(a), size);
}

// The load latency that a `size`-byte load at physical address `a` outside
// main RAM leaves, the wait switch on: the scratchpad's none, the bus base of
// 2 and the wait elsewhere.
constexpr uint32_t psx_io_load_latency(uint32_t a, uint32_t size) {
  if ((a & 0x1FFFFC00) == kScratchpadBase) return 0;
  return 2 + psx_io_wait_cycles(a, size);
}
