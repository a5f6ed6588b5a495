/*
 * Clears a guest context, then sets the fields whose start-up value is not zero.
 */
#include "core/run/guest_context.h"

#include <cstring>

#include "core/mem/mem.h"

void psx_guest_context_init(GuestContext* ctx) {
  std::memset(ctx, 0, sizeof(*ctx));
  // Zero would name register 0 as pending; 32 means none.
  ctx->load_pending_target = kLoadNoTarget;
  ctx->read32 = psx_mem_read32;
  ctx->write32 = psx_mem_write32;
  ctx->read16 = psx_mem_read16;
  ctx->write16 = psx_mem_write16;
  ctx->read8 = psx_mem_read8;
  ctx->write8 = psx_mem_write8;
  ctx->pc = kBiosResetVector;
  ctx->cop0[kCop0Sr] = kSrBev;
}
