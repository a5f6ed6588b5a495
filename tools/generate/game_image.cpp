/*
 * Loads the game's executable into memory and checks it before translation. A local file named by
 * the description wins; otherwise the disc is opened, its SYSTEM.CNF is asked for the boot file's
 * name, and that file is read out. Both routes then pass the same two checks: the data must parse
 * as a PS-X EXE, and its load address must agree with the description.
 */
#include "tools/generate/game_image.h"

#include <fmt/format.h>

#include <fstream>
#include <iterator>

#include "cdrom/disc/boot_file.h"
#include "core/run/psx_exe.h"

namespace {

// Drops the top three address bits, so 0x80010000 and 0x00010000 compare as the same place in
// memory.
constexpr uint32_t kPhysical = 0x1FFFFFFF;

// Assembles a little-endian word whatever the host's byte order. There is no bounds check: the
// caller must know that at + 3 lies inside the file, and the one call comes after the header has
// parsed.
uint32_t header_word(const std::vector<uint8_t>& file, size_t at) {
  return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 | uint32_t(file[at + 3]) << 24;
}

std::optional<GameImage> read_local(const std::filesystem::path& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = fmt::format("{}: cannot read the executable", path.string());
    return std::nullopt;
  }
  GameImage image{{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}, path.string()};
  return image;
}

std::optional<GameImage> read_from_disc(const GameConfig& game, const std::filesystem::path& disc_path,
                                        std::string& error) {
  if (disc_path.empty()) {
    error = fmt::format("{}: no such executable, and no disc to take SYSTEM.CNF's boot file from",
                        game.exe_path.string());
    return std::nullopt;
  }
  DiscImage disc;
  if (!std::filesystem::is_regular_file(disc_path) || !disc.open(disc_path.c_str())) {
    error = fmt::format("{}: not a disc image (cue/bin, iso or CHD) that can be read", disc_path.string());
    return std::nullopt;
  }
  const std::string name = disc_boot_file_name(disc);
  if (name.empty()) {
    error = fmt::format("{}: SYSTEM.CNF names no boot file", disc_path.string());
    return std::nullopt;
  }
  IsoDirEntry entry;
  if (!disc.find_file(name.c_str(), &entry)) {
    error = fmt::format("{}: SYSTEM.CNF names the boot file {}, which is not on the disc", disc_path.string(), name);
    return std::nullopt;
  }
  GameImage image{std::vector<uint8_t>(entry.length), disc_path.string() + ":" + name};
  // The buffer was sized from the directory entry; this cuts it to the count read_file returned,
  // so a short read leaves no zero padding behind.
  image.file.resize(disc.read_file(name.c_str(), image.file.data(), image.file.size()));
  return image;
}

}  // namespace

std::optional<GameImage> generate_read_game_image(const GameConfig& game, const std::filesystem::path& disc,
                                                  std::string& error) {
  // With an error code a path that cannot be examined counts as no file and leads to the disc,
  // where the other overload would throw.
  std::error_code ignored;
  std::optional<GameImage> image;
  if (std::filesystem::is_regular_file(game.exe_path, ignored)) {
    image = read_local(game.exe_path, error);
  } else {
    // The caller's disc comes first, then the description's first one. With neither, the empty
    // path makes read_from_disc report that there is no disc.
    image = read_from_disc(game, !disc.empty() ? disc : game.disc_paths.empty() ? "" : game.disc_paths.front(), error);
  }
  if (!image) return std::nullopt;
  std::string why;
  if (!psx_exe_parse(image->file, why).ok) {
    error = fmt::format("{}: not a PS-X EXE ({})", image->origin, why);
    return std::nullopt;
  }
  // The description's addresses came from this header unless it gave its
  // own: an executable that loads elsewhere is another program.
  const uint32_t load = header_word(image->file, 0x18);
  if ((load & kPhysical) != (game.load_address & kPhysical)) {
    error = fmt::format("{}: loads at 0x{:08X}, but {} says load_address 0x{:08X}", image->origin, load,
                        game.game_toml_path.string(), game.load_address);
    return std::nullopt;
  }
  return image;
}
