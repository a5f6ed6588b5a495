/*
 * Ties the save states to the BIOS, the game's entry address and the current disc, then stages at
 * most one load named by the environment. Configuration comes before the load request, which
 * relies on it.
 */
#include "shell/savestate_start.h"

#include <cstdlib>

#include "cdrom/controller/controller.h"
#include "core/core.h"
#include "platform/platform.h"
#include "platform/print.h"
#include "savestate/requests.h"
#include "savestate/slots.h"
#include "shell/netplay_session.h"

void shell_start_save_states(const std::filesystem::path& state_dir, uint32_t entry_pc) {
  if (entry_pc == 0) return;
  // Suffix 0 stands for a game with a single disc; with two or more, the current disc's number is
  // used.
  savestate_set_disc_suffix(cdrom_disc_count() >= 2 ? cdrom_current_disc() : 0);
  const BiosImageInfo& image = psx_bios_active().image;
  const bool builtin = image.bundled != 0;
  savestate_configure(state_dir.c_str(), psx_mem_bios_checksum(), entry_pc, builtin ? "openbios" : "scph1001",
                      builtin ? image.image_wordsum : 0);
  // Anything outside 0..kSlotCount - 1, such as the default -1, ends here without a load.
  const long long slot = platform_env_number_parse(platform_env_text("PSX_LOAD_SLOT"), -1, -1, kSlotCount);
  if (slot < 0 || slot >= kSlotCount) return;
  if (shell_netplay_active()) {
    platform_print_stdout("varnlode: PSX_LOAD_SLOT=%d ignored (use the save-state menu after netplay starts)\n",
                          int(slot));
  } else if (savestate_request_load(int(slot))) {
    platform_print_stdout("varnlode: PSX_LOAD_SLOT=%d staged\n", int(slot));
  }
}
