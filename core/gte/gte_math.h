// Shared arithmetic of the GTE commands: 44-bit MAC sums, saturation and the
// FLAG bits they set. Inline because every command is built from them.
#pragma once

#include <cstdint>

#include "core/gte/gte.h"

namespace VarnlodeV4 {

constexpr int64_t kGteMacMax = 0x7FFFFFFFFFF;
constexpr int64_t kGteMacMin = -0x80000000000;
constexpr uint32_t kGteFlagIr0 = 1u << 12;
constexpr uint32_t kGteFlagSy2 = 1u << 13;
constexpr uint32_t kGteFlagSx2 = 1u << 14;
constexpr uint32_t kGteFlagMac0Negative = 1u << 15;
constexpr uint32_t kGteFlagMac0Positive = 1u << 16;
constexpr uint32_t kGteFlagDivide = 1u << 17;
constexpr uint32_t kGteFlagSz3Otz = 1u << 18;

// Command field selectors.
inline int gte_shift(uint32_t command) { return (command >> 19 & 1) * 12; }
inline bool gte_lm(uint32_t command) { return command >> 10 & 1; }

inline uint32_t gte_flag_mac_positive(int i) { return 1u << (31 - i); }  // i = 1..3
inline uint32_t gte_flag_mac_negative(int i) { return 1u << (28 - i); }
inline uint32_t gte_flag_ir(int i) { return 1u << (25 - i); }
inline uint32_t gte_flag_colour(int i) { return 1u << (22 - i); }

// Checks a MACi sum against 43 bits and wraps it to 44. Sums inside the
// bounds, the usual case, pass with one comparison.
inline int64_t gte_mac_check(uint32_t& flag, int i, int64_t sum) {
  if (static_cast<uint64_t>(sum) - static_cast<uint64_t>(kGteMacMin) <= uint64_t{kGteMacMax - kGteMacMin}) [[likely]] {
    return sum;
  }
  flag |= sum > 0 ? gte_flag_mac_positive(i) : gte_flag_mac_negative(i);
  return static_cast<int64_t>(static_cast<uint64_t>(sum) << 20) >> 20;
}

// T x 0x1000 + m1 x a + m2 x b + m3 x c, checked and wrapped after each
// product. The products of 16-bit factors stay within 2^30, so from a start
// inside +-2^42 no partial sum can leave 43 bits and the checks are skipped.
inline int64_t gte_stepwise_sum(uint32_t& flag, int i, int64_t start, int16_t m1, int16_t a, int16_t m2, int16_t b,
                                int16_t m3, int16_t c) {
  const int64_t p1 = int64_t{m1} * a;
  const int64_t p2 = int64_t{m2} * b;
  const int64_t p3 = int64_t{m3} * c;
  if (static_cast<uint64_t>(start + (int64_t{1} << 42)) < (uint64_t{1} << 43)) [[likely]] {
    return start + p1 + p2 + p3;
  }
  int64_t s = gte_mac_check(flag, i, start + p1);
  s = gte_mac_check(flag, i, s + p2);
  return gte_mac_check(flag, i, s + p3);
}

inline void gte_mac0_check(uint32_t& flag, int64_t value) {
  if (static_cast<uint64_t>(value) + 0x80000000u <= 0xFFFFFFFFu) [[likely]] {
    return;
  }
  flag |= value > 0 ? kGteFlagMac0Positive : kGteFlagMac0Negative;
}

// The lower bound of IR1..IR3: 0 with lm, -0x8000 without.
inline int32_t gte_ir_lower(bool lm) { return lm ? 0 : -0x8000; }

// IRi saturated to lower..0x7FFF; one comparison when it fits.
inline int16_t gte_clamp_ir(uint32_t& flag, int i, int32_t value, int32_t lower) {
  if (static_cast<uint32_t>(value) - static_cast<uint32_t>(lower) <= static_cast<uint32_t>(0x7FFF - lower)) [[likely]] {
    return static_cast<int16_t>(value);
  }
  flag |= gte_flag_ir(i);
  return static_cast<int16_t>(value < lower ? lower : 0x7FFF);
}

// MACi = the (shifted) sum's low 32 bits; IRi = MACi saturated.
inline void gte_set_mac_ir(GteWorkRegs& w, int i, int64_t sum, int shift, int32_t lower) {
  w.mac[i] = static_cast<int32_t>(sum >> shift);
  w.ir[i] = gte_clamp_ir(w.flag, i, w.mac[i], lower);
}

inline uint32_t gte_finish_flag(GteWorkRegs& w) {
  if (w.flag & kGteFlagSummaryMask) w.flag |= kGteFlagSummary;
  return w.flag;
}

}  // namespace VarnlodeV4
