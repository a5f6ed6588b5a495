// Screen colour models: a television's phosphors, gamma, gain and black lift
// mapped onto an sRGB monitor, as a table from 15-bit BGR to 8-bit RGB.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>

#include "gpu/display.h"

namespace {

// Builds a table of 32768 entries, three bytes for each 15-bit colour, with red in the low five
// bits. The builder either widens the channels unchanged or, for models 1 to 3, applies gamma and
// gain, converts the primaries through XYZ, lifts black and encodes for the monitor. The caller
// owns the result and releases it with gpu_screen_table_free; lookups only read it.
struct Chromaticity {
  double x, y;
};

struct ModelParams {
  Chromaticity red, green, blue;
  double gain, lift;
};

constexpr Chromaticity kWhiteD65{0.3127, 0.329};

using Matrix = double[3][3];

// Divides the cofactors by the determinant, so the matrix must not be singular: three primaries on
// one line would divide by zero. The output must be a different array, as m is still read while
// inv is written.
void invert(const Matrix m, Matrix inv) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  inv[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
  inv[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  inv[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  inv[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
  inv[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  inv[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  inv[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
  inv[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  inv[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
}

// RGB to XYZ for the given primaries, scaled so that RGB (1, 1, 1) maps to
// the white point with Y = 1.
void rgb_to_xyz(const Chromaticity* primaries, Matrix out) {
  Matrix m;
  for (int i = 0; i < 3; ++i) {
    const Chromaticity& c = primaries[i];
    m[0][i] = c.x / c.y;
    m[1][i] = 1.0;
    m[2][i] = (1.0 - c.x - c.y) / c.y;
  }
  // White as XYZ with Y = 1, about (0.9505, 1, 1.0891).
  const double w[3] = {kWhiteD65.x / kWhiteD65.y, 1.0, (1.0 - kWhiteD65.x - kWhiteD65.y) / kWhiteD65.y};
  Matrix inv;
  invert(m, inv);
  double s[3];
  // Solves m * s = w: the strength of each primary at which the three add up to white.
  for (int i = 0; i < 3; ++i) s[i] = inv[i][0] * w[0] + inv[i][1] * w[1] + inv[i][2] * w[2];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r][c] = m[r][c] * s[c];
}

double encode_srgb(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

uint8_t to_byte(double v) {
  if (v < 0) return 0;
  return uint8_t(std::lround(std::min(1.0, v) * 255.0));
}

void fill_identity(ScreenColourTable* t) {
  for (int i = 0; i < 32768; ++i) {
    for (int k = 0; k < 3; ++k) {
      const int v = (i >> (5 * k)) & 0x1F;
      // Repeats the top bits below the five so the full range is reached: 31 gives 255, and 16
      // gives 128 | 4 = 132.
      t->rgb[i * 3 + k] = uint8_t(v << 3 | v >> 2);
    }
  }
  t->identity = 1;
}

}  // namespace

ScreenColourTable* gpu_screen_table_build(const ScreenColourParams* p) {
  auto* t = static_cast<ScreenColourTable*>(std::calloc(1, sizeof(ScreenColourTable)));
  if (!t) return nullptr;
  // Missing parameters or an unknown model still give a usable table; null is returned only when
  // the allocation fails.
  if (!p || p->model <= 0 || p->model > 3) {
    fill_identity(t);
    return t;
  }
  static const ModelParams kModels[3] = {
      {{0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}, 0.92, 0.004},
      {{0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}, 0.90, 0.012},
      {{0.625, 0.34}, {0.28, 0.595}, {0.155, 0.07}, 0.95, 0.002},
  };
  const ModelParams& mp = kModels[p->model - 1];
  double gamma;
  if (p->model == 3) {
    gamma = 2.35;
  } else {
    // A negative strength selects the model's default: 0.25 for model 2, hence gamma 2.5, and 0
    // for model 1, hence 2.4.
    double s = p->strength < 0 ? (p->model == 2 ? 0.25 : 0.0) : p->strength;
    s = std::min(s, 1.0);
    gamma = 2.4 + 0.4 * s;
  }
  const Chromaticity src[3] = {mp.red, mp.green, mp.blue};
  const Chromaticity srgb[3] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
  const Chromaticity wide[3] = {{0.68, 0.32}, {0.265, 0.69}, {0.15, 0.06}};
  Matrix m_src, m_dst, m_dst_inv, m;
  rgb_to_xyz(src, m_src);
  // The gamut changes only the target primaries; the sRGB curve encodes both.
  rgb_to_xyz(p->gamut == 1 ? wide : srgb, m_dst);
  invert(m_dst, m_dst_inv);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      m[r][c] = m_dst_inv[r][0] * m_src[0][c] + m_dst_inv[r][1] * m_src[1][c] +
                m_dst_inv[r][2] * m_src[2][c];
  for (int i = 0; i < 32768; ++i) {
    double lin[3];
    for (int k = 0; k < 3; ++k) {
      const double v = std::pow(double((i >> (5 * k)) & 0x1F) / 31.0, gamma);
      lin[k] = std::min(v * mp.gain, 1.0);
    }
    for (int k = 0; k < 3; ++k) {
      double v = m[k][0] * lin[0] + m[k][1] * lin[1] + m[k][2] * lin[2];
      // Colours outside the target gamut come out below 0 or above 1, so they are clipped before
      // the lift.
      v = std::clamp(v, 0.0, 1.0);
      // Keeps 1 at 1 and raises 0 to the lift: black in model 2 becomes 0.012, which encodes to
      // byte 29.
      v = v * (1 - mp.lift) + mp.lift;
      t->rgb[i * 3 + k] = to_byte(encode_srgb(v));
    }
  }
  return t;
}

void gpu_screen_table_free(ScreenColourTable* table) { std::free(table); }

uint8_t gpu_screen_table_is_identity(const ScreenColourTable* table) {
  return table ? table->identity : 0;
}

void gpu_screen_table_lookup(const ScreenColourTable* table, uint16_t colour, uint8_t* r,
                             uint8_t* g, uint8_t* b) {
  // Dropping bit 15 keeps the index within the 32768 entries. The table must not be null.
  const uint8_t* e = table->rgb + (colour & 0x7FFF) * 3;
  *r = e[0];
  *g = e[1];
  *b = e[2];
}

// Matches whole names, case included; the index found is the model number. On failure *model stays
// as it was.
int gpu_screen_model_parse(const char* name, int* model) {
  if (!name) return 0;
  static const char* const kNames[4] = {"raw", "crt", "composite", "trinitron"};
  for (int i = 0; i < 4; ++i) {
    if (std::strcmp(name, kNames[i]) == 0) {
      *model = i;
      return 1;
    }
  }
  return 0;
}
