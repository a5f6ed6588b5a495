// Writes the seeds of the input fuzz entry into the folder named on the
// command line: the default input.ini and files with device sections,
// switches and source lists of every kind.
#include <filesystem>
#include <fstream>
#include <string>

#include "input/mapping.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const fs::path folder = fs::path(argv[1]) / "input_mapping";
  fs::create_directories(folder);
  const std::string seeds[] = {
      input_mapping_default_text(),
      "[controller]\nenabled = off\ndeadzone = 99999\n[mapping.03000000de280000ff11000001000000]\ncross = b, "
      "lefttrigger-\n",
      "[MAPPING]\nls_up = lefty\nls_down = lefty+, dpdown ; note\ncircle = none\nsquare = misc1, rsleft\n",
      "[mapping.]\ncross = a\n[mapping.x]\r\nup = dpup\r\n# comment\n[other]\nl2 = lt\n",
  };
  int index = 0;
  for (const std::string& seed : seeds) {
    std::ofstream out(folder / ("seed_" + std::to_string(index++) + ".ini"), std::ios::binary);
    out << seed;
  }
  return 0;
}
