// No translated BIOS module is built in yet, and the game module is empty:
// the bundled list holds nothing and every game lookup refuses, so game code
// runs in the interpreter.
#include "recompiled/recompiled.h"

const BiosBackend* const rec_bios_bundled_backends[1] = {nullptr};
const uint32_t rec_bios_bundled_backend_count = 0;
RecBiosDispatchCounters rec_bios_dispatch_counters = {};
RecBiosCallHook rec_bios_call_hook = nullptr;

int32_t rec_game_in_text(uint32_t pc) { return (pc & 0x1FFFFFF8) - kGameTextBase < kGameTextBytes; }
int32_t rec_game_entry_valid(uint32_t) { return 0; }
int32_t rec_game_entry_valid_for_handoff(uint32_t) { return 0; }
int32_t rec_game_has_entry(uint32_t) { return 0; }
int32_t rec_game_call(GuestContext*, uint32_t) { return 0; }
