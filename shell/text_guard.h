// The text image guard of the game executable: hands the executable's text
// to the memory bus so that translated game code runs only while RAM still
// holds the code it was made from.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "recompiled/recompiled.h"

// From the game description's exe when it is a usable file, else from the
// boot file the disc's SYSTEM.CNF names; prints which, or that neither was
// found. A game module translated from another image than the one found
// leaves the guard off, so that the game runs interpreted, with one line on
// standard error naming both.
void shell_arm_text_guard(const std::filesystem::path& exe, uint32_t load_address, const std::filesystem::path& disc,
                          const GameModuleTables& module = rec_game_module);

// The disc's boot file, whole: `preferred` when the disc has it, else the
// file SYSTEM.CNF names (its name in `name`). Empty when neither is there, it
// holds no text, or its directory length is more than the disc and RAM can
// hold (refused with a line).
std::vector<uint8_t> shell_read_disc_boot_file(const std::filesystem::path& disc_path, const std::string& preferred,
                                               std::string& name);
