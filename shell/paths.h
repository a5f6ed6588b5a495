// The program keeps its files beside the executable; these find that folder,
// resolve the paths players type or configure, and find files above it.
#pragma once

#include <filesystem>
#include <string>

#include "platform/file_lookup.h"

// The folder of the running executable; else that of $APPIMAGE, else that of
// argv0; "." when none is known.
std::filesystem::path shell_exe_dir(const char* argv0);
// An existing file for a configured or typed name: the name itself, the same
// name beside the program, or in the nearest folder above the program that
// holds it. Empty when none exists (an absolute name is only tried as given).
std::filesystem::path shell_locate_file(const std::filesystem::path& name, const char* argv0);
// The nearest folder, from start upwards, that holds name; empty when none.
std::filesystem::path shell_find_upward(const std::filesystem::path& start, const std::filesystem::path& name);
// path joined to the program folder (an absolute path stays as it is); the
// empty path stays empty.
std::filesystem::path shell_beside_program(const char* argv0, const std::filesystem::path& path);
// A fixed file name in the program folder.
std::filesystem::path shell_program_file(const char* argv0, const char* name);
// text without leading and trailing white space.
std::string shell_trim_copy(const std::string& text);
std::filesystem::path shell_path_from_text(const std::string& text);
// The absolute form of path; path itself when that cannot be made.
std::filesystem::path shell_absolute(const std::filesystem::path& path);
