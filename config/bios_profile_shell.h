// The program shell's file look-up that the BIOS profile reader relies on.
// The shell owns it; config/bios_profile_shell_standin.cpp answers for it
// until the shell's own one joins the build.
#pragma once

#include <filesystem>

// The path as it is when it names an existing file; otherwise a ".bin" or
// ".rom" file beside it (or in its "bios" subfolder) whose name matches
// without regard to case; the path unchanged when nothing matches.
std::filesystem::path shell_find_file_nocase(const std::filesystem::path& path);
