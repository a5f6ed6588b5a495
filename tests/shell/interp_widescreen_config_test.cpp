// A game.toml with widescreen sites, read by the configuration reader and
// applied by the shell's configuration step through the engine's loaders,
// drives our instructions at those addresses in the interpreter: widened at
// 16:9, plain at 4:3.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "config/config.h"
#include "gpu/gpu.h"
#include "shell/config_apply.h"
#include "tests/core/interp_fixture.h"

namespace {

using namespace mips;

// MIPS register numbers, used both to encode the instructions and to index the register file.
constexpr uint32_t kT0 = 8, kT1 = 9, kT2 = 10;
// The memory operand of the load and store sites. Masked with 0x1FFFFF it becomes offset 0x180000
// in the 2 MB of RAM.
constexpr uint32_t kData = 0x80180000;

// Our instructions, one per site of the file below.
constexpr uint32_t kClipLoad = 0x80101000, kScale = 0x80101010, kReject = 0x80101020, kKeep = 0x80101030,
                   kDepth = 0x80101040, kBackdrop = 0x80101050, kAngle = 0x80101060;
constexpr uint32_t kScaleWord = r_type(kT1, kT2, kT0, 0, 0x2B);  // sltu t0, t1, t2
// The branch offset counts instructions from the delay slot, so 4 means a target of pc + 4 + 16,
// the address run_site checks for.
constexpr uint32_t kRejectWord = i_type(0x05, kT1, 0, 4);        // bne t1, zero
constexpr uint32_t kKeepWord = i_type(0x0A, kT1, kT0, 10);       // slti t0, t1, 10
constexpr uint32_t kDepthWord = i_type(0x0A, kT1, kT0, uint32_t(-1000));
constexpr uint32_t kBackdropWord = i_type(0x29, kT2, kT1, 0);  // sh t1, 0(t2)
constexpr uint32_t kAngleWord = addiu(kT0, 0, 512);

// Addresses and instruction words go into the file as quoted strings of eight hex digits, and the
// quotes are part of the returned text.
std::string hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "\"%08X\"", v);
  return text;
}

// The addresses and expected words come from the same constants that the test later executes, so
// the file and the code in RAM cannot drift apart.
std::string game_toml() {
  std::string bias = "bias_sites = [";
  // 300 entries overrun the cap of 256 on purpose, to bring out the warning. They lie from
  // 0x80110000 to 0x801104AC, clear of the sites under test.
  for (int i = 0; i < 300; ++i) bias += (i ? ", " : "") + hex(0x80110000u + 4u * uint32_t(i));
  return "[game]\nname = \"T\"\nexe = \"game.exe\"\n"
         "load_address = \"80010000\"\nentry_pc = \"80010000\"\ntext_size = \"1000\"\nstack_base = \"801FFFF0\"\n"
         "[recompiler]\nseeds = \"seeds.txt\"\n"
         "[widescreen]\nfull_2d = true\n"
         "[widescreen.cull]\n" +
         bias + "]\nclip_edge_x_load_sites = [" + hex(kClipLoad) + "]\ndepth_sites = [" + hex(kDepth) +
         "]\n"
         "[[widescreen.cull.keep]]\naddress = " + hex(kKeep) + "\nexpected = " + hex(kKeepWord) + "\nresult = 1\n"
         "[[widescreen.cull.scale]]\naddress = " + hex(kScale) + "\nexpected = " + hex(kScaleWord) +
         "\noperand = \"rt\"\nhalf_extent = 160\n"
         "[[widescreen.cull.angle]]\naddress = " + hex(kAngle) + "\nexpected = " + hex(kAngleWord) + "\n"
         "[[widescreen.cull.masked_reject]]\naddress = " + hex(kReject) + "\nexpected = " + hex(kRejectWord) +
         "\nreject_mask = \"1\"\n"
         "[widescreen.backdrop]\nx_sites = [" + hex(kBackdrop) + "]\n";
}

class InterpWidescreenConfig : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    gpu_install_hooks();
  }
  // The site lists and the aspect live in the engine and outlast the fixture, so they are emptied
  // here. The backdrop and bg2d settings are not among them; the test that sets them resets them
  // itself.
  void TearDown() override {
    for (int f = 0; f < kWsSiteFamilies; ++f) gpu_ws_load_site_list(WsSiteFamily(f), nullptr, 0);
    gpu_ws_set_backdrop_x_sites(nullptr, 0);
    gpu_ws_set_masked_reject_sites(nullptr, nullptr, nullptr, 0);
    gpu_ws_set_cull_keep_sites(nullptr, nullptr, nullptr, 0);
    gpu_ws_set_cull_scale_sites(nullptr, nullptr, nullptr, nullptr, 0);
    gpu_ws_set_cull_angle_sites(nullptr, nullptr, 0);
    gpu_ws_set_full_2d(0);
    gpu_ws_set_aspect(4, 3, 0, 0, kWsOff);
    std::filesystem::remove(path_);
    InterpTest::TearDown();
  }

  // Runs the one instruction at pc and returns what it produced.
  uint32_t run_site(uint32_t pc, uint32_t word, uint32_t t1, uint32_t t2) {
    // The nop fills the delay slot, which the branch site needs.
    put_code(pc, {word, kNop});
    // A marker value, so that an instruction that never writes t0 shows up as 0xDEAD.
    ctx.gpr[kT0] = 0xDEAD;
    ctx.gpr[kT1] = t1;
    ctx.gpr[kT2] = t2;
    uint32_t next = 0;
    const int32_t result = psx_interp_step(&ctx, pc, word, &next);
    // A MIPS load reaches its register one instruction late. Without this commit the lw site would
    // still show the marker in t0.
    psx_interp_pending_load_commit(&ctx);
    // Opcode 0x05 is bne, which writes no register; its answer is 1 when the branch is taken to
    // the right target.
    if (word >> 26 == 0x05) return result != 0 && ctx.pc == pc + 4 + 16;
    // Opcode 0x29 is sh, whose result is the halfword it left in RAM.
    if (word >> 26 == 0x29) return ram_word(kData) & 0xFFFF;
    return ctx.gpr[kT0];
  }

  // One file per process: CTest runs this fixture's cases side by side.
  std::filesystem::path path_ = std::filesystem::temp_directory_path() /
                                ("varnlode_ws_sites_game_" + std::to_string(getpid()) + ".toml");
};

TEST_F(InterpWidescreenConfig, GameTomlSitesWidenInterpretedCode) {
  std::ofstream(path_) << game_toml();
  const GameConfig config = config_load_game_toml(path_);
  // The cap warning is printed while the sites are applied, so the capture covers just that call.
  testing::internal::CaptureStderr();
  shell_apply_game_widescreen(config);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "[widescreen] bias_sites: 300 sites exceed the interpreter cap of 256"),
            std::string::npos);
  gpu_gp1_write(0x08000001);  // 320 wide
  psx_store32(psx_mem_ram() + (kData & 0x1FFFFF), 320);
  // At 16:9 a 320 wide picture gains about 53 columns on each side, so the clip edge 320 becomes
  // 373. The backdrop's x of 0 is squeezed towards the centre by 3/4: 160 - 120 = 40. The angle
  // 512 is 45 degrees of a 4096 step circle; the arc tangent of 4/3 is about 53.1 degrees, or 604
  // steps.
  const struct {
    const char* what;
    uint32_t pc, word, t1, t2, wide, plain;
  } cases[] = {
      {"clip edge load 320", kClipLoad, lw(kT0, 0, kT2), 0, kData, 373, 320},
      {"cull scale sltu", kScale, kScaleWord, 120, 100, 1, 0},
      {"masked reject bne", kReject, kRejectWord, 2, 0, 0, 1},
      {"cull keep slti", kKeep, kKeepWord, 50, 0, 1, 0},
      {"depth bound", kDepth, kDepthWord, uint32_t(-1200), 0, 0, 1},
      {"cull angle", kAngle, kAngleWord, 0, 0, 604, 512},
      {"backdrop x store", kBackdrop, kBackdropWord, 0, kData, 40, 0},
  };
  for (const auto& c : cases) {
    // Wide runs first and plain second on the same site, which shows that the current aspect
    // decides and that going back to 4:3 undoes the widening.
    for (const bool wide : {true, false}) {
      gpu_ws_set_aspect(wide ? 16 : 4, wide ? 9 : 3, 0, 0, kWsProjection);
      // The backdrop store overwrites this word, so it is refilled before each run; the plain
      // result 0 must then come from the store itself.
      psx_store32(psx_mem_ram() + (kData & 0x1FFFFF), 320);
      EXPECT_EQ(run_site(c.pc, c.word, c.t1, c.t2), wide ? c.wide : c.plain) << c.what << (wide ? " at 16:9" : " at 4:3");
    }
  }
}

// The backdrop settings and the bg2d layout of the game description reach
// the engine through the shell's configuration step.
TEST_F(InterpWidescreenConfig, BackdropAndBackgroundSettingsReachTheEngine) {
  // These are offsets into RAM; the configuration and the scratchpad pointers take them with
  // 0x80000000 added, as the console's code would address them.
  constexpr uint32_t kLayers = 0x00110000, kRing = 0x00120000, kMapWidth = 0x00130000, kStride = 0x00130010;
  constexpr uint32_t kMap = 0x00140000, kTiles = 0x00150000;
  GameConfig config;
  config.nw_flat_backdrop = true;
  config.nw_phase_backdrop = true;
  config.bg2d.layer_base = 0x80000000u | kLayers;
  config.bg2d.ring_base = 0x80000000u | kRing;
  config.bg2d.map_size_addr = 0x80000000u | kMapWidth;
  config.bg2d.layer_stride_addr = 0x80000000u | kStride;
  shell_apply_game_widescreen(config);
  EXPECT_EQ(gpu_ws_flat_backdrop(), 1);
  EXPECT_EQ(gpu_ws_backdrop_class(), 1);  // before the frame's first Gouraud polygon

  // One ring column written from the configured map lands in the configured ring.
  uint8_t* ram = psx_mem_ram();
  ram[kMapWidth] = 1;
  ram[kLayers + 77] = ram[kLayers + 78] = 0;
  // The map cells hold 1, which leads to the halfword placed 512 bytes into the tile data.
  std::memset(ram + kMap, 1, 4);
  const uint16_t tile = 0x1234;
  std::memcpy(ram + kTiles + 512, &tile, 2);
  const uint32_t map_word = 0x80000000u | kMap, tiles_word = 0x80000000u | kTiles;
  // The column routine finds its map and tile data through pointers in the scratchpad, at offsets
  // 4 and 8.
  std::memcpy(psx_mem_scratchpad() + 4, &map_word, 4);
  std::memcpy(psx_mem_scratchpad() + 8, &tiles_word, 4);
  // The ring cell is cleared first, so the tile read back can only come from this call.
  std::memset(ram + kRing, 0, 2);
  EXPECT_EQ(gpu_ws_bg2d_column(0, 0, 0, 0, 1, nullptr, nullptr), 1);
  uint16_t written;
  std::memcpy(&written, ram + kRing, 2);
  EXPECT_EQ(written, tile);

  // An empty description must switch the settings off again, and it also keeps them from leaking
  // into later tests.
  shell_apply_game_widescreen(GameConfig{});
  EXPECT_EQ(gpu_ws_flat_backdrop(), 0);
  EXPECT_EQ(gpu_ws_backdrop_class(), 0);
}

}  // namespace
