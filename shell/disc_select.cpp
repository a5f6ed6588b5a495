/*
 * Chooses the disc image to mount and checks it against the game ID expected for its file name. A
 * non-empty command-line path is final, whether it passes or not; otherwise the configured disc,
 * the remembered one and a file dialog are tried in that order. Each candidate is turned into its
 * mount path before the check, because the expected ID is looked up by the mounted file's name.
 */
#include "shell/disc_select.h"

#include <algorithm>
#include <cctype>

#include "cdrom/disc/disc_identity.h"
#include "cdrom/disc/mount_choice.h"
#include "shell/paths.h"
#include "shell/player_dialogs.h"
#include "shell/remembered_path.h"

namespace {

// Only the file name counts, so the same image in another directory or in other letter case
// compares equal. The cast to unsigned char is needed because toupper is undefined for negative
// values other than EOF.
std::string upper_name(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// Testing existence first lets a missing candidate be passed over silently; shell_validate_disc
// would report an error for it.
bool accept(const std::filesystem::path& candidate, const std::string& expected_id) {
  return !candidate.empty() && shell_path_exists(candidate) && shell_validate_disc(candidate, expected_id);
}

std::filesystem::path configured_disc(const DiscChoiceRequest& request) {
  std::filesystem::path configured = request.settings_disc.value_or("");
  if (configured.is_relative()) {
    const std::filesystem::path located = shell_locate_file(configured, request.argv0);
    // A relative path that cannot be located is taken as lying beside the program.
    configured = located.empty() ? shell_beside_program(request.argv0, configured) : located;
  }
  // The disc number matters only when there is a choice, that is, with at least two discs listed.
  if (request.disc_list.size() > 1 && request.settings_disc_number) {
    const std::filesystem::path picked =
        shell_disc_pick_from_list(request.disc_list, *request.settings_disc_number, configured);
    if (!picked.empty()) configured = picked;
  }
  return configured.empty() ? configured : shell_disc_mount_path(configured);
}

std::filesystem::path ask_for_disc(const DiscChoiceRequest& request) {
  const std::string title = "Select " + request.title + " disc image (.cue / .bin / .img / .iso / .car / .chd)";
  const FileFilter filter{{"PS1 Disc Images (*.cue;*.bin;*.img;*.iso;*.car;*.chd)",
                           "*.cue;*.bin;*.img;*.iso;*.car;*.chd"},
                          {"All Files (*.*)", "*.*"}};
  std::filesystem::path chosen;
  // Asks again after an image that cannot be opened; ends with an empty path once the prompt
  // returns false.
  while (shell_prompt_open_file(title, filter, chosen, "--disc")) {
    const std::filesystem::path mount = shell_disc_mount_path(chosen);
    if (!shell_validate_disc(mount, shell_expected_disc_id(request.id_table, mount, request.serial))) continue;
    // Stores the mount path under the name shell_choose_disc reads back on a later run.
    shell_remember_path(request.argv0, "disc.cfg", mount);
    return mount;
  }
  return {};
}

}  // namespace

DiscIdTable shell_disc_id_table(const std::vector<std::filesystem::path>& discs,
                                const std::vector<std::string>& serials) {
  DiscIdTable table;
  // Pairs discs and serials by position; entries beyond the shorter list are dropped, and a
  // repeated file name keeps its last serial.
  for (std::size_t i = 0; i < std::min(discs.size(), serials.size()); ++i) table.ids[upper_name(discs[i])] = serials[i];
  return table;
}

std::string shell_expected_disc_id(const DiscIdTable& table, const std::filesystem::path& image,
                                   const std::string& default_id) {
  if (table.ids.empty()) return default_id;
  const auto found = table.ids.find(upper_name(image));
  // A name absent from a filled table gives an empty ID, which turns the serial check off instead
  // of falling back to default_id.
  return found == table.ids.end() ? std::string() : found->second;
}

std::filesystem::path shell_disc_mount_path(const std::filesystem::path& path) {
  const DiscMountChoice choice = disc_resolve_mount_path(path);
  return choice.mount_path.empty() ? path : choice.mount_path;
}

// False only when the image cannot be opened. A missing header or a different serial is reported
// as a warning and still returns true, so the caller goes on with that disc.
bool shell_validate_disc(const std::filesystem::path& path, const std::string& expected_id) {
  const DiscIdentity identity = disc_inspect(path, expected_id, 0, false, false, std::nullopt);
  const bool matches = expected_id.empty() || identity.serial_matches;
  std::string note = identity.error;
  // The inspector's own error text takes precedence; this note is made only when the header was
  // read and no error explains the mismatch.
  if (identity.image_opened && identity.iso_header_found && !matches && note.empty()) {
    std::string upper = expected_id;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    note = "The disc header is readable, but it does not contain the expected game ID " + upper +
           " in the early disc metadata.";
  }
  if (!identity.image_opened) {
    shell_report_error("Disc Image Not Found", note + "\n\nSelected path:\n" + path.string());
    return false;
  }
  if (!identity.iso_header_found || !matches)
    shell_report_error("Disc Image Warning",
                       note + "\n\nThis may be the wrong game or a corrupt image. The runtime will try to run it anyway.");
  return true;
}

std::filesystem::path shell_disc_pick_from_list(const std::vector<std::filesystem::path>& list, int number,
                                                const std::filesystem::path& configured) {
  if (list.empty()) return {};
  // Numbers start at 1 and are clamped: in a list of three, 0 gives index 0 and 5 gives index 2.
  // The clamp needs a non-empty list, hence the early return above.
  const std::size_t index = static_cast<std::size_t>(std::clamp(number, 1, static_cast<int>(list.size())) - 1);
  // Keeps the configured path, with its own directory, when it already names the picked disc.
  if (!configured.empty() && upper_name(configured) == upper_name(list[index])) return configured;
  return list[index];
}

// The first match by file name wins; -1 stands for an empty path or no match.
int shell_disc_index_in_list(const std::vector<std::filesystem::path>& list, const std::filesystem::path& path) {
  if (path.empty()) return -1;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (upper_name(list[i]) == upper_name(path)) return static_cast<int>(i);
  return -1;
}

std::filesystem::path shell_choose_disc(const DiscChoiceRequest& request) {
  const auto expected = [&](const std::filesystem::path& image) {
    return shell_expected_disc_id(request.id_table, image, request.serial);
  };
  if (request.disc_arg && !request.disc_arg->empty()) {
    const std::filesystem::path candidate = shell_disc_mount_path(*request.disc_arg);
    return shell_validate_disc(candidate, expected(candidate)) ? candidate : std::filesystem::path();
  }
  // With no argument, game or configured disc there is nothing to look for, so no dialog opens. An
  // argument that is present but empty passes this test and continues with the configured disc.
  if (!request.disc_arg && !request.have_game && !request.settings_disc) return {};
  const std::filesystem::path configured = configured_disc(request);
  if (accept(configured, expected(configured))) return configured;
  const std::filesystem::path remembered = shell_read_remembered_path(request.argv0, "disc.cfg");
  const std::filesystem::path remembered_mount = remembered.empty() ? remembered : shell_disc_mount_path(remembered);
  if (accept(remembered_mount, expected(remembered_mount))) return remembered_mount;
  return ask_for_disc(request);
}
