// The game module linked until a game is configured: no text and no entries,
// so every lookup refuses and game code runs in the interpreter.
#include "recompiled/recompiled.h"

const GameModuleTables rec_game_module = {};
