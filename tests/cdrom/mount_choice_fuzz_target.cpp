// Fuzz entry over the mount choice's cue/bin pairing: the input is a cue
// sheet lying beside the .bin a player chose. Whatever it says, the choice
// names an existing file to mount, says whether that is a cue sheet, and
// explains a fall-back.
#include "cdrom/disc/mount_choice.h"
#include "tests/cdrom/disc_fuzz_checks.h"
#include "tests/support/fuzz_entry.h"

std::string fuzz_check(std::span<const uint8_t> input) {
  static const FuzzScratch scratch;
  static const std::vector<uint8_t> bin(2352 * 20, 0);
  static const std::filesystem::path chosen = scratch.write("game.bin", bin);
  scratch.write("game (Track 2).bin", std::span<const uint8_t>(bin.data(), 2352 * 4));
  disc_fuzz_input_file(scratch, "game.cue", input);
  for (const std::filesystem::path& path : {chosen, scratch.folder() / "game.cue"}) {
    const DiscMountChoice choice = disc_resolve_mount_path(path);
    if (choice.requested_path != path) return "the choice forgot what was asked";
    if (choice.mount_path.empty()) return "nothing to mount for " + path.filename().string();
    std::error_code ec;
    if (!std::filesystem::exists(choice.mount_path, ec)) return "a mount path that does not exist";
    const bool sheet = choice.mount_path.extension() == ".cue";
    if (choice.via_cue && !sheet) return "via_cue with a mount path that is no cue sheet";
    // A sheet nothing can stand in for stays the mount path, with the reason.
    if (sheet && !choice.via_cue && choice.note.empty()) return "an unusable cue sheet without a note";
    if (choice.cue_fell_back && choice.note.empty()) return "a fall-back without a note";
    if (choice.switched_to_cue && !choice.via_cue) return "switched to a cue sheet it does not mount";
  }
  return "";
}
