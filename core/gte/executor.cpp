// Command dispatch over a working set, the executor on the register arrays
// and on the guest context (pre-command hook, crash path, timing), and the
// single-command entries.
#include <cstdio>
#include <cstring>

#include "core/gte/gte_internal.h"
#include "core/gte/gte_math.h"
#include "core/hooks/widescreen.h"
#include "core/run/guest_context.h"
#include "core/run/run.h"
#include "core/timing/timing.h"

namespace VarnlodeV4 {

// Runs GTE commands in layers. gte_run_command dispatches on the low six bits over an unpacked
// working set, execute_registers surrounds it with unpacking, records and packing, and gte_execute
// adds the hook, the crash on an unknown number and the timing. A projection with no hook, no
// adjustment and nothing tracking it bypasses the working set and runs directly on the register
// arrays. The gte_cmd_ entries use only the dispatcher, on a working set supplied by the caller.
bool gte_run_command(GteWorkRegs& w, uint32_t command, uint32_t caller, bool suspended) {
  // The check helpers only OR bits into FLAG, so without this clear the errors of the previous
  // command would carry over.
  w.flag = 0;
  switch (command & 0x3F) {
    case kGteRtps:
      gte_project_single(w, command, caller, suspended);
      break;
    case kGteNclip:
      gte_exec_nclip(w);
      break;
    case kGteOp:
      gte_exec_op(w, command);
      break;
    case kGteDpcs:
      gte_exec_dpcs(w, w.rgbc, command);
      break;
    case kGteIntpl:
      gte_exec_intpl(w, command);
      break;
    case kGteMvmva:
      gte_exec_mvmva(w, command);
      break;
    case kGteNcds:
      gte_step_ncds(w, w.v[0], command);
      break;
    case kGteCdp:
      gte_exec_cdp(w, command);
      break;
    case kGteNcdt:
      // FLAG is not cleared between the passes, so it gathers the errors of all three vectors.
      for (const GteVector& v : w.v) gte_step_ncds(w, v, command);
      break;
    case kGteNccs:
      gte_step_ncc(&w, &w.v[0], command);
      break;
    case kGteCc:
      gte_exec_cc(w, command);
      break;
    case kGteNcs:
      gte_step_ncs(w, w.v[0], command);
      break;
    case kGteNct:
      for (const GteVector& v : w.v) gte_step_ncs(w, v, command);
      break;
    case kGteSqr:
      gte_exec_sqr(w, command);
      break;
    case kGteDcpl:
      gte_exec_dcpl(w, command);
      break;
    case kGteDpct:
      // Each pass reads RGB0, which the previous push moved along the FIFO.
      for (int k = 0; k < 3; ++k) gte_exec_dpcs(w, w.rgb[0], command);
      break;
    case kGteAvsz3:
      // SZ0, the oldest depth, is left out of the three-point average. The sum reaches at most 3 x
      // 65535 = 196605, far inside 32 bits.
      gte_exec_avsz(w, w.zsf3, uint32_t{w.sz[1]} + w.sz[2] + w.sz[3]);
      break;
    case kGteAvsz4:
      gte_exec_avsz(w, w.zsf4, uint32_t{w.sz[0]} + w.sz[1] + w.sz[2] + w.sz[3]);
      break;
    case kGteRtpt:
      gte_project_triple(w, command, caller, suspended);
      break;
    case kGteGpf:
      gte_exec_gpf(w, command);
      break;
    case kGteGpl:
      gte_exec_gpl(w, command);
      break;
    case kGteNcct:
      for (const GteVector& v : w.v) gte_step_ncc(&w, &v, command);
      break;
    default:
      // The working set's FLAG is already 0 here, so a caller must drop the set instead of packing
      // it.
      return false;
  }
  // Has to follow the body, because the summary depends on the bits it raised. IR1 saturation sets
  // bit 24, which is in the mask, and gives 0x81000000; IR3 saturation alone sets bit 22, which is
  // not, and stays 0x00400000.
  gte_finish_flag(w);
  return true;
}

}  // namespace VarnlodeV4

using namespace VarnlodeV4;

namespace {

GteCommandHook command_hook = nullptr;

// Rotation matrix and translation: what a hook may change for one projection.
constexpr int kHookSavedControlWords = 8;

[[noreturn]] void unknown_command(const GuestContext* ctx, uint32_t command) {
  char text[96];
  // The mask keeps 25 bits, which fit the seven hex digits, so the text has 57 characters and
  // stays inside the buffer.
  std::snprintf(text, sizeof text, "GTE: unknown command 0x%07X (funct 0x%02X) ra=0x%08X", command & 0x1FFFFFF,
                command & 0x3F, ctx->gpr[31]);
  psx_fatal_crash(text);
}

// Nothing to count, scale or record: the hardware's projection alone.
[[gnu::always_inline]] inline void project_plain(uint32_t* data, uint32_t* ctrl, uint32_t command) {
  // Both callers have already checked for RTPS or RTPT, so anything other than RTPS means three
  // points.
  if (!gte_precision_suspended()) widescreen_hooks.gpu_ws_count_gte_projections((command & 0x3F) == kGteRtps ? 1 : 3);
  gte_project_registers(data, ctrl, command);
  pgxp_gte_command(command & 0x3F);
}

[[gnu::always_inline]] inline int execute_registers(uint32_t* data, uint32_t* ctrl, uint32_t command,
                                                     uint32_t caller) {
  const uint32_t funct = command & 0x3F;
  const bool projects = funct == kGteRtps || funct == kGteRtpt;
  const bool suspended = gte_precision_suspended();
  // Quiet is wider than suspended: it also holds when CPU tracking, geometry correction and the
  // vertex grid are all off. Projections are still counted in that case, which is why both states
  // are kept.
  const bool quiet = gte_precision_quiet();
  if (projects && quiet && gte_projection_identity) {
    project_plain(data, ctrl, command);
    return 1;
  }
  const GteFootprint footprint = gte_footprint(funct);
  GteWorkRegs w;
  // The set starts uninitialised and is filled for this footprint only. A body that reads a field
  // outside it would see garbage, so a command that needs more registers needs its footprint
  // widened too.
  gte_unpack_for(footprint, &w, data, ctrl);
  if (projects && !suspended) widescreen_hooks.gpu_ws_count_gte_projections(funct == kGteRtps ? 1 : 3);
  // An unknown number leaves before the packing, so both register arrays keep their words.
  if (!gte_run_command(w, command, caller, quiet)) return 0;
  pgxp_gte_command(funct);
  if (projects && !suspended && gte_vertex_records_enabled()) {
    // The FIFO holds the projected points; the newest is SXY2.
    const int count = funct == kGteRtps ? 1 : 3;
    for (int k = 0; k < count; ++k) {
      // RTPS has one new point, at index 3 - 1 + 0 = 2; RTPT has three, at indices 0, 1 and 2,
      // matching V0, V1 and V2.
      const GteScreenPoint& p = w.sxy[3 - count + k];
      // The casts through uint16_t stop a negative X from spreading its sign into the Y half: X =
      // -1, Y = 2 packs to 0x0002FFFF.
      const uint32_t packed = static_cast<uint16_t>(p.x) | static_cast<uint32_t>(static_cast<uint16_t>(p.y)) << 16;
      gte_vertex_record_add(packed, caller, w.v[funct == kGteRtps ? 0 : k], w);
    }
  }
  gte_pack_for(footprint, &w, data);
  // FLAG belongs to no footprint and gte_pack_for gets no control array, so it is stored
  // separately.
  ctrl[kGteCtrlFlag] = w.flag;
  return 1;
}

}  // namespace

// The callable form for code that holds only the arrays: no hook, no crash and no timing, so the
// caller must check the result.
int VarnlodeV4::gte_execute_registers(uint32_t* data, uint32_t* ctrl, uint32_t command, uint32_t caller) {
  return execute_registers(data, ctrl, command, caller);
}

// Null removes the hook and lets projections take the plain path again.
void gte_set_command_hook(GteCommandHook hook) { command_hook = hook; }

namespace {

void finish_timed(GuestContext* ctx, uint32_t command, int timed) {
  if (timed) psx_cpu_gte_begin(ctx, static_cast<uint32_t>(psx_cpu_gte_latency(command)));
}

// The plain projection without a hook: a path of its own, so that the
// frame of the general one is not set up for it.
[[gnu::noinline]] uint32_t execute_plain_projection(GuestContext* ctx, uint32_t command, int timed) {
  project_plain(ctx->gte_data, ctx->gte_ctrl, command);
  finish_timed(ctx, command, timed);
  return ctx->gte_ctrl[kGteCtrlFlag];
}

[[gnu::noinline]] uint32_t execute_general(GuestContext* ctx, uint32_t command, int timed) {
  const uint32_t funct = command & 0x3F;
  uint32_t saved[kHookSavedControlWords];
  bool restore = false;
  if (command_hook && (funct == kGteRtps || funct == kGteRtpt)) {
    // The hook writes to the live control words, so this copy is the only way back to the guest's
    // own matrix and translation.
    std::memcpy(saved, ctx->gte_ctrl, sizeof saved);
    restore = command_hook(ctx, command) != 0;
  }
  // The guest's return address serves as the caller identity in the vertex records and in the
  // crash text.
  if (!execute_registers(ctx->gte_data, ctx->gte_ctrl, command, ctx->gpr[31])) unknown_command(ctx, command);
  // Runs after the command, which needs the hook's values, and stops short of word 31, where the
  // new FLAG lies. Without it a temporary change would leak into later commands.
  if (restore) std::memcpy(ctx->gte_ctrl, saved, sizeof saved);
  finish_timed(ctx, command, timed);
  return ctx->gte_ctrl[kGteCtrlFlag];
}

}  // namespace

uint32_t gte_execute(GuestContext* ctx, uint32_t command, int timed) {
  const uint32_t funct = command & 0x3F;
  // A hook rules out the plain path because that path never calls it. execute_registers repeats
  // the other tests, so a hooked projection can still run plainly once its hook has been called.
  if ((funct == kGteRtps || funct == kGteRtpt) && !command_hook && gte_projection_identity &&
      gte_precision_quiet()) {
    return execute_plain_projection(ctx, command, timed);
  }
  return execute_general(ctx, command, timed);
}

void gte_command(GuestContext* ctx, uint32_t command) { gte_execute(ctx, command, 1); }

uint32_t gte_command_untimed(GuestContext* ctx, uint32_t command) { return gte_execute(ctx, command, 0); }

namespace {

uint32_t run_single(GteWorkRegs* w, uint32_t command) {
  // No guest call site exists here, so the caller is 0 and tracking counts as suspended. The
  // result can be ignored because each entry below forces a known command number.
  gte_run_command(*w, command, 0, true);
  return w->flag;
}

uint32_t empty_text(char* buffer, uint32_t size) {
  // A null buffer or a size of 0 is left untouched; otherwise the caller gets a terminated empty
  // string.
  if (buffer && size) buffer[0] = '\0';
  return 0;
}

}  // namespace

// Replaces the low six bits and keeps the option bits, so the caller's command number does not
// matter: 0x00080406 becomes 0x00080401, still with the shift of 12 and lm set.
uint32_t gte_cmd_rtps(GteWorkRegs* w, uint32_t command) { return run_single(w, (command & ~0x3Fu) | kGteRtps); }
uint32_t gte_cmd_rtpt(GteWorkRegs* w, uint32_t command) { return run_single(w, (command & ~0x3Fu) | kGteRtpt); }
uint32_t gte_cmd_op(GteWorkRegs* w, uint32_t command) { return run_single(w, (command & ~0x3Fu) | kGteOp); }
uint32_t gte_cmd_sqr(GteWorkRegs* w, uint32_t command) { return run_single(w, (command & ~0x3Fu) | kGteSqr); }
uint32_t gte_cmd_avsz3(GteWorkRegs* w, uint32_t command) { return run_single(w, (command & ~0x3Fu) | kGteAvsz3); }
uint32_t gte_cmd_avsz4(GteWorkRegs* w, uint32_t command) { return run_single(w, (command & ~0x3Fu) | kGteAvsz4); }
uint32_t gte_cmd_ncs(GteWorkRegs* w, uint32_t command) { return run_single(w, (command & ~0x3Fu) | kGteNcs); }
uint32_t gte_cmd_nct(GteWorkRegs* w, uint32_t command) { return run_single(w, (command & ~0x3Fu) | kGteNct); }
uint32_t gte_cmd_nccs(GteWorkRegs* w, uint32_t command) { return run_single(w, (command & ~0x3Fu) | kGteNccs); }
uint32_t gte_cmd_ncds(GteWorkRegs* w, uint32_t command) { return run_single(w, (command & ~0x3Fu) | kGteNcds); }
uint32_t gte_cmd_ncdt(GteWorkRegs* w, uint32_t command) { return run_single(w, (command & ~0x3Fu) | kGteNcdt); }
uint32_t gte_cmd_cc(GteWorkRegs* w, uint32_t command) { return run_single(w, (command & ~0x3Fu) | kGteCc); }

// These zero counts agree with the empty texts below, so a client sees consistently empty
// diagnostics.
uint32_t gte_command_count() { return 0; }
uint32_t gte_ring_size() { return 0; }
uint32_t gte_latch_count() { return 0; }
uint32_t gte_intpl_count() { return 0; }
uint32_t gte_ring_dump_text(char* buffer, uint32_t size) { return empty_text(buffer, size); }
uint32_t gte_latch_dump_text(char* buffer, uint32_t size) { return empty_text(buffer, size); }
uint32_t gte_intpl_dump_text(char* buffer, uint32_t size) { return empty_text(buffer, size); }
uint32_t gte_frame_stats_text(char* buffer, uint32_t size) { return empty_text(buffer, size); }
