// Where the capture file lives: the environment, else the environment files
// beside the project and above the program, else the program folder.
#pragma once

#include <filesystem>
#include <string>

// The capture file for the game; `game_name` names the per-game folder under a capture root.
std::filesystem::path overlay_capture_location(const std::filesystem::path& program_dir,
                                               const std::filesystem::path& project_dir, const std::string& game_name);
// `path` when absolute, else `base` joined with it.
std::filesystem::path overlay_resolve_path(const std::filesystem::path& base, const std::string& path);
