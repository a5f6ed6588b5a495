// What the machine asks of translated game code: whether an address lies in
// the game module's text and has an entry there, and the run of one entry.
// recompiled/ fills the table at start-up with the linked game module's
// lookups; until then no game module exists and every answer refuses, so
// game code runs in the interpreter (recompiled.cpp).
#pragma once

#include <cstdint>

struct GameCall;

struct RecompiledHooks {
  // 1 when pc lies in the game module's text window; no entry test.
  int32_t (*rec_game_in_text)(uint32_t pc);
  // 1 when pc is a game entry whose code ranges still equal the executable image.
  int32_t (*rec_game_entry_valid)(uint32_t pc);
  // The same through the hand-off variant of the range check.
  int32_t (*rec_game_entry_valid_for_handoff)(uint32_t pc);
  // 1 when pc is a game entry or resume point; no range check.
  int32_t (*rec_game_has_entry)(uint32_t pc);
  // 1 and the call of the entry at pc when its code ranges still equal the
  // executable image, else 0 (core/exec/game_call.h runs it).
  int32_t (*rec_game_find_call)(uint32_t pc, GameCall* out);
};

extern RecompiledHooks recompiled_hooks;
