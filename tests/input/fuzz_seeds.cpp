// Writes the seeds of the input fuzz entries into the folder named on the
// command line: the default input.ini and files with device sections,
// switches and source lists of every kind; keybinds.ini and config.ini key
// maps.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "input/mapping.h"

namespace fs = std::filesystem;

namespace {

// Writes each seed to root/name/seed_N.ini, N counting from 0 in list order. Missing parent
// folders are created and an existing file of the same name is replaced, but higher-numbered files
// from a longer earlier list stay. Binary mode keeps the mixed \n and \r\n line ends exactly as
// the seeds spell them.
void write_seeds(const fs::path& root, const char* name, const std::vector<std::string>& seeds) {
  const fs::path folder = root / name;
  fs::create_directories(folder);
  int index = 0;
  for (const std::string& seed : seeds) {
    std::ofstream out(folder / ("seed_" + std::to_string(index++) + ".ini"), std::ios::binary);
    out << seed;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const fs::path root = argv[1];
  // The first seed is asked from the mapping code itself, so it follows changes to the default
  // text. The others add an out-of-range deadzone, an empty section suffix, mixed case and
  // comments.
  write_seeds(root, "input_mapping",
              {
                  input_mapping_default_text(),
                  "[controller]\nenabled = off\ndeadzone = 99999\n[mapping.03000000de280000ff11000001000000]\ncross = "
                  "b, lefttrigger-\n",
                  "[MAPPING]\nls_up = lefty\nls_down = lefty+, dpdown ; note\ncircle = none\nsquare = misc1, rsleft\n",
                  "[mapping.]\ncross = a\n[mapping.x]\r\nup = dpup\r\n# comment\n[other]\nl2 = lt\n",
              });
  // The last seed is mostly malformed: an unclosed section header, a line holding only "=", an
  // empty section name and lists with empty entries.
  write_seeds(root, "input_keybinds",
              {
                  "# keybinds\n[player1]\nup = Up\ncross = Mouse1, X\ncircle = None, S\nselect = Right Shift\n"
                  "[player2]\nls_left = lmb\nrs_up = mouse x2, Keypad +\n",
                  "[player6]\ncross = X\n[Player1]\r\n  square=  Z ,  \r\n[player3\nl1 = ,\n=\n[]\n",
              });
  // Covers modifier chords, more keys than one action usually has, a chord ending in "+" without a
  // key, and an unclosed header.
  write_seeds(root, "input_host_keymap",
              {
                  "[Video]\nFullscreen = F11\n[KeyMap]\nFullscreen = Alt+Return, Ctrl+F\nTurbo = None\n"
                  "VolumeUp = Shift+Ctrl+Up, Keypad +, A, B, C\nSaveStateMenu = (unbound)\nRewind = <\n",
                  "  [keymap\r\n\tscanlines=ctrl+alt+shift+\r\nCaptureMark = nosuchkey, ,\n; Turbo = Tab\n",
              });
  return 0;
}
