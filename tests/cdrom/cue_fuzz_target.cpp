// Fuzz entry over the cue sheet parser and the layout DiscImage builds from
// a sheet over two small track files.
#include "cdrom/disc/cue_sheet.h"
#include "tests/cdrom/disc_fuzz_checks.h"
#include "tests/support/fuzz_entry.h"
#include "tests/support/fuzz_scratch.h"

std::string fuzz_check(std::span<const uint8_t> input) {
  // Static, so the folder and its track files are made once and shared by every input of the
  // process.
  static const FuzzScratch scratch;
  static const bool track_files = [] {
    // Four raw sectors whose bytes 1 to 10 are 0xFF, as in a sector's sync pattern.
    std::vector<uint8_t> raw(2352 * 4, 0);
    for (size_t sector = 0; sector < 4; ++sector)
      for (int i = 1; i <= 10; ++i) raw[sector * 2352 + size_t(i)] = 0xFF;
    scratch.write("a.bin", raw);
    scratch.write("B.BIN", std::vector<uint8_t>(2048 * 3, 7));
    return true;
  }();
  (void)track_files;
  const std::filesystem::path cue = disc_fuzz_input_file(scratch, "disc.cue", input);
  const CueSheet sheet = disc_parse_cue(cue);
  if (!sheet.opened) return "a readable sheet was not opened";
  for (const CueTrack& t : sheet.tracks)
    if (t.file_index >= sheet.files.size()) return "a track names a file the sheet does not have";
  DiscImage image;
  // The result is ignored because refusing a sheet is a valid outcome. The image is checked in
  // either case.
  image.open(cue.c_str());
  return disc_fuzz_check_open_image(image, true);
}
