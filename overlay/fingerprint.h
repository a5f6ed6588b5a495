// The fingerprint log: the registers before and after native and interpreted
// calls of candidate entries, kept in a ring for offline comparison.
#pragma once

#include <cstdint>

#include "core/hooks/overlay.h"

constexpr uint32_t kOverlayFpRingSize = 65536;
constexpr int32_t kOverlayFpRegisters = 34;  // r0..r31, HI, LO

struct OverlayFpRecord {
  uint64_t sequence;
  uint64_t cycle;
  uint32_t pc;  // physical
  uint32_t in_crc, out_crc;
  int32_t native;
  uint32_t in_regs[kOverlayFpRegisters];
  uint32_t out_regs[kOverlayFpRegisters];
};

// PSX_OVERLAY_FP_LOG, read once.
int32_t overlay_fp_log_enabled();
void overlay_fp_snapshot(OverlayFpSnapshot* snapshot, const GuestContext* ctx);
// Appends a record: the snapshot as input, the context's registers as output.
void overlay_fp_log_push(uint32_t pc, const OverlayFpSnapshot* snapshot, const GuestContext* ctx, int32_t native);
// CRC-32 of r1..r31, HI and LO (r0 is left out).
uint32_t overlay_fp_regs_crc(const uint32_t (&regs)[kOverlayFpRegisters]);
// The ring and the number of records pushed so far.
const OverlayFpRecord* overlay_fp_ring(uint64_t* pushed);
// Writes the ring oldest first as a JSON array: the records written, or
// 0xFFFFFFFF when the file cannot be opened.
uint32_t overlay_fp_dump(const char* path);
