// "disc.cfg" and "bios.cfg" beside the program remember the player's last
// accepted choice: one line holding the path.
#pragma once

#include <filesystem>

// The remembered path joined to the program folder; empty when the file is
// missing, unreadable or its first line is empty.
std::filesystem::path shell_read_remembered_path(const char* argv0, const char* name);
// Stores path relative to the program folder when it lies inside it, with
// "/" separators. A file that cannot be written is left as it was.
void shell_remember_path(const char* argv0, const char* name, const std::filesystem::path& path);
