// Writes the seeds of the shell's fuzz entries into the folder named on the
// command line.
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::filesystem::path folder = std::filesystem::path(argv[1]) / "shell_port_settings";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "seed_0.ini", std::ios::binary)
      << "# Quillmark native port settings\nfullscreen=1\nwindow_scale=3\npad1_guid=03000000=5e04\n";
  std::ofstream(folder / "seed_1.ini", std::ios::binary) << "=no key\r\nno equals\n#comment=1\nkey=\nkey=last\r\n";
  return 0;
}
