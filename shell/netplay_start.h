// Starting an online session. This build has no netplay transport: the
// admission checks run, then the start fails and the program ends.
#pragma once

#include <filesystem>

#include "shell/launch_options.h"

struct GameConfig;

// The disc and bind checks a session start needs; false after printing the
// refusal.
bool shell_netplay_admit(const NetplaySessionSettings& settings, const GameConfig* game,
                         const std::filesystem::path& disc);
// 0 when a session started; this build always answers -1.
int shell_netplay_start(const NetplaySessionSettings& settings);
void shell_netplay_report_start_failure(int code, const NetplaySessionSettings& settings);
