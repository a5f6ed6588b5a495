// The text image guard of the game executable: hands the executable's text
// to the memory bus so that translated game code runs only while RAM still
// holds the code it was made from.
#pragma once

#include <cstdint>
#include <filesystem>

// From the game description's exe when it is a usable file, else from the
// boot file the disc's SYSTEM.CNF names; prints which, or that neither was
// found.
void shell_arm_text_guard(const std::filesystem::path& exe, uint32_t load_address, const std::filesystem::path& disc);
