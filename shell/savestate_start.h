// Start-up of save states: the slot folders under the writable-state
// directory, the disc's slot suffix and a load staged from PSX_LOAD_SLOT.
#pragma once

#include <cstdint>
#include <filesystem>

// Only with a game (entry_pc not 0): states name the game they belong to.
void shell_start_save_states(const std::filesystem::path& state_dir, uint32_t entry_pc);
