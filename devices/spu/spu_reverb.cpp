// The reverb unit: one step per two output samples, working inside sound RAM
// from mBASE to its end.
#include <cstring>

#include "devices/spu/spu_state.h"

namespace {

enum ReverbReg : uint32_t {
  dAPF1 = kRegReverb, dAPF2, vIIR, vCOMB1, vCOMB2, vCOMB3, vCOMB4, vWALL, vAPF1, vAPF2,
  mLSAME, mRSAME, mLCOMB1, mRCOMB1, mLCOMB2, mRCOMB2, dLSAME, dRSAME, mLDIFF, mRDIFF,
  mLCOMB3, mRCOMB3, mLCOMB4, mRCOMB4, dLDIFF, dRDIFF, mLAPF1, mRAPF1, mLAPF2, mRAPF2, vLIN, vRIN,
};
constexpr uint32_t kReverbRegs = 32;

// 32-bit product, shifted right by 15.
inline int32_t mul15(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)) >> 15; }

// offset reduced into [0, size).
uint32_t wrap(int64_t offset, int64_t size) {
  int64_t r = offset % size;
  if (r < 0) r += size;
  return uint32_t(r);
}

// Each side's taps, in one list: a side's are kSideTaps apart.
enum Tap : uint32_t {
  kSame, kSameOld, kSameWall, kDiff, kDiffOld, kDiffWall, kComb1, kComb2, kComb3, kComb4,
  kApf1, kApf1Back, kApf2, kApf2Back, kSideTaps,
};
constexpr uint32_t kTaps = 2 * kSideTaps;

// Every tap's distance past the current address within the work area,
// reduced once for the registers it was worked out from: they stay put for
// long stretches, so a step only adds and wraps once per tap.
struct Taps {
  uint16_t from[1 + kReverbRegs];  // mBASE, then the reverb registers
  bool ready;
  uint32_t size;
  uint32_t distance[kTaps];

  bool current() const {
    return ready && from[0] == spu.regs[kRegReverbBase] && !std::memcmp(from + 1, &spu.regs[kRegReverb], sizeof(uint16_t) * kReverbRegs);
  }
  void work_out() {
    from[0] = spu.regs[kRegReverbBase];
    std::memcpy(from + 1, &spu.regs[kRegReverb], sizeof(uint16_t) * kReverbRegs);
    ready = true;
    const int64_t s = int64_t(kSpuRamBytes) - int64_t(spu.regs[kRegReverbBase]) * 8;
    size = uint32_t(s);
    const auto tap = [&](uint32_t reg, int64_t back = 0) { return wrap(int64_t(spu.regs[reg]) * 8 - back, s); };
    const int64_t back1 = int64_t(spu.regs[dAPF1]) * 8, back2 = int64_t(spu.regs[dAPF2]) * 8;
    const uint32_t m_same[2] = {mLSAME, mRSAME}, d_same[2] = {dLSAME, dRSAME};
    // Each side's difference reflection reads the other side's tap.
    const uint32_t m_diff[2] = {mLDIFF, mRDIFF}, d_diff[2] = {dRDIFF, dLDIFF};
    const uint32_t m_comb[2][4] = {{mLCOMB1, mLCOMB2, mLCOMB3, mLCOMB4}, {mRCOMB1, mRCOMB2, mRCOMB3, mRCOMB4}};
    const uint32_t m_apf1[2] = {mLAPF1, mRAPF1}, m_apf2[2] = {mLAPF2, mRAPF2};
    for (uint32_t side = 0; side < 2; ++side) {
      uint32_t* d = distance + side * kSideTaps;
      d[kSame] = tap(m_same[side]);
      d[kSameOld] = tap(m_same[side], 2);
      d[kSameWall] = tap(d_same[side]);
      d[kDiff] = tap(m_diff[side]);
      d[kDiffOld] = tap(m_diff[side], 2);
      d[kDiffWall] = tap(d_diff[side]);
      for (uint32_t i = 0; i < 4; ++i) d[kComb1 + i] = tap(m_comb[side][i]);
      d[kApf1] = tap(m_apf1[side]);
      d[kApf1Back] = tap(m_apf1[side], back1);
      d[kApf2] = tap(m_apf2[side]);
      d[kApf2Back] = tap(m_apf2[side], back2);
    }
    placed = false;
  }

  // For the even current addresses in [placed_from, placed_until) no tap
  // wraps past the end of the work area, so a tap's address is its offset
  // plus the current address's distance from mBASE.
  bool placed;
  uint32_t placed_from, placed_until;
  uint32_t offset[kTaps];

  void place(uint32_t base, uint32_t cur) {
    placed = true;
    placed_from = cur;
    placed_until = size;
    for (uint32_t i = 0; i < kTaps; ++i) {
      const uint32_t d = distance[i];
      if (cur + d < size) {
        offset[i] = base + d;
        if (size - d < placed_until) placed_until = size - d;
      } else {
        offset[i] = base + d - size;
      }
    }
  }
  bool placed_for(uint32_t cur) const { return placed && cur >= placed_from && cur < placed_until; }
};
Taps taps;

// The step's volumes, read once: a store into sound RAM may alias the
// registers as far as the compiler can tell.
struct ReverbVolumes {
  int32_t iir, comb[4], wall, apf1, apf2, in_left, in_right;

  static ReverbVolumes read() {
    const auto v = [](uint32_t reg) { return int32_t(int16_t(spu.regs[reg])); };
    return {v(vIIR), {v(vCOMB1), v(vCOMB2), v(vCOMB3), v(vCOMB4)}, v(vWALL), v(vAPF1), v(vAPF2), v(vLIN), v(vRIN)};
  }
};

// The work area seen from the current address. kPlain: the current address
// is even and the interrupt is off, so a tap needs no alignment and no
// check, and its address comes from the placed offsets. kWrite: the reverb
// writes its work area.
template <bool kPlain, bool kWrite>
struct WorkArea {
  const Taps& taps;
  uint32_t base;
  uint32_t cur;  // the current address's distance from base, within [0, size)
  uint32_t side;  // 0 left, kSideTaps right

  uint32_t at(uint32_t tap) const {
    if constexpr (kPlain) return taps.offset[side + tap] + cur;
    uint32_t r = cur + taps.distance[side + tap];
    if (r >= taps.size) r -= taps.size;
    return (base + r) & 0x7FFFE;
  }
  int32_t read(uint32_t tap) const {
    const uint32_t address = at(tap);
    if constexpr (!kPlain) spu_irq_check(address, 2);
    uint16_t value;
    std::memcpy(&value, &spu_ram[address], sizeof value);
    return int16_t(value);
  }
  void write(uint32_t tap, int32_t value) const {
    const uint32_t address = at(tap);
    if constexpr (!kPlain) spu_irq_check(address, 2);
    if constexpr (!kWrite) return;
    const uint16_t word = uint16_t(value);
    std::memcpy(&spu_ram[address], &word, sizeof word);
  }
  WorkArea right() const { return {taps, base, cur, kSideTaps}; }
  // A reflection filter: [m] = ((in - [m - 1]) + [d] * vWALL) * vIIR + [m - 1].
  void reflect(const ReverbVolumes& v, int32_t in, uint32_t m, uint32_t m_old, uint32_t d) const {
    const int32_t old = read(m_old);
    const int32_t next = mul15((in - old) + mul15(read(d), v.wall), v.iir) + old;
    write(m, clamp16(next));
  }
  int32_t comb(const ReverbVolumes& v) const {
    return mul15(v.comb[0], read(kComb1)) + mul15(v.comb[1], read(kComb2)) + mul15(v.comb[2], read(kComb3)) +
           mul15(v.comb[3], read(kComb4));
  }
};

template <bool kPlain, bool kWrite>
void reverb_step(const WorkArea<kPlain, kWrite>& l, int32_t input_left, int32_t input_right) {
  SpuReverbState& rv = spu.reverb;
  const WorkArea<kPlain, kWrite> r = l.right();
  const ReverbVolumes v = ReverbVolumes::read();
  const int32_t out_volume_left = int16_t(spu.regs[kRegReverbOutLeft]);
  const int32_t out_volume_right = int16_t(spu.regs[kRegReverbOutRight]);
  const int32_t l_in = mul15(v.in_left, input_left);
  const int32_t r_in = mul15(v.in_right, input_right);
  l.reflect(v, l_in, kSame, kSameOld, kSameWall);
  r.reflect(v, r_in, kSame, kSameOld, kSameWall);
  l.reflect(v, l_in, kDiff, kDiffOld, kDiffWall);
  r.reflect(v, r_in, kDiff, kDiffOld, kDiffWall);
  const int32_t e_l = l.comb(v);
  const int32_t e_r = r.comb(v);

  const int32_t t1_l = clamp16(e_l - mul15(l.read(kApf1Back), v.apf1));
  l.write(kApf1, t1_l);
  const int32_t a_l = l.read(kApf1Back);
  const int32_t t1_r = clamp16(e_r - mul15(r.read(kApf1Back), v.apf1));
  r.write(kApf1, t1_r);
  const int32_t a_r = r.read(kApf1Back);

  const int32_t t2_l = clamp16(a_l + mul15(t1_l, v.apf1) - mul15(l.read(kApf2Back), v.apf2));
  l.write(kApf2, t2_l);
  const int32_t out_l = clamp16(l.read(kApf2Back) + mul15(t2_l, v.apf2));
  const int32_t t2_r = clamp16(a_r + mul15(t1_r, v.apf1) - mul15(r.read(kApf2Back), v.apf2));
  r.write(kApf2, t2_r);
  const int32_t out_r = clamp16(r.read(kApf2Back) + mul15(t2_r, v.apf2));

  rv.out_left = mul15(out_l, out_volume_left);
  rv.out_right = mul15(out_r, out_volume_right);
}

template <bool kPlain>
void reverb_step(uint32_t base, uint32_t cur, bool write, int32_t input_left, int32_t input_right) {
  if (write)
    reverb_step(WorkArea<kPlain, true>{taps, base, cur, 0}, input_left, input_right);
  else
    reverb_step(WorkArea<kPlain, false>{taps, base, cur, 0}, input_left, input_right);
}

// One step through the work area, the current address reduced into it.
void work_area_step(uint32_t base, int32_t input_left, int32_t input_right, int32_t enabled) {
  const SpuReverbState& rv = spu.reverb;
  if (!taps.current()) taps.work_out();
  // The address stays within the work area but for a record or a base that
  // moved past it.
  const uint32_t inside = rv.address - base;
  const uint32_t cur = rv.address >= base && inside < taps.size ? inside : wrap(int64_t(rv.address) - base, taps.size);
  if (!(spu.regs[kRegControl] & kCntIrq) && !(cur & 1)) {
    if (!taps.placed_for(cur)) taps.place(base, cur);
    reverb_step<true>(base, cur, enabled != 0, input_left, input_right);
  } else {
    reverb_step<false>(base, cur, enabled != 0, input_left, input_right);
  }
}

// Not writing its work area, with no interrupt watching its reads and both
// output volumes silent, a step leaves nothing but silence and the address
// moving on.
bool steps_silent(int32_t enabled) {
  return !enabled && !(spu.regs[kRegControl] & kCntIrq) && spu.regs[kRegReverbOutLeft] == 0 &&
         spu.regs[kRegReverbOutRight] == 0;
}

}  // namespace

bool spu_reverb_reaches_below(uint32_t end) {
  return uint32_t(spu.regs[kRegReverbBase]) * 8 < end && !steps_silent(spu.regs[kRegControl] & kCntReverb);
}

void spu_reverb(int32_t input_left, int32_t input_right, int32_t enabled) {
  SpuReverbState& rv = spu.reverb;
  const uint32_t base = uint32_t(spu.regs[kRegReverbBase]) * 8;
  if (steps_silent(enabled)) {
    rv.out_left = 0;
    rv.out_right = 0;
  } else {
    work_area_step(base, input_left, input_right, enabled);
  }
  rv.address = (rv.address + 2) & 0x7FFFE;
  if (rv.address <= base) rv.address = base;
}
