// Writes the seeds of the shell's fuzz entries into the folder named on the
// command line.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/disc_builder/disc_layout.h"

namespace fs = std::filesystem;

namespace {

fs::path folder_of(const fs::path& root, const char* name) {
  const fs::path folder = root / name;
  fs::create_directories(folder);
  return folder;
}

// An ISO whose SYSTEM.CNF names MAIN.EXE, of the given size.
bool write_boot_disc(const fs::path& path, const std::string& cnf, size_t exe_bytes) {
  disc_builder::IsoVolume volume;
  volume.files.push_back({"SYSTEM.CNF", std::vector<uint8_t>(cnf.begin(), cnf.end())});
  volume.files.push_back({"MAIN.EXE", std::vector<uint8_t>(exe_bytes, 0x5A)});
  std::vector<disc_builder::DataSector> sectors;
  std::string error;
  return disc_builder::build_iso(volume, &sectors, &error) && disc_builder::write_iso(path, sectors);
}

// The same disc with a damaged directory: MAIN.EXE's length 0xFFFFF000.
bool damage_boot_length(const fs::path& iso) {
  std::ifstream in(iso, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const size_t name = bytes.find("MAIN.EXE;1");
  if (name == std::string::npos || name < 33) return false;
  const size_t record = name - 33;
  const uint32_t length = 0xFFFFF000u;
  for (int i = 0; i < 4; ++i) {
    bytes[record + 10 + i] = char(length >> (8 * i));
    bytes[record + 17 - i] = char(length >> (8 * i));
  }
  std::ofstream(iso, std::ios::binary) << bytes;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const fs::path root = argv[1];
  const fs::path ports = folder_of(root, "shell_port_settings");
  std::ofstream(ports / "seed_0.ini", std::ios::binary)
      << "# Quillmark native port settings\nfullscreen=1\nwindow_scale=3\npad1_guid=03000000=5e04\n";
  std::ofstream(ports / "seed_1.ini", std::ios::binary) << "=no key\r\nno equals\n#comment=1\nkey=\nkey=last\r\n";

  const fs::path boot = folder_of(root, "shell_boot_file");
  if (!write_boot_disc(boot / "seed_0.iso", "BOOT = cdrom:\\MAIN.EXE;1\r\nTCB = 4\r\n", 2048 + 0x1000)) return 1;
  if (!write_boot_disc(boot / "seed_1.iso", "BOOT=CDROM:/MAIN.EXE\tEVENT = 10\r\n", 2048)) return 1;
  if (!write_boot_disc(boot / "seed_2.iso", "BOOT = cdrom:\\MAIN.EXE;1\r\n", 4096) ||
      !damage_boot_length(boot / "seed_2.iso"))
    return 1;

  const fs::path remembered = folder_of(root, "shell_remembered_path");
  std::ofstream(remembered / "disc.cfg", std::ios::binary) << "games/Disc One.cue\n";
  std::ofstream(remembered / "bios.cfg", std::ios::binary) << "/home/player/bios/SCPH1001.BIN\r\nsecond line\n";
  std::ofstream(remembered / "empty.cfg", std::ios::binary) << "\r\n";

  const fs::path bios = folder_of(root, "shell_bios_identity");
  std::ofstream(bios / "small.bin", std::ios::binary) << std::string(4096, '\x3C');
  std::ofstream(bios / "header.bin", std::ios::binary) << "Sony Computer Entertainment Inc." << std::string(64, '\0');
  return 0;
}
