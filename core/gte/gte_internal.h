// Pieces of the GTE shared between its own files.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "core/gte/gte.h"
#include "core/pgxp/pgxp.h"

namespace VarnlodeV4 {

// ---- Register file over the two arrays of the context ----

// 0 at or below 0, 31 from 0xF80 on, IR >> 7 between.
inline uint32_t gte_colour_component(uint32_t ir) {
  return static_cast<uint32_t>(std::clamp<int32_t>(static_cast<int16_t>(ir), 0, 0xF80)) >> 7;
}
// IRGB/ORGB: five bits of each of IR1..IR3.
inline uint32_t gte_colour_of_ir(uint32_t ir1, uint32_t ir2, uint32_t ir3) {
  return gte_colour_component(ir1) | gte_colour_component(ir2) << 5 | gte_colour_component(ir3) << 10;
}
// LZCR: leading bits of LZCS equal to its sign bit.
inline uint32_t gte_leading_count(uint32_t lzcs) {
  return static_cast<uint32_t>(std::countl_zero(static_cast<int32_t>(lzcs) < 0 ? ~lzcs : lzcs));
}
void gte_regs_normalize(uint32_t* data, uint32_t* ctrl);
// The registers a command reads and writes beyond FLAG: a command's working
// set is unpacked and packed for its footprint only, the rest of the file
// keeping its canonical words.
enum class GteFootprint {
  kProjection,  // RTPS, RTPT: vectors, FIFOs, RT, TR, projection constants; IR, MAC, FIFOs
  kScreen,      // NCLIP: SXY0..SXY2, SZ0..SZ3, H; MAC0
  kDepth,       // AVSZ3, AVSZ4: SZ0..SZ3, ZSF3, ZSF4; MAC0, OTZ
  kGeneral,     // the rest: vectors, IR, MAC, RGBC, colour FIFO, matrices; IR, MAC, colour FIFO
};
inline GteFootprint gte_footprint(uint32_t funct) {
  switch (funct) {
    case kGteRtps:
    case kGteRtpt:
      return GteFootprint::kProjection;
    case kGteNclip:
      return GteFootprint::kScreen;
    case kGteAvsz3:
    case kGteAvsz4:
      return GteFootprint::kDepth;
    default:
      return GteFootprint::kGeneral;
  }
}
void gte_unpack_for(GteFootprint footprint, GteWorkRegs* w, const uint32_t* data, const uint32_t* ctrl);
// IRGB and ORGB follow IR wherever IR is written.
void gte_pack_for(GteFootprint footprint, const GteWorkRegs* w, uint32_t* data);
uint32_t gte_regs_read_data(const uint32_t* data, uint32_t reg);
uint32_t gte_regs_read_control(const uint32_t* ctrl, uint32_t reg);
void gte_regs_write_data(uint32_t* data, uint32_t* ctrl, uint32_t reg, uint32_t value);
void gte_regs_write_control(uint32_t* data, uint32_t* ctrl, uint32_t reg, uint32_t value);

// ---- Command bodies ----

// The unsigned Newton-Raphson reciprocal table, 257 entries.
extern const std::array<uint8_t, 257> kGteUnrTable;

// The perspective transformation of V0 (RTPS) or of V0, V1 and V2 (RTPT);
// `suspended` is the precision tracking state for the command.
void gte_project_single(GteWorkRegs& w, uint32_t command, uint32_t caller, bool suspended);
void gte_project_triple(GteWorkRegs& w, uint32_t command, uint32_t caller, bool suspended);
// RTPS or RTPT, by the command number, straight on the register arrays, for
// when every adjustment is the identity and precision tracking is suspended.
void gte_project_registers(uint32_t* data, uint32_t* ctrl, uint32_t command);
void gte_exec_nclip(GteWorkRegs& w);
void gte_exec_op(GteWorkRegs& w, uint32_t command);
void gte_exec_sqr(GteWorkRegs& w, uint32_t command);
void gte_exec_avsz(GteWorkRegs& w, int16_t zsf, uint32_t depth_sum);
void gte_exec_mvmva(GteWorkRegs& w, uint32_t command);
void gte_exec_gpf(GteWorkRegs& w, uint32_t command);
void gte_exec_gpl(GteWorkRegs& w, uint32_t command);

void gte_stage_light(GteWorkRegs& w, const GteVector& v, uint32_t command);
void gte_stage_colour(GteWorkRegs& w, uint32_t command);
void gte_stage_colour_push(GteWorkRegs& w, uint32_t command);
void gte_stage_interpolate(GteWorkRegs& w, const int64_t a[3], uint32_t command);
void gte_push_colour(GteWorkRegs& w);
void gte_step_ncs(GteWorkRegs& w, const GteVector& v, uint32_t command);
void gte_step_ncds(GteWorkRegs& w, const GteVector& v, uint32_t command);
void gte_exec_dpcs(GteWorkRegs& w, const GteColour& colour, uint32_t command);
void gte_exec_intpl(GteWorkRegs& w, uint32_t command);
void gte_exec_cdp(GteWorkRegs& w, uint32_t command);
void gte_exec_cc(GteWorkRegs& w, uint32_t command);
void gte_exec_dcpl(GteWorkRegs& w, uint32_t command);

// Runs one command on the register arrays; the caller identity is the guest
// return address at the command. Returns 0, writing nothing back, when the
// command number is unknown.
int gte_execute_registers(uint32_t* data, uint32_t* ctrl, uint32_t command, uint32_t caller);

// Runs the body of `command` on the working set; false for an unknown number.
// `suspended` is the precision tracking state for the command.
bool gte_run_command(GteWorkRegs& w, uint32_t command, uint32_t caller, bool suspended);

// ---- Projection scaling and view override ----

// True while every adjustment is the identity, so the transformation can run
// exactly as the hardware's without consulting them.
extern bool gte_projection_identity;

// H scaled by the field-of-view ratio.
uint32_t gte_scaled_h(uint16_t h);

struct GteViewState {
  bool rotation_active;
  bool projection_active;  // the override's own projection is enabled
  int32_t rotation[3][3];
  int32_t translation[3];  // applied translation
};
const GteViewState& gte_view_state();

// Horizontal scale of one projected X (IR1 x q, before OFX) and the dome probe.
struct GteScaledX {
  int64_t x;
  int64_t ratio_num, ratio_den;  // ratio applied, 1:1 when none
  bool squashed;  // the aspect squash, not the dome
};
GteScaledX gte_scale_projected_x(int64_t x, uint16_t sz3, uint32_t caller);

// The override's own projection; false when it does not apply.
bool gte_view_projection(int16_t ir1, int16_t ir2, uint16_t sz3, int32_t ofx, int32_t ofy, uint32_t h_scaled,
                         int64_t* x, int64_t* y);

// ---- Precision records (precision.cpp, vertex_records.cpp, nclip_precise.cpp) ----

extern bool gte_precision_suspension;
extern bool gte_geometry_correction_on;
extern bool gte_vertex_grid_present;
extern int32_t gte_precision_hold_count;
inline bool gte_precision_suspended() { return gte_precision_suspension; }
// Nothing takes a hand-off from this command: tracking is suspended, or
// nothing tracks, corrects or records, so the plain projection may run.
inline bool gte_precision_quiet() {
  return gte_precision_suspension || !(pgxp_cpu_tracking | gte_geometry_correction_on | gte_vertex_grid_present);
}
struct GteVertexHandoff {
  int64_t x, y;  // 16.16, before the shift
  int64_t sums[3];  // row sums before the shift
  int shift;
  bool lm;
  bool from_view_projection;
  GteScaledX ratio;
  uint32_t h_scaled;
};
void gte_precision_vertex(const GteWorkRegs& w, const GteVertexHandoff& vertex);
// NCLIP's precision adjustment of MAC0 and its precise-sign record.
void gte_precision_nclip(GteWorkRegs& w);
inline int32_t gte_vertex_records_enabled() { return gte_vertex_grid_present; }
void gte_vertex_record_add(uint32_t packed_sxy, uint32_t caller, const GteVector& v, const GteWorkRegs& w);
// A save state replaced the guest state: the PGXP shadow is reset and a new precision epoch begins.
void gte_precision_after_load();
// A new epoch outdates both NCLIP records.
void gte_nclip_records_invalidate();
uint32_t gte_host_frame_number();
// Sets the epoch as if that many epochs had passed (for the wrap's tests).
void gte_precision_epoch_set(uint32_t epoch);

}  // namespace VarnlodeV4
