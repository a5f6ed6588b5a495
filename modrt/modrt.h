// Mod runtime and game patches: what other subsystems may use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// What lower layers ask of the runtime (the dispatch hooks, the call context,
// the GPU's and the SPU's calls, the disc changes, the appliers' host
// services) is the table there, which the runtime fills.
#include "core/hooks/mods.h"

// ---- Start-up ----

// Reads the mods folder for the game; false with error set when the runtime
// cannot start (the game then runs without mods).
bool mod_startup(const std::filesystem::path& mods_folder, const std::string& game_id, uint32_t entry_pc,
                 const std::filesystem::path& exe_path, std::string& error);
// Applies the selected mods to the chosen disc; false with error set when
// the selection cannot be launched.
bool mod_session_start(const std::filesystem::path& disc, std::string& error, int offline);
// Runs the mods' boot callbacks, inside the shell's mod policy window.
void mod_boot_activate();
// In-game text translation: the game folder's tables and the language shown.
void xlate_init(const std::filesystem::path& game_folder, const std::string& language);
void xlate_set_language(const std::string& language);
