// disc_builder: writes a disc image holding an ISO 9660 volume.
//
//   disc_builder [--label LABEL] [--folder DIR] OUTPUT [[--xa] DISC_PATH=HOST_FILE]...
//
// OUTPUT's extension picks the image: .iso (2048-byte sectors), .bin (raw
// 2352-byte Mode 2 Form 1 sectors), .cue (the sheet and a .bin of the same
// name beside it) or .chd. --folder adds every file of DIR and of the folders
// directly in it; DISC_PATH=HOST_FILE adds one file under a disc path such as
// SYSTEM.CNF or DATA/LEVEL1.BIN. --xa before a file makes it an XA audio
// stream: Form 2 sectors of 2324 bytes of the host file each, marked as
// real-time audio of file 1, channel 0, mono 37800 Hz, 4 bits a sample.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/disc_builder/disc_layout.h"

namespace fs = std::filesystem;
using namespace disc_builder;

namespace {

bool read_host_file(const fs::path& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

constexpr Subheader kXaAudio{1, 0, kSubmodeForm2 | kSubmodeRealtime | kSubmodeAudio, 0};

bool add_file(IsoVolume* volume, const std::string& disc_path, const fs::path& host, bool xa = false) {
  IsoFile file;
  file.disc_path = disc_path;
  file.form2 = xa;
  if (xa) file.form2_sub = kXaAudio;
  if (!read_host_file(host, &file.bytes)) {
    std::fprintf(stderr, "disc_builder: cannot read %s\n", host.string().c_str());
    return false;
  }
  volume->files.push_back(std::move(file));
  return true;
}

bool add_folder(IsoVolume* volume, const fs::path& folder) {
  std::error_code code;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder, code)) {
    if (!entry.is_regular_file()) continue;
    const std::string disc_path = fs::relative(entry.path(), folder).generic_string();
    if (!add_file(volume, disc_path, entry.path())) return false;
  }
  if (code) std::fprintf(stderr, "disc_builder: cannot list %s\n", folder.string().c_str());
  return !code;
}

int usage() {
  std::fprintf(stderr, "usage: disc_builder [--label LABEL] [--folder DIR] OUTPUT.{iso,bin,cue,chd} [[--xa] DISC_PATH=HOST_FILE]...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  IsoVolume volume;
  fs::path output;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--label" || arg == "--folder") && i + 1 < argc) {
      if (arg == "--label") volume.label = argv[++i];
      else if (!add_folder(&volume, argv[++i])) return 1;
    } else if (output.empty()) {
      output = arg;
    } else {
      const bool xa = arg == "--xa";
      const std::string pair = xa && i + 1 < argc ? argv[++i] : arg;
      const size_t equals = pair.find('=');
      if (equals == std::string::npos || equals == 0) return usage();
      if (!add_file(&volume, pair.substr(0, equals), pair.substr(equals + 1), xa)) return 1;
    }
  }
  if (output.empty()) return usage();

  std::vector<DataSector> sectors;
  std::string error;
  if (!build_iso(volume, &sectors, &error)) {
    std::fprintf(stderr, "disc_builder: %s\n", error.c_str());
    return 1;
  }
  Disc disc;
  disc.add_data_track(sectors);
  const std::string extension = output.extension().string();
  bool written = false;
  if (extension == ".iso") written = write_iso(output, sectors);
  else if (extension == ".bin") written = write_bin(output, disc);
  else if (extension == ".cue") written = write_cue_bin(output, disc, CueFiles::one_file);
  else if (extension == ".chd") written = write_chd(output, disc);
  else return usage();
  if (!written) {
    std::fprintf(stderr, "disc_builder: cannot write %s\n", output.string().c_str());
    return 1;
  }
  return 0;
}
