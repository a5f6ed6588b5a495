// The register file in its canonical stored form and the four transfers.
// Other code writes the arrays directly (save states, translated code), so
// every write re-establishes canonical form before it stores.
#include "core/gte/gte_internal.h"

namespace VarnlodeV4 {
namespace {

// Gives access to the GTE's 32 data and 32 control registers held as plain words. Reads work out
// the canonical value from the source registers and leave the arrays alone, so they are right even
// after a direct write. Writes first normalise both arrays, then store the value at the register's
// own width and refresh what depends on it. Register numbers keep their low 8 bits; from 32 up,
// reads give 0 and writes do nothing.
enum : uint32_t {
  kVZ0 = 1,
  kVZ1 = 3,
  kVZ2 = 5,
  kOTZ = 7,
  kIR0 = 8,
  kIR1 = 9,
  kIR3 = 11,
  kSZ0 = 16,
  kSZ3 = 19,
  kIRGB = 28,
  kORGB = 29,
  kLZCS = 30,
  kLZCR = 31,
};

// Control registers kept sign-extended from 16 bits: RT33, L33, LB3, H, DQA, ZSF3, ZSF4.
constexpr uint32_t kSignExtendedControl = 1u << 4 | 1u << 12 | 1u << 20 | 1u << 26 | 1u << 27 | 1u << 29 | 1u << 30;

// For example, 0x8000 becomes 0xFFFF8000, and bits above 15 are discarded.
uint32_t sign_extend16(uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); }

void set_colour(uint32_t* data) {
  data[kIRGB] = data[kORGB] = gte_colour_of_ir(data[kIR1], data[kIR1 + 1], data[kIR3]);
}

}  // namespace

// The IR registers must be extended before set_colour derives IRGB and ORGB from them. SXYP is
// overwritten from SXY2, so SXY2 is the one that counts if the two differ.
void gte_regs_normalize(uint32_t* data, uint32_t* ctrl) {
  data[kOTZ] &= 0xFFFF;
  for (uint32_t r = kSZ0; r <= kSZ3; ++r) data[r] &= 0xFFFF;
  for (uint32_t r : {kVZ0, kVZ1, kVZ2}) data[r] = sign_extend16(data[r]);
  for (uint32_t r = kIR0; r <= kIR3; ++r) data[r] = sign_extend16(data[r]);
  data[kGteDataSXYP] = data[kGteDataSXY2];
  set_colour(data);
  data[kLZCR] = gte_leading_count(data[kLZCS]);
  for (uint32_t r = 0; r < 32; ++r) {
    if (kSignExtendedControl >> r & 1) ctrl[r] = sign_extend16(ctrl[r]);
  }
}

uint32_t gte_regs_read_data(const uint32_t* data, uint32_t reg) {
  reg &= 0xFF;
  switch (reg) {
    case kVZ0:
    case kVZ1:
    case kVZ2:
    case kIR0:
    case kIR1:
    case kIR1 + 1:
    case kIR3:
      return sign_extend16(data[reg]);
    case kOTZ:
    case kSZ0:
    case kSZ0 + 1:
    case kSZ0 + 2:
    case kSZ3:
      return data[reg] & 0xFFFF;
    case kGteDataSXYP:
      return data[kGteDataSXY2];
    case kIRGB:
    case kORGB:
      return gte_colour_of_ir(data[kIR1], data[kIR1 + 1], data[kIR3]);
    case kLZCR:
      return gte_leading_count(data[kLZCS]);
    default:
      return reg < 32 ? data[reg] : 0;
  }
}

uint32_t gte_regs_read_control(const uint32_t* ctrl, uint32_t reg) {
  reg &= 0xFF;
  if (reg >= 32) return 0;
  if (kSignExtendedControl >> reg & 1) return sign_extend16(ctrl[reg]);
  return ctrl[reg];
}

void gte_regs_write_data(uint32_t* data, uint32_t* ctrl, uint32_t reg, uint32_t value) {
  reg &= 0xFF;
  if (reg >= 32) return;
  gte_regs_normalize(data, ctrl);
  switch (reg) {
    case kVZ0:
    case kVZ1:
    case kVZ2:
    case kIR0:
      data[reg] = sign_extend16(value);
      return;
    case kIR1:
    case kIR1 + 1:
    case kIR3:
      data[reg] = sign_extend16(value);
      set_colour(data);
      return;
    case kOTZ:
    case kSZ0:
    case kSZ0 + 1:
    case kSZ0 + 2:
    case kSZ3:
      data[reg] = value & 0xFFFF;
      return;
    case kGteDataSXY2:
      data[kGteDataSXY2] = data[kGteDataSXYP] = value;
      break;
    // Writing SXYP pushes the screen FIFO: SXY1 moves to SXY0, SXY2 to SXY1, and the value enters
    // SXY2. The moves must run in this order or an older point is lost.
    case kGteDataSXYP:
      data[kGteDataSXY0] = data[kGteDataSXY0 + 1];
      data[kGteDataSXY0 + 1] = data[kGteDataSXY2];
      data[kGteDataSXY2] = data[kGteDataSXYP] = value;
      break;
    // Each 5-bit field becomes an IR value in steps of 0x80: 1 gives 0x80 and 31 gives 0xF80.
    // These are never negative, so no sign extension is needed. Bit 15 is dropped.
    case kIRGB:
      data[kIR1] = (value & 0x1F) << 7;
      data[kIR1 + 1] = (value >> 5 & 0x1F) << 7;
      data[kIR3] = (value >> 10 & 0x1F) << 7;
      data[kIRGB] = data[kORGB] = value & 0x7FFF;
      return;
    case kORGB:
    case kLZCR:
      return;  // derived; already recomputed by the normalisation
    case kLZCS:
      data[kLZCS] = value;
      data[kLZCR] = gte_leading_count(value);
      return;
    default:
      data[reg] = value;
      break;
  }
  // Reached by the cases that break. SXY0 and SXY1 arrive through the default case, and the range
  // test turns away its other registers.
  if (reg >= kGteDataSXY0 && reg <= kGteDataSXYP && !gte_precision_suspended()) pgxp_gte_write(reg, value);
}

void gte_regs_write_control(uint32_t* data, uint32_t* ctrl, uint32_t reg, uint32_t value) {
  reg &= 0xFF;
  if (reg >= 32) return;
  gte_regs_normalize(data, ctrl);
  // The mask drops bits 0 to 11 and the incoming bit 31; the summary is derived from the value's
  // error bits instead of being taken from the caller.
  if (reg == kGteCtrlFlag) {
    ctrl[reg] = (value & 0x7FFFF000) | ((value & kGteFlagSummaryMask) ? kGteFlagSummary : 0);
  } else if (kSignExtendedControl >> reg & 1) {
    ctrl[reg] = sign_extend16(value);
  } else {
    ctrl[reg] = value;
  }
}

}  // namespace VarnlodeV4
