// Program shell: what other subsystems may use.
#pragma once

#include <cstdint>
#include <filesystem>

#include "shell/config_apply.h"
#include "shell/display_export.h"
#include "shell/internal_scale.h"
#include "shell/launch_timing.h"
#include "shell/mod_policies.h"
#include "shell/netplay_profile.h"
#include "shell/netplay_session.h"
#include "shell/netplay_settings.h"
#include "shell/netplay_texts.h"
#include "shell/paths.h"
#include "shell/port_settings.h"
#include "shell/run_settings.h"
#include "shell/services.h"
#include "shell/subsystem_hooks.h"

// Mod-owned policies, each checked against its limits by the shell.
// Load acceleration: multiplier 0 (not capped) to 1024, release frames 0 to 60.
int shell_mod_select_load_accel(uint32_t multiplier, uint32_t release_frames);
// Disc speed: a divisor of 1 to 1024, or divisor 0 with an instant budget of 1 to 256.
int shell_mod_select_disc_speed(uint32_t divisor, uint32_t instant_budget);
// Bezel artwork path; selects the OpenGL renderer.
int shell_mod_select_bezel(const char* path);
