// The player's settings.toml beside the program.
#pragma once

#include <filesystem>

#include "config/user_settings.h"

// Reads settings.toml; a file with a syntax error is moved aside to
// "settings.toml.bad", reported, and none of its keys are used.
UserSettings shell_load_settings_file(const std::filesystem::path& path);
