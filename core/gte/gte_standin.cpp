// Neutral GTE until the coprocessor lands: its registers are plain words of
// the context and commands do nothing.
#include "core/gte/gte.h"
#include "core/run/guest_context.h"

uint32_t gte_read_data(const GuestContext* ctx, uint32_t reg) { return (reg & 0xFF) < 32 ? ctx->gte_data[reg & 0xFF] : 0; }
uint32_t gte_read_control(const GuestContext* ctx, uint32_t reg) { return (reg & 0xFF) < 32 ? ctx->gte_ctrl[reg & 0xFF] : 0; }

void gte_write_data(GuestContext* ctx, uint32_t reg, uint32_t value) {
  if ((reg & 0xFF) < 32) ctx->gte_data[reg & 0xFF] = value;
}

void gte_write_control(GuestContext* ctx, uint32_t reg, uint32_t value) {
  if ((reg & 0xFF) < 32) ctx->gte_ctrl[reg & 0xFF] = value;
}

void pgxp_sxy_write_hook(uint32_t, uint32_t) {}
void gte_command(GuestContext*, uint32_t) {}
