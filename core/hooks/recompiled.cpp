// No game module: no address is game text and none has an entry.
#include "core/hooks/recompiled.h"

RecompiledHooks recompiled_hooks = {
    .rec_game_in_text = [](uint32_t) -> int32_t { return 0; },
    .rec_game_entry_valid = [](uint32_t) -> int32_t { return 0; },
    .rec_game_entry_valid_for_handoff = [](uint32_t) -> int32_t { return 0; },
    .rec_game_has_entry = [](uint32_t) -> int32_t { return 0; },
    .rec_game_find_call = [](uint32_t, GameCall*) -> int32_t { return 0; },
};
