// Seeds for the disc fuzz entries, written from images the disc builder
// makes: cue sheets of every layout the reader handles, an ISO volume, a raw
// image and CHDs.
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "tests/cdrom/disc_samples.h"

namespace fs = std::filesystem;
using namespace disc_builder;

namespace {

// Creates the parent folders first, so each corpus folder comes into being with its first seed.
void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Takes the corpus root as its one argument. It returns 2 when called with a different number of
// arguments and 1 when the ISO volume can't be built.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const fs::path root = argv[1];
  // The third sheet holds words that merely contain or follow FILE, in REM FILE and CDTEXTFILE,
  // and commands in lower case with an unquoted name. The second has a POSTGAP and an INDEX 00,
  // and the last names a WAVE file.
  const char* sheets[] = {
      "FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n",
      "FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n    POSTGAP 00:00:02\n"
      "  TRACK 02 AUDIO\n    INDEX 00 00:00:02\n    INDEX 01 00:00:03\n",
      "REM FILE comment\nCDTEXTFILE \"x.cdt\"\nfile a.bin binary\n track 01 mode2/2352\n  index 01 00:00:00\n"
      "FILE \"b.bin\" BINARY\n TRACK 02 MODE1/2048\n  PREGAP 00:02:00\n  INDEX 01 00:00:00\n",
      "FILE \"a.bin\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n",
  };
  int n = 0;
  // The counter numbers the sheets in order, giving seed0 to seed3.
  for (const char* sheet : sheets) write(root / "cdrom_cue" / ("seed" + std::to_string(n++)), sheet);

  const fs::path work = fs::temp_directory_path() / ("varnlode_disc_seeds_" + std::to_string(::getpid()));
  fs::create_directories(work);
  IsoVolume volume = disc_test::standard_volume();
  std::vector<DataSector> sectors;
  std::string error;
  if (!build_iso(volume, &sectors, &error)) return 1;
  write_iso(work / "v.iso", sectors);
  write(root / "cdrom_iso" / "seed0", slurp(work / "v.iso"));
  Disc disc;
  disc.add_data_track(sectors);
  // 588 stereo sample pairs fill one audio sector, so 588 * 2 * 2 samples make two sectors.
  disc.add_audio_track(2, disc_test::tone(588 * 2 * 2, 3));
  write_bin(work / "v.bin", disc);
  write(root / "cdrom_image" / "seed0", slurp(work / "v.bin"));
  // The same corpus gets a raw 2352-byte image and a plain 2048-byte one, so both sector layouts
  // start out covered.
  write(root / "cdrom_image" / "seed1", slurp(work / "v.iso"));
  ChdOptions options;
  write_chd(work / "v.chd", disc, options);
  write(root / "cdrom_chd" / "seed0", slurp(work / "v.chd"));
  // The second CHD reuses the options with two changes, the older track metadata and two frames
  // per hunk, to reach other paths than seed0.
  options.cht2 = false;
  options.frames_per_hunk = 2;
  write_chd(work / "old.chd", disc, options);
  write(root / "cdrom_chd" / "seed1", slurp(work / "old.chd"));
  write(root / "cdrom_identity" / "seed0", slurp(work / "v.iso"));
  // These two seeds are bare boot text instead of an image, with different separators, prefix case
  // and line ends.
  write(root / "cdrom_identity" / "seed1", "BOOT = cdrom:\\SLES_123.45;1\r\nTCB = 4\r\n");
  write(root / "cdrom_identity" / "seed2", "BOOT=CDROM:/DIR/SCPS-100.01\tEVENT = 10");
  write(root / "cdrom_mount_choice" / "seed0", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  write(root / "cdrom_mount_choice" / "seed1",
        "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
        "FILE \"game (Track 2).bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n");
  write(root / "cdrom_mount_choice" / "seed2", "FILE \"other.bin\" BINARY\n  TRACK 01 MODE1/2048\n");
  // Comes last because the seeds are copied out of this folder by slurp().
  fs::remove_all(work);
  return 0;
}
