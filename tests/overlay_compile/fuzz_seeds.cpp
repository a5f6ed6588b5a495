// Writes the seeds of the compile driver's capture reader into the folder
// named on the command line: capture files the reader accepts.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/overlay_compile/capture_fixture.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SEED_ROOT\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = std::filesystem::path(argv[1]) / "overlay_capture_reader";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "functions.json") << capture_json();
  std::ofstream(folder / "empty.json") << "[\n\n]\n";
  return 0;
}
