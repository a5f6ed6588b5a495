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

// Every tap's distance past the current address within the work area,
// reduced once for the registers it was worked out from: they stay put for
// long stretches, so a step only adds and wraps once per tap.
struct Taps {
  uint16_t from[1 + kReverbRegs];  // mBASE, then the reverb registers
  bool ready;
  uint32_t size;
  uint32_t same[2], same_old[2], same_wall[2];  // left, right
  uint32_t diff[2], diff_old[2], diff_wall[2];
  uint32_t comb[2][4];
  uint32_t apf1[2], apf1_back[2], apf2[2], apf2_back[2];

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
      same[side] = tap(m_same[side]);
      same_old[side] = tap(m_same[side], 2);
      same_wall[side] = tap(d_same[side]);
      diff[side] = tap(m_diff[side]);
      diff_old[side] = tap(m_diff[side], 2);
      diff_wall[side] = tap(d_diff[side]);
      for (uint32_t i = 0; i < 4; ++i) comb[side][i] = tap(m_comb[side][i]);
      apf1[side] = tap(m_apf1[side]);
      apf1_back[side] = tap(m_apf1[side], back1);
      apf2[side] = tap(m_apf2[side]);
      apf2_back[side] = tap(m_apf2[side], back2);
    }
  }
};
Taps taps;

// kPlain: the current address is even and the interrupt is off, so a tap
// needs no alignment and no check.
template <bool kPlain>
struct WorkArea {
  uint32_t base;
  uint32_t size;
  uint32_t cur;  // the current address's distance from base, within [0, size)
  bool write;

  static int32_t vol(uint32_t reg) { return int16_t(spu.regs[reg]); }
  uint32_t at(uint32_t tap) const {
    uint32_t r = cur + tap;
    if (r >= size) r -= size;
    if constexpr (kPlain) return base + r;
    return (base + r) & 0x7FFFE;
  }
  static int32_t read(uint32_t address) {
    if constexpr (!kPlain) spu_irq_check(address, 2);
    uint16_t value;
    std::memcpy(&value, &spu_ram[address], sizeof value);
    return int16_t(value);
  }
  void write16(uint32_t address, int32_t value) const {
    if constexpr (!kPlain) spu_irq_check(address, 2);
    if (!write) return;
    spu_ram[address] = uint8_t(value);
    spu_ram[address + 1] = uint8_t(value >> 8);
  }
  // A reflection filter: [m] = ((in - [m - 1]) + [d] * vWALL) * vIIR + [m - 1].
  void reflect(int32_t in, uint32_t m, uint32_t m_old, uint32_t d) const {
    const int32_t old = read(at(m_old));
    const int32_t next = mul15((in - old) + mul15(read(at(d)), vol(vWALL)), vol(vIIR)) + old;
    write16(at(m), clamp16(next));
  }
  int32_t comb(const uint32_t* m) const {
    return mul15(vol(vCOMB1), read(at(m[0]))) + mul15(vol(vCOMB2), read(at(m[1]))) +
           mul15(vol(vCOMB3), read(at(m[2]))) + mul15(vol(vCOMB4), read(at(m[3])));
  }
};

template <bool kPlain>
void reverb_step(const WorkArea<kPlain>& w, const Taps& t, int32_t input_left, int32_t input_right) {
  SpuReverbState& rv = spu.reverb;
  const int32_t l_in = mul15(w.vol(vLIN), input_left);
  const int32_t r_in = mul15(w.vol(vRIN), input_right);
  w.reflect(l_in, t.same[0], t.same_old[0], t.same_wall[0]);
  w.reflect(r_in, t.same[1], t.same_old[1], t.same_wall[1]);
  w.reflect(l_in, t.diff[0], t.diff_old[0], t.diff_wall[0]);
  w.reflect(r_in, t.diff[1], t.diff_old[1], t.diff_wall[1]);
  const int32_t e_l = w.comb(t.comb[0]);
  const int32_t e_r = w.comb(t.comb[1]);

  const int32_t t1_l = clamp16(e_l - mul15(w.read(w.at(t.apf1_back[0])), w.vol(vAPF1)));
  w.write16(w.at(t.apf1[0]), t1_l);
  const int32_t a_l = w.read(w.at(t.apf1_back[0]));
  const int32_t t1_r = clamp16(e_r - mul15(w.read(w.at(t.apf1_back[1])), w.vol(vAPF1)));
  w.write16(w.at(t.apf1[1]), t1_r);
  const int32_t a_r = w.read(w.at(t.apf1_back[1]));

  const int32_t t2_l =
      clamp16(a_l + mul15(t1_l, w.vol(vAPF1)) - mul15(w.read(w.at(t.apf2_back[0])), w.vol(vAPF2)));
  w.write16(w.at(t.apf2[0]), t2_l);
  const int32_t out_l = clamp16(w.read(w.at(t.apf2_back[0])) + mul15(t2_l, w.vol(vAPF2)));
  const int32_t t2_r =
      clamp16(a_r + mul15(t1_r, w.vol(vAPF1)) - mul15(w.read(w.at(t.apf2_back[1])), w.vol(vAPF2)));
  w.write16(w.at(t.apf2[1]), t2_r);
  const int32_t out_r = clamp16(w.read(w.at(t.apf2_back[1])) + mul15(t2_r, w.vol(vAPF2)));

  rv.out_left = mul15(out_l, int16_t(spu.regs[kRegReverbOutLeft]));
  rv.out_right = mul15(out_r, int16_t(spu.regs[kRegReverbOutRight]));
}

}  // namespace

void spu_reverb(int32_t input_left, int32_t input_right, int32_t enabled) {
  SpuReverbState& rv = spu.reverb;
  if (!taps.current()) taps.work_out();
  const Taps& t = taps;
  const uint32_t base = uint32_t(spu.regs[kRegReverbBase]) * 8;
  const uint32_t cur = wrap(int64_t(rv.address) - base, t.size);
  if (!(spu.regs[kRegControl] & kCntIrq) && !(cur & 1))
    reverb_step(WorkArea<true>{base, t.size, cur, enabled != 0}, t, input_left, input_right);
  else
    reverb_step(WorkArea<false>{base, t.size, cur, enabled != 0}, t, input_left, input_right);
  rv.address = (rv.address + 2) & 0x7FFFE;
  if (rv.address <= base) rv.address = base;
}
