// Looking files up by name: whether one exists, and the BIOS-style lookup
// that forgives case and a model prefix.
#pragma once

#include <filesystem>

// Whether anything exists at path, without throwing.
bool shell_path_exists(const std::filesystem::path& path);
// The path as it is when it names an existing file; otherwise a ".bin" or
// ".rom" file beside it (or in its "bios" subfolder) whose name matches
// without regard to case, compared after the last "-"; the path unchanged
// when nothing matches.
std::filesystem::path shell_find_file_nocase(const std::filesystem::path& path);
