// Writes the seeds of the configuration fuzz entries, one folder per entry,
// into the folder named on the command line.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/user_settings.h"
#include "tests/config/game_toml_fixture.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& folder, const std::string& name, const std::string& text) {
  fs::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary) << text;
}

void write_all(const fs::path& folder, const std::vector<std::string>& texts) {
  for (size_t i = 0; i < texts.size(); ++i) write(folder, "seed_" + std::to_string(i) + ".toml", texts[i]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const fs::path out = argv[1];
  write_all(out / "config_game_toml",
            {BASE,
             BASE "[netplay]\nrequire_cue = true\nrequired_tracks = 2\n"
                  "[video]\noffer_vulkan = true\nfov_scale = 1.25\n"
                  "[widescreen]\nnative_wide = false\n[widescreen.cull]\nguard_pixels = 16\n"
                  "[[widescreen.cull.angle]]\naddress = \"80010000\"\nexpected = \"24020010\"\n"
                  "[widescreen.bg2d]\nring_cols = 32\n",
             "[program]\nname = \"P\"\nrom = \"p.bin\"\nload_address = \"0x80010000\"\ntext_size = \"800\"\n"
             RECOMPILER_HEAD "[[recompiler.patch]]\nid = \"a\"\naddress = \"0\"\nexpected = \"0\"\nreplacement = \"0\"\n"});
  write_all(out / "config_game_options",
            {"[[option]]\nname = 'volume'\naddr = '0x800F0000'\nsize = 1\nmax = 10\n"
             "[[option]]\nname = 'mode'\naddr = '800F0002'\nsize = 2\nmin = 5\ninit_store_pc = '0x80012340'\n"
             "[[option]]\nname = 'pan'\naddr = '0'\nsize = 1\nmin = -3\nmax = -1\n"});
  write_all(out / "config_bios_profile",
            {"[program]\nname = 'OpenBIOS'\nrom = 'bios/openbios.BIN'\nload_address = '0xBFC00000'\n"
             "text_size = '80000'\n[recompiler]\nseeds = 'bios/seeds.txt'\n",
             "[program]\nname = 'B'\nid = 'b1'\nexe = '/abs/b.exe'\nload_address = 'bfc00000'\n"
             "entry_pc = '0xBFC00100'\ntext_size = '0x80000'\n[program.image]\nsha256 = 'abc'\nredistributable = true\n"
             "[recompiler]\nseeds = '/seeds'\nout_dir = 'out'\nstrict = false\nbios_vectors = []\n"
             "[[recompiler.bios_aliases]]\nram_addr = '0xA0'\ntarget_key = '0x10'\n"
             "[recompiler.address_model]\nnormalize_mask = '0x1fffffff'\n"
             "[[recompiler.install_slots]]\nram_addr = '0x80001abc'\nresume = 'jalr'\n"});

  // settings.toml as the writer writes it, from a file a player might keep.
  const fs::path settings = out / "config_settings";
  write(settings, "player.toml",
        "[video]\nrenderer = \"OpenGL\"\nsupersampling = 4\ninternal_resolution = \"native\"\nwindow_width = 1920\n"
        "scanline_strength = 0.5\nfullscreen = true\nvsync = \"vrr\"\n[audio]\nvolume = 80\n"
        "[netplay]\nplayer_name = \"P\"\n[bios]\npath = \"bios/x.bin\"\n[disc]\nlast = \"games/a.cue\"\n"
        "[controller]\nswap_ab = true\n[localization]\nlanguage = \"fr\"\n");
  if (!config_write_settings_toml(settings / "written.toml", config_load_settings_toml(settings / "player.toml")))
    return 1;
  return 0;
}
