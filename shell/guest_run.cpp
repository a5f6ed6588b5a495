/*
 * Runs the guest on a fresh CPU context until psx_guest_run returns. The BIOS shortcuts are
 * settled first, by weighing the caller's wishes and environment overrides against what the active
 * BIOS image offers. The memory and interrupt code then work on two registers inside the context
 * through pointers that are valid only during this call.
 */
#include "shell/guest_run.h"

#include "core/mem/mem.h"
#include "core/run/guest_context.h"
#include "core/run/run.h"
#include "core/timing/cpu_timing.h"
#include "core/timing/irq.h"
#include "platform/platform.h"
#include "platform/print.h"
#include "savestate/selfcheck.h"
#include "savestate/slots.h"

namespace {

const char* active_image_id() {
  // Null and empty ids both become a question mark, so the messages always have a string to print.
  const char* id = psx_bios_active().image.image_id;
  return id != nullptr && id[0] != '\0' ? id : "?";
}

// A variable that is set wins in both directions; the fallback counts only when there is none.
bool env_on(const char* name, bool fallback) {
  const char* value = platform_env_text(name);
  return value != nullptr ? platform_env_switch_parse(EnvSwitchStyle::default_off, value) : fallback;
}

void configure_shortcuts(const BiosShortcuts& shortcuts) {
  const BiosImageInfo& image = psx_bios_active().image;
  HleRequest request{};
  request.kernel_calls_wanted = env_on("PSX_BIOS_HLE", shortcuts.kernel_calls_wanted);
  request.keep_intro = env_on("PSX_BIOS_HLE_KEEP_INTRO", shortcuts.keep_intro);
  request.fast_boot = shortcuts.fast_boot;
  // A zero field in the image means it has no such anchor, which lets the decision report a wanted
  // shortcut as unavailable.
  request.deliver_event_ret_present = image.deliver_event_ret != 0;
  request.shell_entry_present = image.shell_entry_phys != 0;
  request.game_entry_known = shortcuts.entry_pc != 0;
  const HleDecision decision = psx_bios_hle_decide(request);
  if (decision.kernel_calls_unavailable)
    platform_print_stdout(
        "varnlode: bios_hle kernel-call tier unavailable on %s (no DeliverEvent anchor); kernel calls stay "
        "LLE\n",
        active_image_id());
  if (decision.boot_skip_unavailable)
    platform_print_stdout(
        "varnlode: BIOS boot-skip unavailable on %s (no shell entry anchor); playing the real intro\n",
        active_image_id());
  psx_bios_hle_configure(decision.kernel_calls_on, decision.boot_skip_on);
  platform_print_stdout("varnlode: bios_backend=%s  bios_boot=%s  image=%s\n", psx_bios_backend_mode_name(),
                        decision.boot_skip_on ? "HLE (shell skipped)" : "LLE (real intro)", active_image_id());
}

}  // namespace

int shell_run_guest(const BiosShortcuts& shortcuts) {
  GuestContext ctx;
  psx_guest_context_init(&ctx);
  psx_icache_reset();
  configure_shortcuts(shortcuts);
  // Status and cause are shared by address, so both must be connected before guest code runs.
  psx_mem_set_sr_pointer(&ctx.cop0[kCop0Sr]);
  psx_irq_set_cause_pointer(&ctx.cop0[kCop0Cause]);
  platform_print_stdout("varnlode runtime: executing from PC=0x%08X\n", ctx.pc);
  platform_print_stdout("varnlode: thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
                        psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
  savestate_selfcheck_init(&ctx, psx_mem_bios_checksum(), savestate_slot_config().game);
  psx_guest_run(&ctx);
  platform_print_stdout("varnlode runtime: execution completed, PC=0x%08X\n", ctx.pc);
  // ctx ends with this function; clearing the pointers keeps them from referring to a dead stack
  // frame.
  psx_mem_set_sr_pointer(nullptr);
  psx_irq_set_cause_pointer(nullptr);
  return 0;
}
