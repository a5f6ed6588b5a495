// Random commands on random register files, against a slow reference that
// works on the two register arrays directly, formula by formula.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>

#include "platform/print.h"
#include "tests/core/gte_test_support.h"

namespace VarnlodeV4 {
namespace {

using i64 = int64_t;

// Checks the GTE executor against a plain second implementation that follows the formulas. For
// each random command the reference copies both register arrays, runs on its copy, and then all 64
// words are compared with the executor's. The reference's result is copied back into the
// executor's registers, so one wrong command does not spoil those after it. The projection scaling
// is global state and has to be set to match the reference's before each series. A second test
// compares the single-command entries with the executor, without using the reference.
struct ReferenceScaling {
  i64 fov_num = 1, fov_den = 1;
  i64 k = 1, j = 1;
  GteViewOverride view{};  // rotation taken as active when enabled
};

// The GTE as its formulas read, one register word at a time.
class ReferenceGte {
 public:
  ReferenceGte(const uint32_t* data, const uint32_t* ctrl, ReferenceScaling scaling) : s_(scaling) {
    std::copy(data, data + 32, d_);
    std::copy(ctrl, ctrl + 32, c_);
  }
  const uint32_t* data() const { return d_; }
  const uint32_t* ctrl() const { return c_; }

  // Decodes the shared fields, runs one command and then rebuilds FLAG and the derived registers.
  // An unknown function code returns false before FLAG is stored.
  bool run(uint32_t command) {
    shift_ = (command & (1u << 19)) ? 12 : 0;
    lm_ = (command & (1u << 10)) != 0;
    flag_ = 0;
    const uint32_t mx = (command >> 17) & 3, sv = (command >> 15) & 3, cv = (command >> 13) & 3;
    switch (command & 63) {
      case 1: project(0, true); break;
      case 6: nclip(); break;
      case 12: op(); break;
      case 16: dpcs(byte(d_[6], 0), byte(d_[6], 1), byte(d_[6], 2)); break;
      case 17: interpolate_and_push({i64(ir(1)) << 12, i64(ir(2)) << 12, i64(ir(3)) << 12}); break;
      case 18: mvmva(mx, sv, cv); break;
      case 19: ncds(0); break;
      case 20: colour(); interpolate_and_push(colour_products()); break;
      case 22: for (int n = 0; n < 3; ++n) ncds(n); break;
      case 27: nccs(0); break;
      case 28: colour(); multiply_and_push(); break;
      case 30: ncs(0); break;
      case 32: for (int n = 0; n < 3; ++n) ncs(n); break;
      case 40: for (int i = 1; i <= 3; ++i) set_mac_ir(i, i64(ir(i)) * ir(i), lm_); break;
      case 41: interpolate_and_push(colour_products()); break;
      // Each pass pushes a result, which moves the colour FIFO along, so reading entry 20 three
      // times takes the three old colours in turn.
      case 42:
        for (int n = 0; n < 3; ++n) dpcs(byte(d_[20], 0), byte(d_[20], 1), byte(d_[20], 2));
        break;
      case 45: avsz(lo(c_[29]), i64(d_[17] & 0xFFFF) + (d_[18] & 0xFFFF) + (d_[19] & 0xFFFF)); break;
      case 46: avsz(lo(c_[30]), i64(d_[16] & 0xFFFF) + (d_[17] & 0xFFFF) + (d_[18] & 0xFFFF) + (d_[19] & 0xFFFF)); break;
      // The three vertices share one FLAG, and just the last one computes the depth-cue values.
      case 48: project(0, false); project(1, false); project(2, true); break;
      case 61: for (int i = 1; i <= 3; ++i) set_mac_ir(i, i64(ir(0)) * ir(i), lm_); push(); break;
      case 62:
        for (int i = 1; i <= 3; ++i) {
          // Scales the old MAC back up by the shift that the result will lose, so old and new
          // parts add in the same units.
          const i64 whole = (shift_ ? i64(mac(i)) * 4096 : i64(mac(i))) + i64(ir(0)) * ir(i);
          set_mac_ir(i, whole, lm_);
        }
        push();
        break;
      case 63: for (int n = 0; n < 3; ++n) nccs(n); break;
      default: return false;
    }
    // The mask covers bits 30 to 23 and 18 to 13. Bits 22 to 19 and bit 12 can be set without
    // raising the summary bit.
    if (flag_ & 0x7F87E000) flag_ |= 0x80000000;
    c_[31] = flag_;
    // Derived registers.
    d_[15] = d_[14];
    d_[28] = d_[29] = colour_bits(ir(1)) | colour_bits(ir(2)) << 5 | colour_bits(ir(3)) << 10;
    return true;
  }

 private:
  static int16_t lo(uint32_t w) { return int16_t(w & 0xFFFF); }
  static int16_t hi(uint32_t w) { return int16_t(w >> 16); }
  static uint32_t byte(uint32_t w, int n) { return (w >> (8 * n)) & 0xFF; }
  // Reduces an IR value to five bits: 0x1FF is 511, and 511 / 128 gives 3. Negative values give 0
  // and large ones stop at 31.
  static uint32_t colour_bits(int16_t v) { return v <= 0 ? 0 : v >= 0xF80 ? 31 : uint32_t(v) / 128; }

  int16_t ir(int i) const { return lo(d_[8 + i]); }
  int32_t mac(int i) const { return int32_t(d_[24 + i]); }
  void set_ir(int i, i64 v) { d_[8 + i] = uint32_t(int32_t(v)); }
  void set_mac(int i, i64 v) { d_[24 + i] = uint32_t(v & 0xFFFFFFFF); }
  // Element (row, col) of the matrix whose five words start at control register `base`.
  int16_t element(int base, int row, int col) const {
    const int n = row * 3 + col;
    return n % 2 ? hi(c_[base + n / 2]) : lo(c_[base + n / 2]);
  }
  // Vector n takes two words: x and y share word 2n, and z is the low half of the next one.
  i64 vec(int n, int axis) const { return axis == 0 ? lo(d_[2 * n]) : axis == 1 ? hi(d_[2 * n]) : lo(d_[2 * n + 1]); }

  // Flags a sum outside the signed 44-bit range and wraps it. For i = 1, a value of 2^43 sets bit
  // 30 and continues as -2^43.
  i64 check44(int i, i64 v) {
    const i64 limit = i64(1) << 43;
    if (v >= limit) flag_ |= 1u << (31 - i);
    if (v < -limit) flag_ |= 1u << (28 - i);
    i64 wrapped = v & ((i64(1) << 44) - 1);
    if (wrapped >= limit) wrapped -= i64(1) << 44;
    return wrapped;
  }
  // Only raises flags. The value itself is not limited, and set_mac keeps its low 32 bits.
  void check_mac0(i64 v) {
    if (v > INT32_MAX) flag_ |= 1u << 16;
    if (v < INT32_MIN) flag_ |= 1u << 15;
  }
  i64 clamp(i64 v, i64 low, i64 high, uint32_t bit) {
    if (v < low) {
      flag_ |= bit;
      return low;
    }
    if (v > high) {
      flag_ |= bit;
      return high;
    }
    return v;
  }
  // Rounds towards minus infinity, as an arithmetic shift does: -1 becomes -((1 + 4095) / 4096),
  // which is -1 and not 0.
  i64 shifted(i64 v) const { return shift_ ? (v >= 0 ? v / 4096 : -((-v + 4095) / 4096)) : v; }
  // IR is limited from the stored 32-bit MAC and not from the full sum, so a sum that wrapped in
  // MAC also shows wrapped in IR.
  void set_mac_ir(int i, i64 sum, bool lm) {
    set_mac(i, shifted(sum));
    set_ir(i, clamp(mac(i), lm ? 0 : -32768, 32767, 1u << (25 - i)));
  }
  // T x 4096 + three products, each step checked.
  i64 chain(int i, i64 t, i64 p1, i64 p2, i64 p3) {
    // Checking after every addition flags an overflow halfway even when a later product brings the
    // total back into range.
    return check44(i, check44(i, check44(i, t * 4096 + p1) + p2) + p3);
  }

  // With 1000 / 1500, an H of 300 becomes 200. A nonzero H stays at 1 or more, so scaling cannot
  // collapse the picture to a point.
  uint32_t scaled_h() const {
    const i64 h = c_[26] & 0xFFFF;
    if (s_.fov_num == s_.fov_den || h == 0) return uint32_t(h);
    const i64 p = h * s_.fov_num;
    return p < s_.fov_den ? 1 : uint32_t(std::min<i64>(0xFFFF, p / s_.fov_den));
  }
  // Computes the reciprocal table entry instead of storing it. Index 0 gives 255 and index 256
  // gives 0, where the formula itself would reach -1.
  static int unr(int i) { return std::max(0, (0x40000 / (i + 0x100) + 1) / 2 - 0x101); }
  // Divides through a reciprocal estimate refined once, with 16 fraction bits. For 500 / 1000 the
  // shift is 6, the table index 244 and u 262, and the result is 32768, exactly one half. The
  // overflow test also catches a zero depth, so the normalising loop starts with a nonzero
  // divisor.
  i64 divide(uint32_t h, i64 sz3) {
    if (h >= 2 * sz3) {
      flag_ |= 1u << 17;
      return 0x1FFFF;
    }
    int z = 0;
    while (z < 16 && !((sz3 << z) & 0x8000)) ++z;
    const i64 n = i64(h) << z;
    i64 dd = sz3 << z;
    // After normalising, the divisor lies between 0x8000 and 0xFFFF, which maps to indexes 0 to
    // 256.
    const i64 u = unr(int((dd - 0x7FC0) >> 7)) + 0x101;
    dd = (0x2000080 - dd * u) >> 8;
    dd = (0x80 + dd * u) >> 8;
    return std::min<i64>(0x1FFFF, (n * dd + 0x8000) >> 16);
  }

  // Transforms vertex n, pushes its depth and screen point, and computes depth cueing if it is the
  // last. The depth push has to come before the division, which reads the new entry.
  void project(int n, bool last) {
    const GteViewOverride& o = s_.view;
    const i64 t[3] = {o.tx, o.ty, o.tz};
    i64 sum[3];
    if (o.enable) {
      // Rotated after the third product, translated, and only then checked.
      const i64 r[3][3] = {{o.r11, o.r12, o.r13}, {o.r21, o.r22, o.r23}, {o.r31, o.r32, o.r33}};
      i64 raw[3];
      for (int i = 0; i < 3; ++i) {
        // The third product is added without a check here, since on this path the check follows
        // the extra rotation and translation.
        raw[i] = check44(i + 1, check44(i + 1, i64(int32_t(c_[5 + i])) * 4096 + element(0, i, 0) * vec(n, 0)) +
                                    element(0, i, 1) * vec(n, 1)) +
                 element(0, i, 2) * vec(n, 2);
      }
      for (int i = 0; i < 3; ++i) {
        const i64 rotated = (r[i][0] * raw[0] + r[i][1] * raw[1] + r[i][2] * raw[2]) >> 12;
        sum[i] = check44(i + 1, rotated + t[i] * 4096);
      }
    } else {
      for (int i = 0; i < 3; ++i) {
        sum[i] = chain(i + 1, i64(int32_t(c_[5 + i])) + t[i], element(0, i, 0) * vec(n, 0),
                       element(0, i, 1) * vec(n, 1), element(0, i, 2) * vec(n, 2));
      }
    }
    set_mac_ir(1, sum[0], lm_);
    set_mac_ir(2, sum[1], lm_);
    set_mac(3, shifted(sum[2]));
    const i64 depth = sum[2] >> 12;
    // IR3 is limited from MAC3, but its flag is judged on the depth shifted by 12. With the shift
    // off, a depth of 100 gives MAC3 409600 and IR3 32767, and the flag stays clear.
    set_ir(3, std::clamp<i64>(mac(3), lm_ ? 0 : -32768, 32767));
    if (depth < -32768 || depth > 32767) flag_ |= 1u << 22;
    d_[16] = d_[17];
    d_[17] = d_[18];
    d_[18] = d_[19];
    d_[19] = uint32_t(clamp(depth, 0, 0xFFFF, 1u << 18));
    // Runs even when the override replaces x and y, because it can still raise the overflow flag
    // and its quotient feeds the depth cue.
    const i64 q = divide(scaled_h(), d_[19]);
    i64 x, y;
    if (o.projection_enable && d_[19] != 0) {
      i64 ax = i64(o.x_scale) * ir(1) / i64(d_[19]);
      i64 ay = i64(o.y_scale) * ir(2) / i64(d_[19]);
      // Scales by the current H relative to the reference distance, so a reference of 0 means no
      // such scaling and also avoids a division by zero.
      if (o.reference_distance) {
        ax = ax * scaled_h() / o.reference_distance;
        ay = ay * scaled_h() / o.reference_distance;
      }
      x = o.x_offset + i64(int32_t(c_[24])) + ax;
      y = o.y_offset + i64(int32_t(c_[25])) + ay;
    } else {
      x = ir(1) * q;
      // Applied before the screen offset is added, so the picture is squeezed around its centre
      // and the centre stays in place.
      if (s_.k != s_.j) x = x * s_.k / s_.j;
      x += int32_t(c_[24]);
      y = ir(2) * q + int32_t(c_[25]);
    }
    check_mac0(x);
    check_mac0(y);
    const i64 sx = clamp(x >> 16, -0x400, 0x3FF, 1u << 14);
    const i64 sy = clamp(y >> 16, -0x400, 0x3FF, 1u << 13);
    d_[12] = d_[13];
    d_[13] = d_[14];
    d_[14] = uint32_t(sx & 0xFFFF) | uint32_t(sy & 0xFFFF) << 16;
    if (last) {
      const i64 dq = q * lo(c_[27]) + int32_t(c_[28]);
      check_mac0(dq);
      set_mac(0, dq);
      set_ir(0, clamp(dq >> 12, 0, 0x1000, 1u << 12));
    }
  }

  // Computes twice the signed area of the screen triangle. The points (0, 0), (10, 0), (0, 10)
  // give 100, and swapping two of them gives -100.
  void nclip() {
    i64 x[3], y[3];
    for (int k = 0; k < 3; ++k) {
      x[k] = lo(d_[12 + k]);
      y[k] = hi(d_[12 + k]);
    }
    const i64 v = x[0] * (y[1] - y[2]) + x[1] * (y[2] - y[0]) + x[2] * (y[0] - y[1]);
    check_mac0(v);
    set_mac(0, v);
  }

  void op() {
    const i64 d1 = element(0, 0, 0), d2 = element(0, 1, 1), d3 = element(0, 2, 2);
    // Copied first because each set_mac_ir call overwrites an IR register that the next lines
    // still need.
    const i64 a = ir(1), b = ir(2), c = ir(3);
    set_mac_ir(1, c * d2 - b * d3, lm_);
    set_mac_ir(2, a * d3 - c * d1, lm_);
    set_mac_ir(3, b * d1 - a * d2, lm_);
  }

  // The factor has 12 fraction bits: 1365 with depths summing to 900 gives 1228500, and shifting
  // by 12 leaves 299, about a third of the sum.
  void avsz(i64 zsf, i64 depth_sum) {
    const i64 v = zsf * depth_sum;
    check_mac0(v);
    set_mac(0, v);
    d_[7] = uint32_t(clamp(v >> 12, 0, 0xFFFF, 1u << 18));
  }

  void mvmva(uint32_t mx, uint32_t sv, uint32_t cv) {
    i64 m[3][3];
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 3; ++k) {
        if (mx < 3) {
          m[i][k] = element(int(mx) * 8, i, k);
        } else {
          // Matrix choice 3 names no real matrix. Its first row is built from the colour's low
          // byte and IR0, and the other two rows repeat one rotation element each.
          const i64 r16 = i64(byte(d_[6], 0)) * 16;
          const i64 row0[3] = {-r16, r16, ir(0)};
          m[i][k] = i == 0 ? row0[k] : i == 1 ? element(0, 0, 2) : element(0, 1, 1);
        }
      }
    }
    // Read completely before the loop, which overwrites IR1 to IR3 while later rows still need the
    // old vector.
    const i64 v[3] = {sv == 3 ? ir(1) : vec(int(sv), 0), sv == 3 ? ir(2) : vec(int(sv), 1),
                      sv == 3 ? ir(3) : vec(int(sv), 2)};
    for (int i = 0; i < 3; ++i) {
      const i64 t = cv == 3 ? 0 : int32_t(c_[(cv == 0 ? 5 : cv == 1 ? 13 : 21) + i]);
      // With the far colour, the translation and first product affect nothing but FLAG, and the
      // result holds just the last two products.
      if (cv == 2) {
        const i64 partial = shifted(check44(i + 1, t * 4096 + m[i][0] * v[0]));
        if (partial < -32768 || partial > 32767) flag_ |= 1u << (24 - i);
        set_mac_ir(i + 1, check44(i + 1, m[i][1] * v[1] + m[i][2] * v[2]), lm_);
      } else {
        set_mac_ir(i + 1, chain(i + 1, t, m[i][0] * v[0], m[i][1] * v[1], m[i][2] * v[2]), lm_);
      }
    }
  }

  void light(int n) {
    for (int i = 0; i < 3; ++i) {
      const i64 s = element(8, i, 0) * vec(n, 0) + element(8, i, 1) * vec(n, 1) + element(8, i, 2) * vec(n, 2);
      set_mac_ir(i + 1, check44(i + 1, s), lm_);
    }
  }
  void colour() {
    const i64 a = ir(1), b = ir(2), c = ir(3);
    for (int i = 0; i < 3; ++i) {
      set_mac_ir(i + 1,
                 chain(i + 1, int32_t(c_[13 + i]), element(16, i, 0) * a, element(16, i, 1) * b, element(16, i, 2) * c),
                 lm_);
    }
  }
  // Turns MAC1 to MAC3 into bytes by dropping four bits and limiting them to 0 to 255. The top
  // byte comes from register 6 unchanged.
  void push() {
    uint32_t out = d_[6] & 0xFF000000;
    for (int i = 1; i <= 3; ++i) out |= uint32_t(clamp(mac(i) >> 4, 0, 255, 1u << (22 - i))) << (8 * (i - 1));
    d_[20] = d_[21];
    d_[21] = d_[22];
    d_[22] = out;
  }
  struct Triple {
    i64 v[3];
  };
  Triple colour_products() const {
    Triple t;
    for (int i = 0; i < 3; ++i) t.v[i] = i64(byte(d_[6], i)) * ir(i + 1) * 16;
    return t;
  }
  void multiply_and_push() {
    const Triple t = colour_products();
    for (int i = 0; i < 3; ++i) set_mac_ir(i + 1, t.v[i], lm_);
    push();
  }
  // Moves colour a towards the far colour by IR0, where 0x1000 is the whole way. With the shift
  // on, from 20 to 100 at IR0 0x800, the first loop leaves 80 in IR and the second gives 20 + 40 =
  // 60. The difference ignores lm so that it can be negative.
  void interpolate_and_push(Triple a) {
    for (int i = 0; i < 3; ++i) set_mac_ir(i + 1, check44(i + 1, i64(int32_t(c_[21 + i])) * 4096 - a.v[i]), false);
    for (int i = 0; i < 3; ++i) set_mac_ir(i + 1, a.v[i] + i64(ir(i + 1)) * ir(0), lm_);
    push();
  }
  void dpcs(uint32_t r, uint32_t g, uint32_t b) { interpolate_and_push({i64(r) << 16, i64(g) << 16, i64(b) << 16}); }
  void ncs(int n) {
    light(n);
    colour();
    push();
  }
  void nccs(int n) {
    light(n);
    colour();
    multiply_and_push();
  }
  void ncds(int n) {
    light(n);
    colour();
    interpolate_and_push(colour_products());
  }

  uint32_t d_[32], c_[32];
  ReferenceScaling s_;
  int shift_ = 0;
  bool lm_ = false;
  uint32_t flag_ = 0;
};

// splitmix64: fast and good enough to spread the cases.
struct Random {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t u32() { return uint32_t(next()); }
  // Scales the upper 32 random bits down to 0 to n - 1 without a division.
  uint32_t below(uint32_t n) { return uint32_t((next() >> 32) * n >> 32); }
  // Mostly moderate values, so that results are not always saturated.
  uint32_t word() {
    switch (below(6)) {
      case 0: return u32();
      case 1: return 0;
      case 2: return u32() & 0x00FF00FF;
      case 3: return (u32() & 0x0FFF0FFF) ^ (below(2) ? 0xFFFF0000 : 0) ^ (below(2) ? 0xF000 : 0);
      case 4: return below(2) ? 0x00007FFF : 0x80008000;
      default: return u32() & 0x000003FF;
    }
  }
};

// Each code here has a case in ReferenceGte::run. The test draws an index below 22, which must
// follow the length of this list.
constexpr uint32_t kFuncts[] = {0x01, 0x06, 0x0C, 0x10, 0x11, 0x12, 0x13, 0x14, 0x16, 0x1B, 0x1C,
                                0x1E, 0x20, 0x28, 0x29, 0x2A, 0x2D, 0x2E, 0x30, 0x3D, 0x3E, 0x3F};

#if defined(__SANITIZE_ADDRESS__)
constexpr int kCommands = 200000;
#else
constexpr int kCommands = 2000000;
#endif

TEST(GteReference, RandomCommandsAgree) {
  struct Setting {
    ReferenceScaling scaling;
    int32_t aspect_w, aspect_h;
  };
  // Identity; field of view 1.5 with a 16:9 squash; a turned and moved view
  // with its own projection.
  GteViewOverride view{};
  view.enable = 1;
  // 3547 and 2048 are about 0.866 and 0.5 of 4096, a turn of roughly 30 degrees. The small third
  // row and column make it slightly skewed, so that no product drops out.
  view.r11 = 3547, view.r12 = -2048, view.r13 = 100;
  view.r21 = 2048, view.r22 = 3547, view.r23 = -50;
  view.r31 = -90, view.r32 = 70, view.r33 = 4090;
  view.tx = 40, view.ty = -300, view.tz = 1200;
  view.projection_enable = 1;
  view.reference_distance = 300;
  view.x_scale = 180 << 16, view.y_scale = -(150 << 16);
  view.x_offset = 5 << 16, view.y_offset = -(3 << 16);
  const Setting settings[] = {
      {{1, 1, 1, 1, {}}, 0, 0}, {{1000, 1500, 3, 4, {}}, 16, 9}, {{1, 1, 1, 1, view}, 0, 0}};
  Random random{0x5EED};
  int mismatches = 0;
  for (const Setting& setting : settings) {
    reset_projection_scaling();
    gte_set_fov_scale(int32_t(setting.scaling.fov_num), int32_t(setting.scaling.fov_den));
    gte_set_display_aspect(setting.aspect_w, setting.aspect_h);
    gte_view_override_set(&setting.scaling.view);
    GteRegs regs;
    for (int n = 0; n < kCommands / 3; ++n) {
      // Fresh registers every eighth command. Between them results carry over, so commands also
      // run on values that earlier ones left behind.
      if (n % 8 == 0) {
        for (uint32_t i = 0; i < 32; ++i) {
          regs.data[i] = random.word();
          regs.ctrl[i] = random.word();
        }
        // Raw random words can break the stored forms and derived registers, which would show up
        // as differences that no command caused.
        gte_regs_normalize(regs.data, regs.ctrl);
      } else {
        // Keep the results of the previous command, fresh inputs in a few registers.
        for (int k = 0; k < 3; ++k) regs.write_data(random.below(31), random.word());
        // Indexes stop at 30, which leaves out the read-only count register and FLAG.
        regs.write_control(random.below(31), random.word());
      }
      // Random bits 6 to 24 exercise the shift, limit and matrix fields, while the low six bits
      // hold a known function.
      const uint32_t command = (random.u32() & 0x1FFFFC0) | kFuncts[random.below(22)];
      ReferenceGte reference(regs.data, regs.ctrl, setting.scaling);
      ASSERT_TRUE(reference.run(command));
      regs.run(command);
      const bool same = std::equal(regs.data, regs.data + 32, reference.data()) &&
                        std::equal(regs.ctrl, regs.ctrl + 32, reference.ctrl());
      // Counts each mismatch but prints no more than the first five.
      if (!same && ++mismatches <= 5) {
        ADD_FAILURE() << "command 0x" << std::hex << command;
        for (int i = 0; i < 32; ++i) {
          if (regs.data[i] != reference.data()[i])
            platform_print_stdout("  data %2d: 0x%08" PRIX32 " reference 0x%08" PRIX32 "\n", i, regs.data[i],
                                  reference.data()[i]);
          if (regs.ctrl[i] != reference.ctrl()[i])
            platform_print_stdout("  ctrl %2d: 0x%08" PRIX32 " reference 0x%08" PRIX32 "\n", i, regs.ctrl[i],
                                  reference.ctrl()[i]);
        }
      }
      // Inputs come from the state the reference just agreed on.
      std::copy(reference.data(), reference.data() + 32, regs.data);
      std::copy(reference.ctrl(), reference.ctrl() + 32, regs.ctrl);
    }
  }
  reset_projection_scaling();
  EXPECT_EQ(mismatches, 0);
}

// The single-command entries on a working set run the same bodies as the
// executor on the register arrays, whichever way each one takes.
TEST(GteReference, WorkingSetEntriesAgreeWithTheExecutor) {
  struct Entry {
    uint32_t funct;
    uint32_t (*run)(GteWorkRegs*, uint32_t);
  };
  const Entry entries[] = {{kGteRtps, gte_cmd_rtps},   {kGteRtpt, gte_cmd_rtpt},   {kGteOp, gte_cmd_op},
                           {kGteSqr, gte_cmd_sqr},     {kGteAvsz3, gte_cmd_avsz3}, {kGteAvsz4, gte_cmd_avsz4},
                           {kGteNcs, gte_cmd_ncs},     {kGteNct, gte_cmd_nct},     {kGteNccs, gte_cmd_nccs},
                           {kGteNcds, gte_cmd_ncds},   {kGteNcdt, gte_cmd_ncdt},   {kGteCc, gte_cmd_cc}};
  // Both sides read the global scaling, so this starts them without anything left from an earlier
  // test.
  reset_projection_scaling();
  Random random{0xC0FFEE};
  int mismatches = 0;
  for (int n = 0; n < 60000; ++n) {
    GteRegs regs;
    for (uint32_t i = 0; i < 32; ++i) {
      regs.data[i] = random.word();
      regs.ctrl[i] = random.word();
    }
    gte_regs_normalize(regs.data, regs.ctrl);
    const Entry& entry = entries[random.below(12)];
    const uint32_t command = (random.u32() & 0x1FFFFC0) | entry.funct;
    GteWorkRegs w;
    // The working set has to be filled before regs.run below changes the arrays, so that both
    // sides start from the same inputs.
    gte_unpack(&w, regs.data, regs.ctrl);
    const uint32_t flag = entry.run(&w, command);
    GteRegs packed;
    gte_pack(&w, packed.data, packed.ctrl);
    regs.run(command);
    const bool same = flag == regs.ctrl[kGteCtrlFlag] && std::equal(regs.data, regs.data + 32, packed.data) &&
                      std::equal(regs.ctrl, regs.ctrl + 32, packed.ctrl);
    if (!same && ++mismatches <= 5) ADD_FAILURE() << "command 0x" << std::hex << command;
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace VarnlodeV4
