// Configuration: the readers of game.toml and the player's files, and the
// configuration site fingerprint. What other subsystems may use.
#pragma once

#include "config/bios_profile.h"
#include "config/config_parse.h"
#include "config/game_config.h"
#include "config/game_defaults.h"
#include "config/game_options.h"
#include "config/user_settings.h"
