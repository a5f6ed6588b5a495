// The unpacked working set one command operates on, and the register table
// applied to it.
#include "core/gte/gte_internal.h"

using namespace VarnlodeV4;

namespace {

int16_t lo16(uint32_t w) { return static_cast<int16_t>(w); }
int16_t hi16(uint32_t w) { return static_cast<int16_t>(w >> 16); }
uint32_t pair(int16_t lo, int16_t hi) { return static_cast<uint16_t>(lo) | static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16; }
uint32_t sext(int16_t v) { return static_cast<uint32_t>(int32_t{v}); }

GteColour colour(uint32_t w) {
  return {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w >> 16), static_cast<uint8_t>(w >> 24)};
}
uint32_t colour_word(const GteColour& c) {
  return c.r | uint32_t{c.g} << 8 | uint32_t{c.b} << 16 | uint32_t{c.code} << 24;
}

// A 3x3 matrix of 16-bit elements in five words, first element in the low half.
void unpack_matrix(int16_t m[3][3], const uint32_t* words) {
  int16_t* e = &m[0][0];
  for (int k = 0; k < 4; ++k) {
    e[2 * k] = lo16(words[k]);
    e[2 * k + 1] = hi16(words[k]);
  }
  e[8] = lo16(words[4]);
}
void pack_matrix(const int16_t m[3][3], uint32_t* words) {
  const int16_t* e = &m[0][0];
  for (int k = 0; k < 4; ++k) words[k] = pair(e[2 * k], e[2 * k + 1]);
  words[4] = sext(e[8]);
}

uint32_t work_colour(const GteWorkRegs* w) {
  return gte_colour_of_ir(sext(w->ir[1]), sext(w->ir[2]), sext(w->ir[3]));
}

void set_work_ir_from_colour(GteWorkRegs* w, uint32_t value) {
  for (int i = 0; i < 3; ++i) w->ir[i + 1] = static_cast<int16_t>((value >> (5 * i) & 0x1F) << 7);
}

}  // namespace

void gte_unpack(GteWorkRegs* w, const uint32_t* data, const uint32_t* ctrl) {
  for (int i = 0; i < 3; ++i) w->v[i] = {lo16(data[2 * i]), hi16(data[2 * i]), lo16(data[2 * i + 1])};
  w->rgbc = colour(data[6]);
  w->otz = static_cast<uint16_t>(data[7]);
  for (int i = 0; i < 4; ++i) w->ir[i] = lo16(data[8 + i]);
  for (int i = 0; i < 3; ++i) w->sxy[i] = {lo16(data[12 + i]), hi16(data[12 + i])};
  w->sxy[3] = w->sxy[2];
  for (int i = 0; i < 4; ++i) w->sz[i] = static_cast<uint16_t>(data[16 + i]);
  for (int i = 0; i < 3; ++i) w->rgb[i] = colour(data[20 + i]);
  w->res1 = data[23];
  for (int i = 0; i < 4; ++i) w->mac[i] = static_cast<int32_t>(data[24 + i]);
  w->lzcs = static_cast<int32_t>(data[30]);
  w->lzcr = gte_leading_count(data[30]);

  unpack_matrix(w->rt, ctrl + 0);
  unpack_matrix(w->llm, ctrl + 8);
  unpack_matrix(w->lcm, ctrl + 16);
  for (int i = 0; i < 3; ++i) {
    w->tr[i] = static_cast<int32_t>(ctrl[5 + i]);
    w->bk[i] = static_cast<int32_t>(ctrl[13 + i]);
    w->fc[i] = static_cast<int32_t>(ctrl[21 + i]);
  }
  w->ofx = static_cast<int32_t>(ctrl[24]);
  w->ofy = static_cast<int32_t>(ctrl[25]);
  w->h = static_cast<uint16_t>(ctrl[26]);
  w->dqa = lo16(ctrl[27]);
  w->dqb = static_cast<int32_t>(ctrl[28]);
  w->zsf3 = lo16(ctrl[29]);
  w->zsf4 = lo16(ctrl[30]);
  w->flag = ctrl[31] & 0x7FFFF000;
}

void gte_pack(const GteWorkRegs* w, uint32_t* data, uint32_t* ctrl) {
  for (int i = 0; i < 3; ++i) {
    data[2 * i] = pair(w->v[i].x, w->v[i].y);
    data[2 * i + 1] = sext(w->v[i].z);
  }
  data[6] = colour_word(w->rgbc);
  data[7] = w->otz;
  for (int i = 0; i < 4; ++i) data[8 + i] = sext(w->ir[i]);
  for (int i = 0; i < 4; ++i) data[12 + i] = pair(w->sxy[i].x, w->sxy[i].y);
  for (int i = 0; i < 4; ++i) data[16 + i] = w->sz[i];
  for (int i = 0; i < 3; ++i) data[20 + i] = colour_word(w->rgb[i]);
  data[23] = w->res1;
  for (int i = 0; i < 4; ++i) data[24 + i] = static_cast<uint32_t>(w->mac[i]);
  data[28] = data[29] = work_colour(w);
  data[30] = static_cast<uint32_t>(w->lzcs);
  data[31] = w->lzcr;

  pack_matrix(w->rt, ctrl + 0);
  pack_matrix(w->llm, ctrl + 8);
  pack_matrix(w->lcm, ctrl + 16);
  for (int i = 0; i < 3; ++i) {
    ctrl[5 + i] = static_cast<uint32_t>(w->tr[i]);
    ctrl[13 + i] = static_cast<uint32_t>(w->bk[i]);
    ctrl[21 + i] = static_cast<uint32_t>(w->fc[i]);
  }
  ctrl[24] = static_cast<uint32_t>(w->ofx);
  ctrl[25] = static_cast<uint32_t>(w->ofy);
  ctrl[26] = sext(static_cast<int16_t>(w->h));
  ctrl[27] = sext(w->dqa);
  ctrl[28] = static_cast<uint32_t>(w->dqb);
  ctrl[29] = sext(w->zsf3);
  ctrl[30] = sext(w->zsf4);
  ctrl[31] = w->flag;
}

uint32_t gte_work_read_data(const GteWorkRegs* w, uint32_t reg) {
  reg &= 0xFF;
  if (reg >= 32) return 0;
  if (reg == 28 || reg == 29) return work_colour(w);
  if (reg == 31) return gte_leading_count(static_cast<uint32_t>(w->lzcs));
  if (reg == 15) reg = 14;
  uint32_t data[32];
  uint32_t ctrl[32];
  gte_pack(w, data, ctrl);
  return data[reg];
}

void gte_work_write_data(GteWorkRegs* w, uint32_t reg, uint32_t value) {
  reg &= 0xFF;
  if (reg >= 32 || reg == 29 || reg == 31) return;
  if (reg == 28) return set_work_ir_from_colour(w, value);
  if (reg == 15) {
    w->sxy[0] = w->sxy[1];
    w->sxy[1] = w->sxy[2];
    w->sxy[2] = w->sxy[3] = {lo16(value), hi16(value)};
    return;
  }
  // The pack keeps every other register's stored form; the unpack applies the
  // register's extension and recomputes what derives from it.
  uint32_t data[32];
  uint32_t ctrl[32];
  gte_pack(w, data, ctrl);
  data[reg] = value;
  if (reg == 14) data[15] = value;
  const uint32_t flag = w->flag;
  gte_unpack(w, data, ctrl);
  w->flag = flag;
}

uint32_t gte_work_read_control(const GteWorkRegs* w, uint32_t reg) {
  reg &= 0xFF;
  if (reg >= 32) return 0;
  uint32_t data[32];
  uint32_t ctrl[32];
  gte_pack(w, data, ctrl);
  return ctrl[reg];
}

void gte_work_write_control(GteWorkRegs* w, uint32_t reg, uint32_t value) {
  reg &= 0xFF;
  if (reg >= 32) return;
  if (reg == 31) {
    w->flag = (value & 0x7FFFF000) | ((value & kGteFlagSummaryMask) ? kGteFlagSummary : 0);
    return;
  }
  uint32_t data[32];
  uint32_t ctrl[32];
  gte_pack(w, data, ctrl);
  ctrl[reg] = value;
  const uint32_t flag = w->flag;
  gte_unpack(w, data, ctrl);
  w->flag = flag;
}
