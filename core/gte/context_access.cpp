// The GTE as guest code reaches it: transfers and commands on the context's
// register file, with the pre-command hook, the crash path and the timing.
#include <cstdio>
#include <cstring>

#include "core/gte/gte_internal.h"
#include "core/run/guest_context.h"
#include "core/run/run.h"
#include "core/timing/timing.h"

using namespace VarnlodeV4;

namespace {

// Passes guest register transfers straight to the helpers on the context's two register arrays,
// and funnels both command entries into gte_execute. There an installed hook may first change the
// rotation and translation for RTPS or RTPT, then the command runs on the arrays. The saved
// control words go back before the latency is handed to the CPU timing, and FLAG is the result.
GteCommandHook command_hook = nullptr;

// Rotation matrix and translation: what a hook may change for one projection.
constexpr int kHookSavedControlWords = 8;

// Must not return: gte_execute relies on it to skip the restore and the timing after a failed
// command.
[[noreturn]] void unknown_command(const GuestContext* ctx, uint32_t command) {
  char text[96];
  std::snprintf(text, sizeof text, "GTE: unknown command 0x%07X (funct 0x%02X) ra=0x%08X", command & 0x1FFFFFF,
                command & 0x3F, ctx->gpr[31]);
  psx_fatal_crash(text);
}

}  // namespace

uint32_t gte_read_data(const GuestContext* ctx, uint32_t reg) { return gte_regs_read_data(ctx->gte_data, reg); }

uint32_t gte_read_control(const GuestContext* ctx, uint32_t reg) { return gte_regs_read_control(ctx->gte_ctrl, reg); }

void gte_write_data(GuestContext* ctx, uint32_t reg, uint32_t value) {
  gte_regs_write_data(ctx->gte_data, ctx->gte_ctrl, reg, value);
}

void gte_write_control(GuestContext* ctx, uint32_t reg, uint32_t value) {
  gte_regs_write_control(ctx->gte_data, ctx->gte_ctrl, reg, value);
}

void gte_normalize_registers(GuestContext* ctx) { gte_regs_normalize(ctx->gte_data, ctx->gte_ctrl); }

void gte_after_state_load(GuestContext* ctx) {
  gte_normalize_registers(ctx);
  gte_precision_after_load();
}

void pgxp_sxy_write_hook(uint32_t address, uint32_t reg) {
  // Registers 12 to 15 qualify, so a store of SXYP is captured like one of SXY0 to SXY2.
  if (reg >= kGteDataSXY0 && reg <= kGteDataSXYP && !gte_precision_suspended()) pgxp_swc2_capture(address, reg);
}

void gte_set_command_hook(GteCommandHook hook) { command_hook = hook; }

uint32_t gte_execute(GuestContext* ctx, uint32_t command, int timed) {
  const uint32_t funct = command & 0x3F;
  uint32_t saved[kHookSavedControlWords];
  bool restore = false;
  if (command_hook && (funct == kGteRtps || funct == kGteRtpt)) {
    // Copied before the hook runs, since afterwards the original words would be gone.
    std::memcpy(saved, ctx->gte_ctrl, sizeof saved);
    restore = command_hook(ctx, command) != 0;
  }
  if (!gte_execute_registers(ctx->gte_data, ctx->gte_ctrl, command, ctx->gpr[31])) unknown_command(ctx, command);
  // Only words 0 to 7 are put back, so the FLAG just written to word 31 survives. After a zero
  // answer the hook's changes stay in force.
  if (restore) std::memcpy(ctx->gte_ctrl, saved, sizeof saved);
  if (timed) psx_cpu_gte_begin(ctx, static_cast<uint32_t>(psx_cpu_gte_latency(command)));
  return ctx->gte_ctrl[kGteCtrlFlag];
}

void gte_command(GuestContext* ctx, uint32_t command) { gte_execute(ctx, command, 1); }

uint32_t gte_command_untimed(GuestContext* ctx, uint32_t command) { return gte_execute(ctx, command, 0); }
