// "disc.cfg" and "bios.cfg" beside the program remember the player's last
// accepted choice: one line holding the path.
#pragma once

#include <filesystem>
#include <string_view>

// The remembered path joined to the program folder; empty when the file is
// missing, unreadable or its first line is empty.
std::filesystem::path shell_read_remembered_path(const char* argv0, const char* name);
// The path a remembered file's bytes name, joined to dir: its first line
// without the line end; empty when that line is empty.
std::filesystem::path shell_remembered_path_in(std::string_view bytes, const std::filesystem::path& dir);
// Stores path relative to the program folder when it lies inside it, with
// "/" separators. A file that cannot be written is left as it was.
void shell_remember_path(const char* argv0, const char* name, const std::filesystem::path& path);
