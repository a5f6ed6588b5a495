// The unpacked working set one command operates on, and the register table
// applied to it.
#include <bit>
#include <cstring>

#include "core/gte/gte_internal.h"

using namespace VarnlodeV4;

namespace {

int16_t lo16(uint32_t w) { return static_cast<int16_t>(w); }
uint32_t sext(int16_t v) { return static_cast<uint32_t>(int32_t{v}); }

// Points and colours move as whole words (the byte layouts match the registers').
GteColour colour(uint32_t w) { return std::bit_cast<GteColour>(w); }
uint32_t colour_word(const GteColour& c) { return std::bit_cast<uint32_t>(c); }
GteScreenPoint point(uint32_t w) { return std::bit_cast<GteScreenPoint>(w); }

// The register words are little-endian in host memory, so vectors, matrices
// and screen points copy straight into the working set: a matrix's nine
// elements are the first nine halves of its five words.
static_assert(std::endian::native == std::endian::little);

void unpack_matrix(int16_t m[3][3], const uint32_t* words) { std::memcpy(m, words, 9 * sizeof(int16_t)); }
void pack_matrix(const int16_t m[3][3], uint32_t* words) {
  std::memcpy(words, m, 4 * sizeof(uint32_t));
  words[4] = sext(m[2][2]);
}

uint32_t work_colour(const GteWorkRegs* w) {
  return gte_colour_of_ir(sext(w->ir[1]), sext(w->ir[2]), sext(w->ir[3]));
}

void set_work_ir_from_colour(GteWorkRegs* w, uint32_t value) {
  for (int i = 0; i < 3; ++i) w->ir[i + 1] = static_cast<int16_t>((value >> (5 * i) & 0x1F) << 7);
}

}  // namespace

namespace {

void unpack_vectors(GteWorkRegs* w, const uint32_t* data) {
  for (int i = 0; i < 3; ++i) std::memcpy(&w->v[i], data + 2 * i, sizeof(GteVector));
}

void unpack_rotation(GteWorkRegs* w, const uint32_t* ctrl) {
  unpack_matrix(w->rt, ctrl + 0);
  std::memcpy(w->tr, ctrl + 5, sizeof w->tr);
}

// IR, MAC, RGBC, the colour FIFO and the light matrices with their vectors.
void unpack_lighting(GteWorkRegs* w, const uint32_t* data, const uint32_t* ctrl) {
  w->rgbc = colour(data[6]);
  for (int i = 0; i < 4; ++i) w->ir[i] = lo16(data[8 + i]);
  std::memcpy(w->rgb, data + 20, sizeof w->rgb);
  std::memcpy(w->mac, data + 24, sizeof w->mac);
  unpack_matrix(w->llm, ctrl + 8);
  unpack_matrix(w->lcm, ctrl + 16);
  std::memcpy(w->bk, ctrl + 13, sizeof w->bk);
  std::memcpy(w->fc, ctrl + 21, sizeof w->fc);
}

void unpack_screen(GteWorkRegs* w, const uint32_t* data) {
  std::memcpy(w->sxy, data + 12, 3 * sizeof(GteScreenPoint));
  w->sxy[3] = point(data[14]);
}

void unpack_depth_fifo(GteWorkRegs* w, const uint32_t* data) {
  for (int i = 0; i < 4; ++i) w->sz[i] = static_cast<uint16_t>(data[16 + i]);
}

void unpack_depth_scales(GteWorkRegs* w, const uint32_t* ctrl) {
  w->zsf3 = lo16(ctrl[29]);
  w->zsf4 = lo16(ctrl[30]);
}

void pack_results(const GteWorkRegs* w, uint32_t* data) {
  for (int i = 0; i < 4; ++i) data[8 + i] = sext(w->ir[i]);
  std::memcpy(data + 24, w->mac, sizeof w->mac);
  data[28] = data[29] = work_colour(w);
}

// RTPS and RTPT read only the vectors, the screen and depth FIFOs, RT, TR and
// the projection constants, and write only IR, MAC and the FIFOs (IRGB and
// ORGB follow IR).
void unpack_projection(GteWorkRegs* w, const uint32_t* data, const uint32_t* ctrl) {
  unpack_vectors(w, data);
  unpack_screen(w, data);
  unpack_depth_fifo(w, data);
  unpack_rotation(w, ctrl);
  w->ofx = static_cast<int32_t>(ctrl[24]);
  w->ofy = static_cast<int32_t>(ctrl[25]);
  w->h = static_cast<uint16_t>(ctrl[26]);
  w->dqa = lo16(ctrl[27]);
  w->dqb = static_cast<int32_t>(ctrl[28]);
  w->flag = ctrl[31] & 0x7FFFF000;
}

void pack_projection(const GteWorkRegs* w, uint32_t* data) {
  pack_results(w, data);
  std::memcpy(data + 12, w->sxy, sizeof w->sxy);
  for (int i = 0; i < 4; ++i) data[16 + i] = w->sz[i];
}

// The data half of gte_pack; FLAG is the only control register a command changes.
void pack_data(const GteWorkRegs* w, uint32_t* data) {
  pack_projection(w, data);
  for (int i = 0; i < 3; ++i) {
    std::memcpy(data + 2 * i, &w->v[i], sizeof(uint32_t));
    data[2 * i + 1] = sext(w->v[i].z);
  }
  data[6] = colour_word(w->rgbc);
  data[7] = w->otz;
  std::memcpy(data + 20, w->rgb, sizeof w->rgb);
  data[23] = w->res1;
  data[30] = static_cast<uint32_t>(w->lzcs);
  data[31] = w->lzcr;
}

}  // namespace

void VarnlodeV4::gte_unpack_for(GteFootprint footprint, GteWorkRegs* w, const uint32_t* data, const uint32_t* ctrl) {
  switch (footprint) {
    case GteFootprint::kProjection:
      return unpack_projection(w, data, ctrl);
    case GteFootprint::kScreen:
      // The precise sign's consistency test reads the depths and H.
      unpack_depth_fifo(w, data);
      w->h = static_cast<uint16_t>(ctrl[26]);
      return unpack_screen(w, data);
    case GteFootprint::kDepth:
      unpack_depth_fifo(w, data);
      return unpack_depth_scales(w, ctrl);
    case GteFootprint::kGeneral:
      unpack_vectors(w, data);
      unpack_rotation(w, ctrl);
      return unpack_lighting(w, data, ctrl);
  }
}

void VarnlodeV4::gte_pack_for(GteFootprint footprint, const GteWorkRegs* w, uint32_t* data) {
  switch (footprint) {
    case GteFootprint::kProjection:
      return pack_projection(w, data);
    case GteFootprint::kScreen:
      data[24] = static_cast<uint32_t>(w->mac[0]);
      return;
    case GteFootprint::kDepth:
      data[7] = w->otz;
      data[24] = static_cast<uint32_t>(w->mac[0]);
      return;
    case GteFootprint::kGeneral:
      pack_results(w, data);
      std::memcpy(data + 20, w->rgb, sizeof w->rgb);
      return;
  }
}

void gte_unpack(GteWorkRegs* w, const uint32_t* data, const uint32_t* ctrl) {
  unpack_projection(w, data, ctrl);
  unpack_lighting(w, data, ctrl);
  unpack_depth_scales(w, ctrl);
  w->otz = static_cast<uint16_t>(data[7]);
  w->res1 = data[23];
  w->lzcs = static_cast<int32_t>(data[30]);
  w->lzcr = gte_leading_count(data[30]);
}

void gte_pack(const GteWorkRegs* w, uint32_t* data, uint32_t* ctrl) {
  pack_data(w, data);
  pack_matrix(w->rt, ctrl + 0);
  pack_matrix(w->llm, ctrl + 8);
  pack_matrix(w->lcm, ctrl + 16);
  std::memcpy(ctrl + 5, w->tr, sizeof w->tr);
  std::memcpy(ctrl + 13, w->bk, sizeof w->bk);
  std::memcpy(ctrl + 21, w->fc, sizeof w->fc);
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
    w->sxy[2] = w->sxy[3] = point(value);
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
