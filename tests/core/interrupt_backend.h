// A BIOS backend of the test's own: its run plays an interrupt handler that
// notes its EPC, bumps a counter when asked, acknowledges every line and
// returns with RFE; its run-until plays a callee that leaves a chosen pc.
#pragma once

#include "core/core.h"

struct InterruptBackend {
  uint32_t callee_leaves_pc = 0;
  uint32_t counter_address = 0;  // a RAM word the handler bumps, 0 = none
  void (*on_entry)(const GuestContext* ctx) = nullptr;
  int untils = 0;
  int handler_runs = 0;
  uint32_t handler_epc = 0;
};

inline InterruptBackend& interrupt_backend() {
  static InterruptBackend backend;
  return backend;
}

inline void interrupt_backend_run_until(GuestContext* ctx, uint32_t, uint32_t) {
  ++interrupt_backend().untils;
  ctx->gpr[2] = 7;
  ctx->pc = interrupt_backend().callee_leaves_pc;
}

inline void interrupt_backend_run(GuestContext* ctx, uint32_t) {
  InterruptBackend& b = interrupt_backend();
  ++b.handler_runs;
  b.handler_epc = ctx->cop0[kCop0Epc];
  if (b.on_entry) b.on_entry(ctx);
  if (b.counter_address) psx_mem_write32(b.counter_address, psx_mem_read32(b.counter_address) + 1);
  psx_mem_write32(kIStatAddress, 0);
  uint32_t& sr = ctx->cop0[kCop0Sr];
  sr = (sr & ~0xFu) | ((sr >> 2) & 0xF);
  psx_irq_note_rfe();
  ctx->pc = b.handler_epc;
  psx_irq_leave_if_returned(ctx);
  psx_irq_leave_handler();
}

// Activates the backend with the RAM vector pointing into it; true on success.
inline bool install_interrupt_backend() {
  static const BiosImageInfo image = {0x500, 0x4BA0, 0, 0, 0, kBiosRomBytes, 0, 0, "", "IRQBACKEND", 0, 0};
  static const BiosBackend backend = {&image, interrupt_backend_run, interrupt_backend_run_until, nullptr, 0, nullptr,
                                      0};
  interrupt_backend() = {};
  if (!psx_bios_backend_register(&backend) || !psx_bios_backend_activate(&backend)) return false;
  // Vector at 0x80000080: lui k0, 0x8001; addiu k0, k0, -0x100.
  psx_mem_write32(0x80000080, 0x8001);
  psx_mem_write32(0x80000084, (26u << 16) | 0xFF00);
  return true;
}
