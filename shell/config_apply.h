// Configuration application: every value of the game description, the
// player's settings.toml and the environment copied into its owner, the run
// settings or a subsystem's setter. Later sources win per key.
#pragma once

#include <cstdint>

struct GameConfig;
struct UserSettings;
struct ShellRunSettings;

// The run settings' defaults without a game description.
void shell_apply_no_game(ShellRunSettings& run);
// The game description's keys, with the subsystem setters they feed.
void shell_apply_game_config(const GameConfig& game, ShellRunSettings& run);
// The game description's [widescreen] keys, each to its engine setter.
void shell_apply_game_widescreen(const GameConfig& game);
// The keys the player's settings file holds; game may be null.
void shell_apply_user_settings(const UserSettings& settings, const GameConfig* game, ShellRunSettings& run);
// Each player's device text becomes its kind and wanted gamepad.
void shell_settle_players(ShellRunSettings& run);
// Values mods own on this system are cleared, with a line each.
void shell_apply_legacy_clamps(ShellRunSettings& run);
// The environment overrides read after the clamps.
void shell_apply_environment(ShellRunSettings& run);
// After the renderer is chosen (0 software, 1 opengl, 2 vulkan): internal
// scale, texture filter and the precision-geometry decisions reach the
// renderer and the core.
void shell_apply_renderer_settings(ShellRunSettings& run, int32_t active_renderer, bool netplay_requested);
// A scale below 1 becomes 1; above the renderer's largest (32 for OpenGL,
// 4 otherwise) it is clamped with a line naming the renderer.
int32_t shell_clamp_scale(int32_t scale, int32_t renderer);
