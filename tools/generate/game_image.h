// The executable a game description names, or the boot file its disc's
// SYSTEM.CNF names, checked against what the description says of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/game_config.h"

struct GameImage {
  std::vector<uint8_t> file;  // the whole PS-X EXE
  std::string origin;         // the file, or "DISC:NAME" for a boot file
};

// The image, or nullopt with the one-line reason in `error`. `disc` (may be
// empty) overrides the description's first disc.
std::optional<GameImage> generate_read_game_image(const GameConfig& game, const std::filesystem::path& disc,
                                                  std::string& error);
