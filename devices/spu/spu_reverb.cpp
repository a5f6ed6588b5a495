// The reverb unit: one step per two output samples, working inside sound RAM
// from mBASE to its end.
#include "devices/spu/spu_state.h"

namespace {

enum ReverbReg : uint32_t {
  dAPF1 = kRegReverb, dAPF2, vIIR, vCOMB1, vCOMB2, vCOMB3, vCOMB4, vWALL, vAPF1, vAPF2,
  mLSAME, mRSAME, mLCOMB1, mRCOMB1, mLCOMB2, mRCOMB2, dLSAME, dRSAME, mLDIFF, mRDIFF,
  mLCOMB3, mRCOMB3, mLCOMB4, mRCOMB4, dLDIFF, dRDIFF, mLAPF1, mRAPF1, mLAPF2, mRAPF2, vLIN, vRIN,
};

// 32-bit product, shifted right by 15.
inline int32_t mul15(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)) >> 15; }

struct WorkArea {
  uint32_t base;
  int64_t size;
  uint32_t cur;
  bool write;

  int32_t vol(uint32_t reg) const { return int16_t(spu.regs[reg]); }
  uint32_t at(int64_t offset_bytes) const {
    // Offsets rarely pass one wrap: the division only for those that do.
    int64_t r = int64_t(cur) - base + offset_bytes;
    if (r >= size) r -= size;
    if (r < 0) r += size;
    if (r < 0 || r >= size) {
      r %= size;
      if (r < 0) r += size;
    }
    return (base + uint32_t(r)) & 0x7FFFE;
  }
  // A tap at offset register reg, less `back` bytes.
  uint32_t tap(uint32_t reg, int64_t back = 0) const { return at(int64_t(spu.regs[reg]) * 8 - back); }
  int32_t read(uint32_t address) const {
    spu_irq_check(address, 2);
    return int16_t(uint16_t(spu_ram[address] | spu_ram[address + 1] << 8));
  }
  void write16(uint32_t address, int32_t value) const {
    spu_irq_check(address, 2);
    if (!write) return;
    spu_ram[address] = uint8_t(value);
    spu_ram[address + 1] = uint8_t(value >> 8);
  }
  // A reflection filter: [m] = ((in - [m - 1]) + [d] * vWALL) * vIIR + [m - 1].
  void reflect(int32_t in, uint32_t m, uint32_t d) const {
    const int32_t old = read(tap(m, 2));
    const int32_t next = mul15((in - old) + mul15(read(tap(d)), vol(vWALL)), vol(vIIR)) + old;
    write16(tap(m), clamp16(next));
  }
  int32_t comb(uint32_t m1, uint32_t m2, uint32_t m3, uint32_t m4) const {
    return mul15(vol(vCOMB1), read(tap(m1))) + mul15(vol(vCOMB2), read(tap(m2))) +
           mul15(vol(vCOMB3), read(tap(m3))) + mul15(vol(vCOMB4), read(tap(m4)));
  }
};

}  // namespace

void spu_reverb(int32_t input_left, int32_t input_right, int32_t enabled) {
  SpuReverbState& rv = spu.reverb;
  const uint32_t base = uint32_t(spu.regs[kRegReverbBase]) * 8;
  const WorkArea w{base, int64_t(kSpuRamBytes - base), rv.address, enabled != 0};

  const int32_t l_in = mul15(w.vol(vLIN), input_left);
  const int32_t r_in = mul15(w.vol(vRIN), input_right);
  w.reflect(l_in, mLSAME, dLSAME);
  w.reflect(r_in, mRSAME, dRSAME);
  w.reflect(l_in, mLDIFF, dRDIFF);
  w.reflect(r_in, mRDIFF, dLDIFF);
  const int32_t e_l = w.comb(mLCOMB1, mLCOMB2, mLCOMB3, mLCOMB4);
  const int32_t e_r = w.comb(mRCOMB1, mRCOMB2, mRCOMB3, mRCOMB4);

  const int64_t apf1 = int64_t(spu.regs[dAPF1]) * 8, apf2 = int64_t(spu.regs[dAPF2]) * 8;
  const int32_t t1_l = clamp16(e_l - mul15(w.read(w.tap(mLAPF1, apf1)), w.vol(vAPF1)));
  w.write16(w.tap(mLAPF1), t1_l);
  const int32_t a_l = w.read(w.tap(mLAPF1, apf1));
  const int32_t t1_r = clamp16(e_r - mul15(w.read(w.tap(mRAPF1, apf1)), w.vol(vAPF1)));
  w.write16(w.tap(mRAPF1), t1_r);
  const int32_t a_r = w.read(w.tap(mRAPF1, apf1));

  const int32_t t2_l =
      clamp16(a_l + mul15(t1_l, w.vol(vAPF1)) - mul15(w.read(w.tap(mLAPF2, apf2)), w.vol(vAPF2)));
  w.write16(w.tap(mLAPF2), t2_l);
  const int32_t out_l = clamp16(w.read(w.tap(mLAPF2, apf2)) + mul15(t2_l, w.vol(vAPF2)));
  const int32_t t2_r =
      clamp16(a_r + mul15(t1_r, w.vol(vAPF1)) - mul15(w.read(w.tap(mRAPF2, apf2)), w.vol(vAPF2)));
  w.write16(w.tap(mRAPF2), t2_r);
  const int32_t out_r = clamp16(w.read(w.tap(mRAPF2, apf2)) + mul15(t2_r, w.vol(vAPF2)));

  rv.out_left = mul15(out_l, int16_t(spu.regs[kRegReverbOutLeft]));
  rv.out_right = mul15(out_r, int16_t(spu.regs[kRegReverbOutRight]));
  rv.address = (rv.address + 2) & 0x7FFFE;
  if (rv.address <= base) rv.address = base;
}
