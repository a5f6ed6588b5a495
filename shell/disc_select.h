// Which disc image start-up mounts: the command line, the settings, the
// remembered "disc.cfg", or the player's choice in a dialog; each checked
// against the game the description expects.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct GameConfig;

// Expected game IDs per image file name, upper-cased; empty when the game
// description names none.
struct DiscIdTable {
  std::map<std::string, std::string> ids;
};
// Pairs the game's disc files with their serials.
DiscIdTable shell_disc_id_table(const std::vector<std::filesystem::path>& discs,
                                const std::vector<std::string>& serials);
// The ID the image must carry: its table entry (empty when not listed), or
// the game's own serial when the table is empty.
std::string shell_expected_disc_id(const DiscIdTable& table, const std::filesystem::path& image,
                                   const std::string& default_id);

// The file to mount for a chosen disc path (a cue sheet beside a chosen
// image when one exists).
std::filesystem::path shell_disc_mount_path(const std::filesystem::path& path);
// False (after "Disc Image Not Found") when the image cannot be read; a
// readable image of another game is reported as "Disc Image Warning" and
// accepted.
bool shell_validate_disc(const std::filesystem::path& path, const std::string& expected_id);

// The list entry for the disc number (1-based, limited to the list), or the
// configured path when its file name equals that entry's.
std::filesystem::path shell_disc_pick_from_list(const std::vector<std::filesystem::path>& list, int number,
                                                const std::filesystem::path& configured);
// 0-based index of the first entry whose file name equals path's,
// compared in upper case; -1 when none.
int shell_disc_index_in_list(const std::vector<std::filesystem::path>& list, const std::filesystem::path& path);

struct DiscChoiceRequest {
  const char* argv0 = "";
  std::optional<std::string> disc_arg;                 // --disc
  bool have_game = false;                              // a game description was found
  std::optional<std::filesystem::path> settings_disc;  // settings [disc] path
  std::optional<int> settings_disc_number;             // settings [disc] selected
  std::vector<std::filesystem::path> disc_list;        // the game's discs
  std::string title;                                   // game name or product title
  std::string serial;                                  // the game's own ID
  DiscIdTable id_table;
};

// The disc to mount; empty when none resulted.
std::filesystem::path shell_choose_disc(const DiscChoiceRequest& request);
