// Writes the seeds of the configuration fuzz entries, one folder per entry,
// into the folder named on the command line.
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <utility>
#include <fstream>
#include <string>
#include <vector>

#include "config/bios_profile.h"
#include "config/config.h"
#include "config/game_options.h"
#include "config/user_settings.h"
#include "platform/print.h"
#include "tests/config/game_toml_fixture.h"

namespace {

namespace fs = std::filesystem;

// An existing file of the same name is replaced, and a folder that already exists is no error.
// Binary mode keeps the bytes as given, so the "\r\n" and "\n" line ends mixed in one options seed
// reach the disk unchanged on every platform.
void write(const fs::path& folder, const std::string& name, const std::string& text) {
  fs::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary) << text;
}

// The place in the list gives the file its name, so texts[0] becomes seed_0.toml and reordering a
// list renames its seeds. Nothing here empties the folder: after a list gets shorter, a reused
// output folder keeps the higher numbers, and check_seeds reads those too.
void write_all(const fs::path& folder, const std::vector<std::string>& texts) {
  for (size_t i = 0; i < texts.size(); ++i) write(folder, "seed_" + std::to_string(i) + ".toml", texts[i]);
}

// Each reader over each of its seeds: a refused seed would start the search
// from a refusal, leaving the sections after its fault unreached.
bool check_seeds(const fs::path& out) {
  // The names must match the folders main fills. The directory iterator throws on a missing
  // folder, and it does so outside the try below, so a misspelt name ends the run instead of
  // counting as a refused seed.
  const std::pair<const char*, std::function<void(const fs::path&)>> readers[] = {
      {"config_game_toml", [](const fs::path& file) { config_load_game_toml(file); }},
      {"config_game_options", [](const fs::path& file) { config_load_game_options_toml(file); }},
      {"config_bios_profile", [](const fs::path& file) { config_load_bios_profile(file); }},
      {"config_settings",
       [](const fs::path& file) {
         // The settings reader reports bad syntax as a flag in its result, so the flag is turned
         // into an exception to reach the same catch as a refusal by the other readers.
         if (config_load_settings_toml(file).syntax_error) throw std::runtime_error("syntax error");
       }},
  };
  // A refusal is noted and the loop goes on, so one run names all the refused seeds.
  bool all_read = true;
  for (const auto& [name, read] : readers)
    for (const fs::directory_entry& seed : fs::directory_iterator(out / name)) {
      try {
        read(seed.path());
      } catch (const std::exception& error) {
        platform_print_stderr("seed %s refused: %s\n", seed.path().c_str(), error.what());
        all_read = false;
      }
    }
  return all_read;
}

}  // namespace

// Every seed is a file its reader accepts, short enough for the length limit
// the search keeps (tools/fuzz.sh); together they use every section.
int main(int argc, char** argv) {
  // Exit status 2 means wrong usage; 1 means that a settings file could not be written or a seed
  // was refused.
  if (argc != 2) return 2;
  const fs::path out = argv[1];
// A macro rather than a constant, because only adjacent string literals are joined by the
// compiler.
#define PROGRAM_HEAD "[program]\nname = \"P\"\nrom = \"p.bin\"\nload_address = \"0x80010000\"\ntext_size = \"800\"\n"
  // Commas separate files and adjacent literals join into one, so this list gives seven seeds,
  // seed_0 to seed_6.
  write_all(out / "config_game_toml",
            {BASE, BASE "[netplay]\nrequire_cue = true\nrequired_tracks = 2\n",
             BASE "[video]\noffer_vulkan = true\nfov_scale = 1.25\n",
             PROGRAM_HEAD RECOMPILER_HEAD "[widescreen]\nnative_wide = false\n[widescreen.cull]\nguard_pixels = 16\n",
             PROGRAM_HEAD RECOMPILER_HEAD
             "[[widescreen.cull.angle]]\naddress = \"80010000\"\nexpected = \"24020010\"\n",
             PROGRAM_HEAD RECOMPILER_HEAD
             "[[recompiler.patch]]\nid = \"a\"\naddress = \"0\"\nexpected = \"0\"\nreplacement = \"0\"\n",
             PROGRAM_HEAD RECOMPILER_HEAD "[widescreen.bg2d]\nring_cols = 32\n"});
#undef PROGRAM_HEAD
  // There is no comma between the literals, so this is one seed with three option tables. They
  // vary the address with and without 0x, the size, and limits that are left out or negative.
  write_all(out / "config_game_options",
            {"[[option]]\nname = 'volume'\naddr = '0x800F0000'\nsize = 1\nmax = 10\n"
             "[[option]]\nname = 'mode'\naddr = '800F0002'\nsize = 2\nmin = 5\ninit_store_pc = '0x80012340'\n"
             "[[option]]\nname = 'pan'\naddr = '0'\nsize = 1\nmin = -3\nmax = -1\n"});
// The text ends inside [recompiler], so what follows it can open subtables of that section.
#define BIOS_HEAD "[program]\nname = 'B'\nexe = 'b.exe'\nload_address = 'bfc00000'\ntext_size = '80000'\n[recompiler]\nseeds = 's'\n"
  write_all(out / "config_bios_profile",
            {"[program]\nname = 'OpenBIOS'\nrom = 'bios/openbios.BIN'\nload_address = '0xBFC00000'\n"
             "text_size = '80000'\n[recompiler]\nseeds = 'bios/seeds.txt'\n",
             "[program]\nname = 'B'\nid = 'b1'\nexe = '/abs/b.exe'\nload_address = 'bfc00000'\n"
             "entry_pc = '0xBFC00100'\ntext_size = '0x80000'\n[program.image]\nsha256 = 'abc'\nredistributable = true\n"
             "[recompiler]\nseeds = '/seeds'\nout_dir = 'out'\nstrict = false\nbios_vectors = []\n",
             BIOS_HEAD "[[recompiler.bios_aliases]]\nram_addr = '0xA0'\ntarget_key = '0x10'\n"
                       "[recompiler.address_model]\nnormalize_mask = '0x1fffffff'\n",
             BIOS_HEAD "[[recompiler.install_slots]]\nram_addr = '0x80001abc'\nresume = 'jalr'\n"});
#undef BIOS_HEAD

  // settings.toml as the writer writes it, from files a player might keep.
  const fs::path settings = out / "config_settings";
  // Unlike the seeds above, these go through the reader and the writer, and both the input and the
  // output stay as seeds.
  const std::vector<std::string> player = {
      "[video]\nrenderer = \"OpenGL\"\nsupersampling = 4\ninternal_resolution = \"native\"\nwindow_width = 1920\n"
      "scanline_strength = 0.5\nfullscreen = true\nvsync = \"vrr\"\n",
      "[audio]\nvolume = 80\n[netplay]\nplayer_name = \"P\"\n[bios]\npath = \"bios/x.bin\"\n[disc]\nlast = \"games/a.cue\"\n"
      "[controller]\nswap_ab = true\n[localization]\nlanguage = \"fr\"\n"};
  for (size_t i = 0; i < player.size(); ++i) {
    const std::string n = std::to_string(i);
    write(settings, "player_" + n + ".toml", player[i]);
    // The player file must be on disk before this line, which loads it back: player_0.toml is read
    // and written_0.toml comes out. A failed write ends the run before the options files below are
    // made.
    if (!config_write_settings_toml(settings / ("written_" + n + ".toml"),
                                    config_load_settings_toml(settings / ("player_" + n + ".toml"))))
      return 1;
  }
  // The options files the store writes at exit, and one of a newer format.
  const fs::path saved = out / "config_saved_options";
  // This folder has no entry in the table of check_seeds, so its files are written without a trial
  // read. That leaves room for the odd lines below, such as an empty key or a line with no equals
  // sign.
  write(saved, "written.options", "# game options\nformat_version=1\ndifficulty=2\nvolume=0x40\nlanguage=-3\n");
  write(saved, "out_of_range.options", "difficulty=9\nvolume=-1\r\nlanguage=5\nunknown=1\n=3\nnoequals\n");
  write(saved, "newer.options", "format_version=2\ndifficulty=1\n");
  // The check comes last because it lists the folders filled above.
  return check_seeds(out) ? 0 : 1;
}
