// Stand-in until the shell's file look-up joins the build: every path is
// taken as written.
#include "shell/shell.h"

std::filesystem::path shell_find_file_nocase(const std::filesystem::path& path) { return path; }
