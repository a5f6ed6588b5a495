// The BIOS module's dispatch loop: the trampoline of the whole guest run. Each
// translated function returns with the next guest pc in the context; the loop
// runs the hooks, the vector trampolines, the dispatcher or the table for it.
#include "core/core.h"
#include "core/exec/fntrace_hook.h"
#include "core/exec/kept_calls.h"
#include "core/exec/quiet_handoff.h"
#include "core/hooks/debug.h"
#include "core/hooks/mods.h"
#include "core/relaxed.h"
#include "core/run/bios_hle_pass.h"
#include "core/timing/irq_words.h"
#include "recompiled/bios_table_gap.h"
#include "recompiled/bios_table_key.h"
#include "recompiled/recompiled.h"

int32_t rec_cps_mode = 0;

namespace {

constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;
constexpr uint32_t kSp = 29;
constexpr uint32_t kRa = 31;
constexpr uint32_t kT0 = 8;
constexpr uint32_t kScratchpadPageMask = 0xFFFFFC00;
// The A0 and B0 vectors in any segment, and C0.
constexpr uint32_t kVectorMask = 0x1FFFFFEF;
constexpr uint32_t kVectorAB = 0xA0;
constexpr uint32_t kVectorC = 0xC0;
constexpr uint32_t kJrT0 = 0x01000008;

bool in_scratchpad(uint32_t sp) { return (sp & kScratchpadPageMask) == kScratchpadBase; }
uint32_t sign_extend16(uint32_t word) { return uint32_t(int32_t(int16_t(word & 0xFFFF))); }

// Charges the trampoline's instructions as translated code would: the
// i-cache fetch, then the per-instruction step closing the listed registers.
void charge_instructions(GuestContext* ctx, uint32_t pc, const uint32_t* masks, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    psx_icache_fetch(ctx, pc | (i * 4));
    psx_load_delay_instruction_step(ctx, masks[i]);
  }
}

// The kernel's vector stubs load t0 with the table routine and jump to it;
// following them here spares a dispatcher round trip on every BIOS call.
bool run_vector_trampoline(GuestContext* ctx, uint32_t pc, uint32_t phys) {
  // Both vector forms lie at or below C0: one compare passes every other pc.
  if (phys > kVectorC || ((pc & kVectorMask) != kVectorAB && phys != kVectorC)) return false;
  uint32_t w[4];
  for (uint32_t i = 0; i < 4; ++i) w[i] = ctx->read32(phys | (i * 4));
  uint32_t target;
  if ((w[0] & 0xFFFF0000) == 0x3C080000 && (w[1] & 0xFFFF0000) == 0x25080000 && w[2] == kJrT0 && w[3] == 0) {
    target = (w[0] << 16) + sign_extend16(w[1]);
    static constexpr uint32_t kLongMasks[4] = {0x100, 0x100, 0x101, 0x001};
    charge_instructions(ctx, pc, kLongMasks, 4);
  } else if ((w[0] & 0xFFFF0000) == 0x24080000 && w[1] == kJrT0 && w[2] == 0 && w[3] == 0) {
    target = sign_extend16(w[0]);
    static constexpr uint32_t kShortMasks[3] = {0x101, 0x101, 0x001};
    charge_instructions(ctx, pc, kShortMasks, 3);
  } else {
    return false;
  }
  ctx->gpr[kT0] = target;
  ctx->pc = target;
  return true;
}

bool run_hooks(GuestContext* ctx, uint32_t pc, uint32_t phys) {
  if (mod_hooks_active && mods_hooks.mod_dispatch_replacement_hooks(ctx, pc)) return true;
  RecBiosCallHook hook = rec_bios_call_hook;
  // The HLE tiers' hook is asked only about the pcs it may take.
  if (!hook || (hook == psx_bios_call_hook && psx_bios_call_hook_passes(phys))) return false;
  if (hook(ctx, phys)) {
    ctx->pc = ctx->gpr[kRa];
    return true;
  }
  return false;
}

// Shell code the game may have replaced, and game text that must be
// interpreted, go to the dispatcher before the table is asked.
bool dispatcher_first(const BiosModuleTables& module, uint32_t pc, uint32_t phys) {
  bool in_shell = phys - module.shell_ram_lo < module.shell_ram_bytes;
  bool in_text = rec_game_in_text(pc);
  return (in_shell && psx_exec_entry_reached()) || (in_shell && in_text && psx_mem_code_intact(phys)) ||
         (in_text && psx_mem_must_interpret(phys));
}

bool is_kernel_key(const BiosModuleTables& module, uint32_t key) {
  return key >= module.kernel_ram_lo && key < module.kernel_ram_hi;
}

void run_entry(const BiosModuleTables& module, GuestContext* ctx, uint32_t pc, uint32_t key,
               const BiosTableEntry& entry, uint32_t stop_pc) {
  // A kernel function whose RAM copy no longer matches the ROM is interpreted.
  if (is_kernel_key(module, key) && !psx_mem_kernel_code_intact(key)) {
    if (!psx_exec_dispatch(ctx, pc, stop_pc)) psx_exec_no_static_code(ctx, pc, key);
    return;
  }
  last_function_key = key;
  debug_hooks.dbg_static_hit_note(key);
  uint32_t canonical = rec_bios_canonical_address(module, key);
  if (canonical != 0 && (canonical ^ pc) >= 0x20000000) {
    psx_segment_miss_log_bios(pc, canonical, ctx->gpr[kRa], ctx->gpr[kSp], uint32_t(psx_host_frame_counter), 1);
  }
  entry.host_function(ctx);
  ++rec_bios_dispatch_counters.static_hits;
}

// The dispatcher when it is to be asked first, then the table. A pc the
// table does not hold goes to the dispatcher either way, so it is asked at
// once, and asked a second time only after a refusal where the order would
// have asked it twice.
void run_dispatched(const BiosModuleTables& module, BiosTableGap& gap, GuestContext* ctx, uint32_t pc, uint32_t phys,
                    uint32_t stop_pc, uint32_t quiet_open) {
  uint32_t key = bios_table_key_of(module, pc);
  const BiosTableEntry* entry =
      bios_table_gap_holds(module, gap, key) ? nullptr : rec_bios_table_find_noting_gap(module, key, &gap);
  if (!entry) {
    // Nearly every transfer: a game function the dispatcher keeps.
    if (psx_exec_dispatch_kept(ctx, pc, quiet_open, stop_pc) || psx_exec_dispatch(ctx, pc, stop_pc)) return;
    if (dispatcher_first(module, pc, phys) && psx_exec_dispatch(ctx, pc, stop_pc)) return;
    psx_exec_no_static_code(ctx, pc, key);
    return;
  }
  if (dispatcher_first(module, pc, phys) && psx_exec_dispatch(ctx, pc, stop_pc)) return;
  run_entry(module, ctx, pc, key, *entry, stop_pc);
}

void run_transfer(const BiosModuleTables& module, BiosTableGap& gap, GuestContext* ctx, uint32_t pc,
                  uint32_t stop_pc, uint32_t quiet_open) {
  psx_fntrace_hook_inline(ctx, pc);
  ctx->pc = 0;
  uint32_t phys = pc & kPhysicalMask;
  if (!run_hooks(ctx, pc, phys) && !run_vector_trampoline(ctx, pc, phys)) {
    run_dispatched(module, gap, ctx, pc, phys, stop_pc, quiet_open);
  }
  // Only a running handler can have seen its RFE.
  if (relaxed_get(psx_irq_words.in_exception)) psx_irq_leave_if_returned(ctx);
}

// Whether the functions the plain road enters may make their calls and
// returns quietly: every game-text pc the table does not hold goes to the
// plain road first, and so does one in the shell's window once the game's
// entry was reached (the dispatcher is asked first there). Reaching the entry
// only opens more, so the loop asks again only while they are closed.
uint32_t quiet_calls_open(const BiosModuleTables& module) {
  const GameModuleTables& game = rec_game_module;
  const bool apart = module.shell_ram_lo >= game.text_base + game.text_bytes ||
                     game.text_base >= module.shell_ram_lo + module.shell_ram_bytes;
  return uint32_t(apart || psx_exec_entry_reached() != 0);
}

void finish_at_stop(GuestContext* ctx, int32_t outer, uint32_t stop_pc) {
  ctx->pc = 0;
  --psx_exec.dispatch_depth;
  if (outer != 0) return;
  psx_irq_service_at(ctx, stop_pc);
  if (ctx->pc == stop_pc) ctx->pc = 0;
}

void finish_without_stop(GuestContext* ctx, int32_t outer) {
  --psx_exec.dispatch_depth;
  if (outer == 0) psx_irq_service(ctx);
}

}  // namespace

void rec_bios_dispatch(const BiosModuleTables& module, GuestContext* ctx, uint32_t pc, uint32_t stop_pc) {
  RecBiosDispatchCounters& counters = rec_bios_dispatch_counters;
  int32_t outer = psx_exec.dispatch_depth++;
  uint32_t entry_sp = ctx->gpr[kSp];
  bool entry_sp_scratch = in_scratchpad(entry_sp);
  BiosTableGap gap;
  uint32_t quiet_open = 0;
  for (;;) {
    if (!quiet_open) quiet_open = quiet_calls_open(module);
    run_transfer(module, gap, ctx, pc, stop_pc, quiet_open);
    // The registers are read where a stop or an escape is decided, which the
    // common continuation never is.
    if (psx_exec.shadow_escape) {
      if (stop_pc != 0 && ctx->pc == stop_pc && ctx->gpr[kSp] == entry_sp) {
        psx_exec_set_shadow_escape(0);
        ++counters.bail_resolved;
        return finish_at_stop(ctx, outer, stop_pc);
      }
      if (outer != 0) {
        --psx_exec.dispatch_depth;
        return;
      }
      psx_exec_set_shadow_escape(0);
      ++counters.bail_flattened;
      pc = ctx->pc;
      continue;
    }
    uint32_t next = ctx->pc;
    if (next == 0 && stop_pc == 0) return finish_without_stop(ctx, outer);
    if (next == 0) {
      const uint32_t ra = ctx->gpr[kRa];
      if (ctx->gpr[kSp] == entry_sp && ra == stop_pc) return finish_at_stop(ctx, outer, stop_pc);
      // The function ended without a continuation in a frame other than the
      // caller's: unwind every nested loop and go on at its return address.
      ++counters.bail_first;
      psx_exec_set_shadow_escape(1);
      ctx->pc = ra;
      if (outer != 0) {
        --psx_exec.dispatch_depth;
        return;
      }
      psx_exec_set_shadow_escape(0);
      ++counters.bail_flattened;
      pc = ra;
      continue;
    }
    if (next == stop_pc) {
      const uint32_t sp = ctx->gpr[kSp];
      bool same_frame = sp == entry_sp;
      bool crossed_scratchpad = ctx->gpr[kRa] == stop_pc && in_scratchpad(sp) != entry_sp_scratch;
      if (same_frame || crossed_scratchpad) return finish_at_stop(ctx, outer, stop_pc);
    }
    pc = next;
  }
}

void rec_bios_module_call(GuestContext* ctx, uint32_t pc, uint32_t stop_pc) {
  rec_bios_dispatch(rec_bios_module_tables, ctx, pc, stop_pc);
}

void rec_bios_module_run(GuestContext* ctx, uint32_t pc) { rec_bios_module_call(ctx, pc, 0); }

void rec_bios_module_run_until(GuestContext* ctx, uint32_t pc, uint32_t stop_pc) {
  rec_bios_module_call(ctx, pc, stop_pc);
}
