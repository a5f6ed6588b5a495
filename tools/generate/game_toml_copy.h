// The game description placed beside the built programs, where start-up
// looks for it: the player's file with its paths made absolute, since
// relative ones hang from the folder the file sits in.
#pragma once

#include <filesystem>
#include <string>

#include "config/game_config.h"

// Writes `target` (replaced in one move). `disc`, when not empty, becomes the
// description's disc when it names none. False with the reason in `error`.
bool generate_write_game_toml(const GameConfig& game, const std::filesystem::path& disc,
                              const std::filesystem::path& target, std::string& error);
