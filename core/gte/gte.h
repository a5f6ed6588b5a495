// The geometry coprocessor (COP2): register file, transfers, commands, and the
// projection adjustments the system makes inside the perspective transformation.
#pragma once

#include <cstdint>

#include "core/gte/gte_transfers.h"
#include "core/gte/precision.h"

struct GuestContext;

// ---- Register file ----

constexpr int kGteDataSXY0 = 12;
constexpr int kGteDataSXY2 = 14;
constexpr int kGteDataSXYP = 15;
constexpr int kGteCtrlFlag = 31;
// FLAG bits whose presence sets the error summary in bit 31.
constexpr uint32_t kGteFlagSummaryMask = 0x7F87E000;
constexpr uint32_t kGteFlagSummary = 0x80000000;

// The transfers and the timed command are in gte_transfers.h.

// Brings all 64 words into their canonical stored form.
void gte_normalize_registers(GuestContext* ctx);
// After a save state restored the context: canonical form, new precision epoch.
void gte_after_state_load(GuestContext* ctx);

// ---- Working set of one command ----

struct GteVector {
  int16_t x, y, z;
};
struct GteScreenPoint {
  int16_t x, y;
};
struct GteColour {
  uint8_t r, g, b, code;
};

struct GteWorkRegs {
  GteVector v[3];
  GteScreenPoint sxy[4];  // SXY0, SXY1, SXY2, SXYP
  uint16_t sz[4];
  GteColour rgbc;
  GteColour rgb[3];
  uint32_t res1;
  int16_t rt[3][3];
  int32_t tr[3];
  int16_t llm[3][3];
  int32_t bk[3];
  int16_t lcm[3][3];
  int32_t fc[3];
  int32_t ofx, ofy;
  uint16_t h;
  int16_t dqa;
  int32_t dqb;
  int16_t zsf3, zsf4;
  int16_t ir[4];
  int32_t mac[4];
  uint16_t otz;
  int32_t lzcs;
  uint32_t lzcr;
  uint32_t flag;
};

void gte_unpack(GteWorkRegs* w, const uint32_t* data, const uint32_t* ctrl);
void gte_pack(const GteWorkRegs* w, uint32_t* data, uint32_t* ctrl);

uint32_t gte_work_read_data(const GteWorkRegs* w, uint32_t reg);
void gte_work_write_data(GteWorkRegs* w, uint32_t reg, uint32_t value);
uint32_t gte_work_read_control(const GteWorkRegs* w, uint32_t reg);
void gte_work_write_control(GteWorkRegs* w, uint32_t reg, uint32_t value);

// ---- Commands ----

// Command numbers (bits 0..5 of the command field).
enum GteFunct : uint32_t {
  kGteRtps = 0x01,
  kGteNclip = 0x06,
  kGteOp = 0x0C,
  kGteDpcs = 0x10,
  kGteIntpl = 0x11,
  kGteMvmva = 0x12,
  kGteNcds = 0x13,
  kGteCdp = 0x14,
  kGteNcdt = 0x16,
  kGteNccs = 0x1B,
  kGteCc = 0x1C,
  kGteNcs = 0x1E,
  kGteNct = 0x20,
  kGteSqr = 0x28,
  kGteDcpl = 0x29,
  kGteDpct = 0x2A,
  kGteAvsz3 = 0x2D,
  kGteAvsz4 = 0x2E,
  kGteRtpt = 0x30,
  kGteGpf = 0x3D,
  kGteGpl = 0x3E,
  kGteNcct = 0x3F,
};

// A command as gte_command runs it, without timing; returns FLAG.
uint32_t gte_command_untimed(GuestContext* ctx, uint32_t command);
uint32_t gte_execute(GuestContext* ctx, uint32_t command, int timed);

// Pre-command hook: called before RTPS and RTPT; a non-zero answer makes the
// executor put back the rotation and translation it may have changed.
using GteCommandHook = int32_t (*)(GuestContext* ctx, uint32_t command);
void gte_set_command_hook(GteCommandHook hook);

// Single commands on a working set: FLAG cleared first, summary bit set last,
// FLAG returned. No hook, no precision records.
uint32_t gte_cmd_rtps(GteWorkRegs* w, uint32_t command);
uint32_t gte_cmd_rtpt(GteWorkRegs* w, uint32_t command);
uint32_t gte_cmd_op(GteWorkRegs* w, uint32_t command);
uint32_t gte_cmd_sqr(GteWorkRegs* w, uint32_t command);
uint32_t gte_cmd_avsz3(GteWorkRegs* w, uint32_t command);
uint32_t gte_cmd_avsz4(GteWorkRegs* w, uint32_t command);
uint32_t gte_cmd_ncs(GteWorkRegs* w, uint32_t command);
uint32_t gte_cmd_nct(GteWorkRegs* w, uint32_t command);
uint32_t gte_cmd_nccs(GteWorkRegs* w, uint32_t command);
uint32_t gte_cmd_ncds(GteWorkRegs* w, uint32_t command);
uint32_t gte_cmd_ncdt(GteWorkRegs* w, uint32_t command);
uint32_t gte_cmd_cc(GteWorkRegs* w, uint32_t command);
// The NCC steps for one vector, FLAG untouched.
void gte_step_ncc(GteWorkRegs* w, const GteVector* v, uint32_t command);

// Diagnostics the debug server asks for; none is kept.
uint32_t gte_command_count();
uint32_t gte_ring_size();
uint32_t gte_latch_count();
uint32_t gte_intpl_count();
uint32_t gte_ring_dump_text(char* buffer, uint32_t size);
uint32_t gte_latch_dump_text(char* buffer, uint32_t size);
uint32_t gte_intpl_dump_text(char* buffer, uint32_t size);
uint32_t gte_frame_stats_text(char* buffer, uint32_t size);

// ---- Projection scaling and view override ----

// Field of view: H' = H x num / den. Zero or negative means 1:1.
void gte_set_fov_scale(int32_t num, int32_t den);
// Presented display aspect; projected X is squashed by 4h : 3w.
void gte_set_display_aspect(int32_t width, int32_t height);

void gte_ws_set_far_threshold(int32_t threshold);
int32_t gte_ws_far_threshold();
// Reads and resets the SZ3 statistics; any pointer may be null.
void gte_ws_far_stats(int32_t* minimum, int32_t* maximum, uint32_t* count, uint32_t* far_count);
void gte_ws_set_far_mode(int32_t on);
void gte_ws_set_dome(int32_t on, int32_t num, int32_t den);
void gte_ws_set_dome_call_sites(const uint32_t* sites, int32_t n);
void gte_ws_set_dome_probe(int32_t on, int32_t threshold);
int32_t gte_ws_dome_probe_entries(uint32_t* callers, uint32_t* counts, int32_t* largest, int32_t n);

struct GteViewOverride {
  int32_t enable;  // non-zero enables the rotation
  int32_t r11, r12, r13, r21, r22, r23, r31, r32, r33;  // 4096 = 1.0
  int32_t tx, ty, tz;  // GTE translation units
  int32_t projection_enable;
  int32_t reference_distance;  // 0 = none
  int32_t x_scale, y_scale;
  int32_t x_offset, y_offset;  // 16.16 screen units
};
struct GteViewTranslation {
  int32_t tx, ty, tz;
};

void gte_view_override_set(const GteViewOverride* record);
void gte_view_override_get(GteViewOverride* record);
void gte_view_translation_set(const GteViewTranslation* translation);
void gte_view_translation_get(GteViewTranslation* translation);
