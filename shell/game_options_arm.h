// Game options the game keeps in guest memory, saved beside the player's
// other state at exit and loaded at the next start.
#pragma once

#include <filesystem>
#include <string>

// Reads game_options.toml from the game description's folder and arms the
// store with its fields; a broken file is reported and ignored.
void shell_arm_game_options(const std::filesystem::path& game_toml, const std::string& game_id,
                            const std::filesystem::path& state_dir);
