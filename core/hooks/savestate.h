// What the machine asks of save states: the safe points where a state may be
// taken or restored, and the self-check's windows. Save states fill the
// table when they run; until then every answer is neutral (savestate.cpp).
#pragma once

#include <cstdint>

struct GuestContext;

struct SavestateHooks {
  // Safe points, called by the interrupt service point in this order.
  void (*savestate_service)(GuestContext* ctx, uint32_t pc);
  void (*savestate_selfcheck_poll)(GuestContext* ctx, uint32_t pc);
  bool (*savestate_selfcheck_enabled)();
  // 1 while the determinism self-check records, waits to load or replays.
  int32_t (*savestate_selfcheck_window_active)();
  // Rollback resume query of the run loop: 1 with *pc set, else 0.
  int32_t (*savestate_rollback_resume_pc)(GuestContext* ctx, uint32_t* pc);
  // Writes the latched entry-point state dump, if one is latched.
  void (*savestate_write_entry_dump)(GuestContext* ctx);
  // The save-slot file suffix "_disc%d" for discs above 0, none otherwise.
  void (*savestate_set_disc_suffix)(int32_t disc);
};

extern SavestateHooks savestate_hooks;
