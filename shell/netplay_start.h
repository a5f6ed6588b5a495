// The checks a netplay session start must pass before the session is asked
// to start.
#pragma once

#include <filesystem>

#include "shell/launch_options.h"

struct GameConfig;

// The disc and bind checks a session start needs; false after printing the
// refusal.
bool shell_netplay_admit(const NetplaySessionSettings& settings, const GameConfig* game,
                         const std::filesystem::path& disc);
