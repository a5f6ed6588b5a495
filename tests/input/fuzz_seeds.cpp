// Writes the seeds of the input fuzz entries into the folder named on the
// command line.
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

fs::path folder_of(const fs::path& root, const char* name) {
  const fs::path folder = root / name;
  fs::create_directories(folder);
  return folder;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const fs::path root = argv[1];
  const fs::path keybinds = folder_of(root, "input_keybinds");
  std::ofstream(keybinds / "seed_0.ini", std::ios::binary)
      << "# keybinds\n[player1]\nup = Up\ncross = Mouse1, X\ncircle = None, S\nselect = Right Shift\n"
         "[player2]\nls_left = lmb\nrs_up = mouse x2, Keypad +\n";
  std::ofstream(keybinds / "seed_1.ini", std::ios::binary)
      << "[player6]\ncross = X\n[Player1]\r\n  square=  Z ,  \r\n[player3\nl1 = ,\n=\n[]\n";
  const fs::path keymap = folder_of(root, "input_host_keymap");
  std::ofstream(keymap / "seed_0.ini", std::ios::binary)
      << "[Video]\nFullscreen = F11\n[KeyMap]\nFullscreen = Alt+Return, Ctrl+F\nTurbo = None\n"
         "VolumeUp = Shift+Ctrl+Up, Keypad +, A, B, C\nSaveStateMenu = (unbound)\nRewind = <\n";
  std::ofstream(keymap / "seed_1.ini", std::ios::binary)
      << "  [keymap\r\n\tscanlines=ctrl+alt+shift+\r\nCaptureMark = nosuchkey, ,\n; Turbo = Tab\n";
  return 0;
}
