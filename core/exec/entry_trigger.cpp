// The one-shot game-entry trigger and the entry-reached flag that tells the
// rest of the system that the game's own code has started.
#include "core/devices/device_table.h"
#include "core/exec/exec.h"
#include "core/hooks/cdrom.h"
#include "core/hooks/recompiled.h"
#include "core/hooks/savestate.h"
#include "core/mem/mem.h"

// Runs a set of start-up steps once when the game's entry is reached. Arming, firing and restoring
// the flag share one setter, which derives the waiting word from the armed address and the reached
// flag.
int32_t psx_exec_entry_trigger_waiting = 0;

namespace {
uint32_t armed_entry = 0;  // physical; 0 = not armed
int32_t entry_reached = 0;

void set_entry_state(uint32_t armed, int32_t reached) {
  armed_entry = armed;
  entry_reached = reached;
  psx_exec_entry_trigger_waiting = armed != 0 && !reached;
  psx_fntrace_set_entry_work(kFnEntryWorkTrigger, psx_exec_entry_trigger_waiting != 0);
  psx_exec_plain_road_changed();
}
}  // namespace

// Also clears the reached flag, so a trigger that has fired can fire again.
void psx_exec_arm_entry_trigger(uint32_t pc) { set_entry_state(pc & 0x1FFFFFFF, 0); }

int32_t psx_exec_entry_reached() { return entry_reached; }
void psx_exec_set_entry_reached(int32_t value) { set_entry_state(armed_entry, value != 0); }

void psx_exec_fire_entry_trigger(GuestContext* ctx) {
  if (entry_reached) return;
  // Set before the steps below, so that a nested entry test returns early instead of firing again.
  set_entry_state(armed_entry, 1);
  psx_mem_clear_text_window_dirty();
  psx_mem_clear_ram_head();
  cdrom_hooks.cdrom_apply_pending_speed_divisor();
  devices_events_changed();
  savestate_hooks.savestate_write_entry_dump(ctx);
}

void psx_exec_entry_trigger_test(GuestContext* ctx, uint32_t pc) {
  if (entry_reached || armed_entry == 0) return;
  bool at_entry = (pc & 0x1FFFFFFF) == armed_entry;
  // A valid entry in the game's text also fires the trigger while the text guard is armed, even if
  // pc differs from the armed address.
  bool guarded_game_entry = psx_mem_text_guard_armed() && recompiled_hooks.rec_game_in_text(pc) &&
                            recompiled_hooks.rec_game_entry_valid(pc);
  if (at_entry || guarded_game_entry) psx_exec_fire_entry_trigger(ctx);
}
