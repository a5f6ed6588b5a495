/*
 * Logs the registers around a call into a ring and writes them out as JSON. The caller takes a
 * snapshot before the call and passes it to the push afterwards, which reads the output registers
 * from the context as it then stands. One running count of pushes gives the sequence number, the
 * slot and the oldest record still held.
 */
#include "overlay/fingerprint.h"

#include <algorithm>
#include <cstdio>

#include "core/core.h"
#include "core/run/guest_context.h"
#include "core/timing/scheduler.h"
#include "platform/platform.h"

namespace {

OverlayFpRecord ring[kOverlayFpRingSize];
uint64_t pushed;

// Flattens to the record layout: r0 to r31, then HI at 32 and LO at 33.
void registers_of(const OverlayFpSnapshot& s, uint32_t (&out)[kOverlayFpRegisters]) {
  std::copy(std::begin(s.gpr), std::end(s.gpr), out);
  out[32] = s.hi;
  out[33] = s.lo;
}

void write_registers(std::FILE* file, const uint32_t (&regs)[kOverlayFpRegisters]) {
  for (int32_t i = 0; i < kOverlayFpRegisters; ++i) std::fprintf(file, "%s\"0x%08X\"", i ? "," : "", regs[i]);
}

}  // namespace

int32_t overlay_fp_log_enabled() {
  static constinit VarnlodeV4::EnvSwitch log{"PSX_OVERLAY_FP_LOG", EnvSwitchStyle::default_off};
  return log.enabled();
}

void overlay_fp_snapshot(OverlayFpSnapshot* snapshot, const GuestContext* ctx) {
  std::copy(std::begin(ctx->gpr), std::end(ctx->gpr), snapshot->gpr);
  snapshot->hi = ctx->hi;
  snapshot->lo = ctx->lo;
}

uint32_t overlay_fp_regs_crc(const uint32_t (&regs)[kOverlayFpRegisters]) {
  // Starts at r1 and covers 33 words, 132 bytes, in the host's byte order.
  return psx_crc32(reinterpret_cast<const uint8_t*>(&regs[1]), (kOverlayFpRegisters - 1) * sizeof regs[0]);
}

void overlay_fp_log_push(uint32_t pc, const OverlayFpSnapshot* snapshot, const GuestContext* ctx, int32_t native) {
  // Once the ring is full, this overwrites the oldest record.
  OverlayFpRecord& r = ring[pushed % kOverlayFpRingSize];
  r.sequence = pushed++;
  r.cycle = psx_sched_now();
  // Without the segment bits, cached and uncached addresses of one routine compare equal.
  r.pc = pc & 0x1FFFFFFF;
  r.native = native;
  registers_of(*snapshot, r.in_regs);
  OverlayFpSnapshot after;
  overlay_fp_snapshot(&after, ctx);
  registers_of(after, r.out_regs);
  r.in_crc = overlay_fp_regs_crc(r.in_regs);
  r.out_crc = overlay_fp_regs_crc(r.out_regs);
}

const OverlayFpRecord* overlay_fp_ring(uint64_t* count) {
  *count = pushed;
  return ring;
}

uint32_t overlay_fp_dump(const char* path) {
  std::FILE* file = std::fopen(path, "w");
  if (!file) return 0xFFFFFFFFu;
  const uint64_t kept = pushed < kOverlayFpRingSize ? pushed : kOverlayFpRingSize;
  std::fputs("[", file);
  // After 70000 pushes, 65536 are kept and the dump starts at sequence 4464, in the slot of the
  // same number.
  for (uint64_t s = pushed - kept; s < pushed; ++s) {
    const OverlayFpRecord& r = ring[s % kOverlayFpRingSize];
    std::fprintf(file,
                 "%s{\"seq\":%llu,\"cycle\":%llu,\"addr\":\"0x%08X\",\"in\":\"0x%08X\",\"out\":\"0x%08X\","
                 "\"native\":%d,\"in_regs\":[",
                 s == pushed - kept ? "" : ",\n", static_cast<unsigned long long>(r.sequence),
                 static_cast<unsigned long long>(r.cycle), r.pc, r.in_crc, r.out_crc, r.native);
    write_registers(file, r.in_regs);
    std::fputs("],\"out_regs\":[", file);
    write_registers(file, r.out_regs);
    std::fputs("]}", file);
  }
  std::fputs("]\n", file);
  std::fclose(file);
  return uint32_t(kept);
}
