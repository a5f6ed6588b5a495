// Where the capture file lives: the environment, else the environment files
// beside the project and above the program, else the program folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The capture file for the game; `game_name` names the per-game folder under a capture root.
std::filesystem::path overlay_capture_location(const std::filesystem::path& program_dir,
                                               const std::filesystem::path& project_dir, const std::string& game_name);
// The two capture keys of an environment file's text ("KEY=value" lines,
// '#' comments, one pair of matching quotes dropped); true when either key
// appeared. Later lines replace earlier ones.
bool overlay_env_file_parse(std::string_view text, std::string& captures, std::string& root);
// `path` when absolute, else `base` joined with it.
std::filesystem::path overlay_resolve_path(const std::filesystem::path& base, const std::string& path);
