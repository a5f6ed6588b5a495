// A game description's [recompiler] table as options of our recompiler, and
// the translation of the game's executable into a module folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/game_config.h"
#include "tools/generate/game_image.h"
#include "tools/recompiler/recompiler.h"

// The recompiler's options for the game, or nullopt with the one-line reason
// in `error`: a key this recompiler cannot honour is refused by name.
std::optional<VarnlodeV4::RecompilerOptions> generate_recompiler_options(const GameConfig& game, unsigned units,
                                                                         std::string& error);

// The seeds file's entries: one hexadecimal guest address a line ("0x"
// optional, word-aligned), '#' starts a comment. False with the line named in
// `error` (which begins with `file`).
bool generate_parse_seeds(const std::string& text, const std::string& file, std::vector<uint32_t>& seeds,
                          std::string& error);

// The module name made from out_stem: an identifier.
std::string generate_module_name(const std::string& out_stem);

// Translates the image into `folder` (replaced whole, never left half
// written). False with the one-line reason in `error`. `functions` receives
// the count of translated functions.
bool generate_translate(const GameImage& image, const VarnlodeV4::RecompilerOptions& options,
                        const std::filesystem::path& folder, size_t& functions, std::string& error);
