// Writes the seeds of the generate command's fuzz entry into the folder named
// on the command line.
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::filesystem::path folder = std::filesystem::path(argv[1]) / "generate_seeds";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "seed_0.txt", std::ios::binary) << "# the entry point\n80010000\n0x80010100  # main\r\n\n";
  std::ofstream(folder / "seed_1.txt", std::ios::binary) << "0X8001FFFC\n80010002\n";
  std::ofstream(folder / "seed_2.txt", std::ios::binary) << "8001zz00\n123456789\n";
  return 0;
}
