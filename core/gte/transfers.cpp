// The transfers as guest code reaches them, on the context's register file.
#include "core/gte/gte_internal.h"
#include "core/run/guest_context.h"

using namespace VarnlodeV4;

// Passes guest register reads and writes to the register file in the context, and tells the
// precision tracking about state loads and stored screen points.
uint32_t gte_read_data(const GuestContext* ctx, uint32_t reg) { return gte_regs_read_data(ctx->gte_data, reg); }

uint32_t gte_read_control(const GuestContext* ctx, uint32_t reg) { return gte_regs_read_control(ctx->gte_ctrl, reg); }

void gte_write_data(GuestContext* ctx, uint32_t reg, uint32_t value) {
  gte_regs_write_data(ctx->gte_data, ctx->gte_ctrl, reg, value);
}

void gte_write_control(GuestContext* ctx, uint32_t reg, uint32_t value) {
  gte_regs_write_control(ctx->gte_data, ctx->gte_ctrl, reg, value);
}

void gte_normalize_registers(GuestContext* ctx) { gte_regs_normalize(ctx->gte_data, ctx->gte_ctrl); }

// Registers are normalised first, so the precision reset runs with canonical values in place.
void gte_after_state_load(GuestContext* ctx) {
  gte_normalize_registers(ctx);
  gte_precision_after_load();
}

// Only the screen point registers are captured, and nothing is while precision is suspended.
void pgxp_sxy_write_hook(uint32_t address, uint32_t reg) {
  if (reg >= kGteDataSXY0 && reg <= kGteDataSXYP && !gte_precision_suspended()) pgxp_swc2_capture(address, reg);
}
