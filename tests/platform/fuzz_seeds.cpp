// Writes the seeds of the platform layer's fuzz entry into the folder named
// on the command line.
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::filesystem::path folder = std::filesystem::path(argv[1]) / "platform_env_value";
  std::filesystem::create_directories(folder);
  const char* seeds[] = {"1", "0", "", " 512kb", "-7", "99999999999999999999999", "1.5e3", "nan", "0x40", "yes"};
  int index = 0;
  for (const char* seed : seeds) std::ofstream(folder / ("seed_" + std::to_string(index++)), std::ios::binary) << seed;

  // A real shared library, whole and cut short.
  const std::filesystem::path elf = std::filesystem::path(argv[1]) / "platform_elf_segments";
  std::filesystem::create_directories(elf);
  std::filesystem::copy_file(PLATFORM_TEST_LIBRARY, elf / "library.so",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(PLATFORM_TEST_LIBRARY, elf / "cut.so", std::filesystem::copy_options::overwrite_existing);
  std::filesystem::resize_file(elf / "cut.so", std::filesystem::file_size(elf / "cut.so") / 2);
  return 0;
}
