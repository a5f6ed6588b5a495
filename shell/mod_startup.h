// The start-up steps that bring in mods and the overlay cache: the mod
// runtime for the game, the overlay cache on a thread of its own, and the mod
// session for the chosen disc with its policy window.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct GameConfig;

// Starts the mod runtime from the "mods" folder; a refusal is printed and
// start-up goes on without mods. game may be null.
void shell_start_mod_runtime(const std::filesystem::path& program_dir, const GameConfig* game);
// Only when the game asks for its overlay cache; false (start-up fails)
// after printing why it could not be opened.
bool shell_start_overlay_cache(const std::vector<std::string>& args, const GameConfig& game);
// Applies the selected mods to the disc, then opens the mod policy window;
// false (start-up fails) after printing why the mods cannot launch.
bool shell_start_mod_session(const std::filesystem::path& disc);
