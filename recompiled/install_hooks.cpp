// What the machine asks of translated code, answered by the linked modules.
#include "core/hooks/recompiled.h"
#include "core/run/run.h"
#include "recompiled/recompiled.h"

// Replaces the machine's whole hook table in one assignment, so a hook not named here falls back
// to its default, then registers the bundled BIOS backends in list order.
void recompiled_install_hooks() {
  recompiled_hooks = RecompiledHooks{
      .rec_game_in_text = rec_game_in_text,
      .rec_game_entry_valid = rec_game_entry_valid,
      .rec_game_entry_valid_for_handoff = rec_game_entry_valid_for_handoff,
      .rec_game_has_entry = rec_game_has_entry,
      .rec_game_find_call = rec_game_find_call,
  };
  // A count of 0 registers nothing, and null slots within the count are skipped.
  for (uint32_t i = 0; i < rec_bios_bundled_backend_count; ++i) {
    if (rec_bios_bundled_backends[i]) psx_bios_backend_register(rec_bios_bundled_backends[i]);
  }
}
