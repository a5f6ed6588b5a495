// Precision geometry: the tracker's inputs from the GTE and the screen FIFO
// records that NCLIP and the GPU read back.
#pragma once

#include <cstdint>

// What MVMVA computed, for the tracker to redo with unrounded inputs.
struct GteMvmvaReport {
  uint32_t mx, sv, cv, shift;
  int16_t matrix[9];
  int16_t vector[3];
  int64_t translation[3];  // already multiplied by 0x1000
  int32_t mac[3];
  int32_t ir[3];
  uint32_t flag;
};

// A view-space vertex for the native-wide projection correction.
struct GteProjectedVertex {
  float x, y, z, w;
};

void pgxp_vertex_push(int32_t x16, int32_t y16, int32_t z, uint32_t packed_sxy);
void pgxp_attach_view(const GteProjectedVertex* view);
int pgxp_precise_projection(int64_t sum1, int64_t sum2, int64_t sum3, int shift, int32_t ir1, int32_t ir2,
                            uint32_t sz3, uint32_t h, int32_t ofx, int32_t ofy, int64_t ratio_num,
                            int64_t ratio_den, int32_t* x16, int32_t* y16);
int pgxp_projection_window_check(int32_t x16, int32_t y16, uint32_t packed_sxy);
// Data-register write of SXY0..SXYP by MTC2 or LWC2.
void pgxp_gte_write(uint32_t reg, uint32_t value);
// Every executed command, by its number.
void pgxp_gte_command(uint32_t funct);
void pgxp_mvmva_report(const GteMvmvaReport* report);
// An SWC2 stored screen register `reg` to `address`.
void pgxp_swc2_capture(uint32_t address, uint32_t reg);
int pgxp_sxy_store_adjusted(uint32_t address, uint32_t reg, uint32_t old_word, uint32_t new_word);
int pgxp_view_of_word(uint32_t address, uint32_t value, float out[4]);
int pgxp_view_of_sxy(uint32_t index, uint32_t value, float out[4]);
// Screen FIFO records, index 0-3 for SXY0, SXY1, SXY2, SXYP.
int pgxp_sxy_get(uint32_t index, int32_t* x16, int32_t* y16);
int pgxp_sxy_get_checked(uint32_t index, uint32_t value, uint32_t check, int32_t* x16, int32_t* y16);
void pgxp_sxy_set(uint32_t index, uint32_t value, int32_t x16, int32_t y16, int32_t z, int live);
void pgxp_sxy_peek(uint32_t index, uint32_t* value, int32_t* x16, int32_t* y16, int32_t* z, int* live);
// The doubled area of the three screen points in 2^-32 pixels squared.
int pgxp_precise_nclip(uint32_t w0, uint32_t w1, uint32_t w2, int64_t* area);
// (y2 - y0)(x1 - x0) + (x0 - x2)(y1 - y0) of three 16.16 points, held to the
// 64-bit range when the exact value leaves it.
int64_t pgxp_doubled_area(const int32_t x[3], const int32_t y[3]);
