// Widescreen sites in interpreted code: at a listed instruction the game's
// screen-edge arithmetic sees the widened screen (16:9 projection, margin
// 53); at 4:3 every site gives the plain instruction's result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/widescreen/ws_interp_backdrop.h"
#include "tests/core/interp_fixture.h"

namespace {

using namespace mips;

constexpr uint32_t kT0 = 8, kT1 = 9, kT2 = 10;
constexpr uint32_t kStore = 0x80180000;

constexpr uint32_t slti(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(0x0A, rs, rt, uint32_t(imm)); }
constexpr uint32_t sltiu(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(0x0B, rs, rt, uint32_t(imm)); }
constexpr uint32_t ori(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(0x0D, rs, rt, imm); }
constexpr uint32_t subu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x23); }
constexpr uint32_t bltz(uint32_t rs, int32_t words) { return i_type(0x01, rs, 0, uint32_t(words)); }
constexpr uint32_t bne(uint32_t rs, uint32_t rt, int32_t words) { return i_type(0x05, rs, rt, uint32_t(words)); }
constexpr uint32_t lhu(uint32_t rt, int32_t offset, uint32_t base) { return i_type(0x25, base, rt, uint32_t(offset)); }
constexpr uint32_t sltu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x2B); }
constexpr uint32_t sh(uint32_t rt, int32_t offset, uint32_t base) { return i_type(0x29, base, rt, uint32_t(offset)); }

void clear_cull_sites() {
  gpu_ws_set_masked_reject_sites(nullptr, nullptr, nullptr, 0);
  gpu_ws_set_cull_keep_sites(nullptr, nullptr, nullptr, 0);
  gpu_ws_set_cull_scale_sites(nullptr, nullptr, nullptr, nullptr, 0);
  gpu_ws_set_cull_angle_sites(nullptr, nullptr, 0);
}

// Cull families of the test table, loaded at one address with their word.
enum CullFamily { kMaskedReject = -3, kKeep = -4, kScale = -5, kAngle = -6 };

void load_cull_site(int family, uint32_t address, uint32_t word) {
  const uint32_t one = 1, rt_operand = 1, half_extent = 160;
  switch (family) {
    case kMaskedReject: gpu_ws_set_masked_reject_sites(&address, &word, &one, 1); break;
    case kKeep: gpu_ws_set_cull_keep_sites(&address, &word, &one, 1); break;
    case kScale: gpu_ws_set_cull_scale_sites(&address, &word, &rt_operand, &half_extent, 1); break;
    default: gpu_ws_set_cull_angle_sites(&address, &word, 1); break;
  }
}

class InterpWidescreen : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    gpu_install_hooks();
  }
  void TearDown() override {
    for (int f = 0; f < kWsSiteFamilies; ++f) gpu_ws_load_site_list(WsSiteFamily(f), nullptr, 0);
    gpu_ws_set_signed_x_bounds(nullptr, nullptr, 0);
    gpu_ws_set_backdrop_x_sites(nullptr, 0);
    clear_cull_sites();
    gpu_ws_set_auto_sites(0, 0);
    gpu_ws_set_aspect(4, 3, 0, 0, kWsOff);
    gpu_ws_set_full_2d(0);
    InterpTest::TearDown();
  }
};

struct SiteCase {
  const char* what;
  int family;  // -1: a signed X bound, -2: a backdrop X site, else a CullFamily
  uint32_t word;
  uint32_t t1, t2;
  uint32_t wide, plain;  // t0, or for branches 1 when taken, or the stored halfword
};

TEST_F(InterpWidescreen, SitesWidenAtSixteenNineAndStayPlainAtFourThree) {
  gpu_gp1_write(0x08000001);  // a 320-wide display: backdrop X 0 maps to 40
  gpu_ws_set_full_2d(1);
  const SiteCase cases[] = {
      {"bias addiu", kWsBiasSites, addiu(kT0, kT1, 100), 0, 0, 153, 100},
      {"bias lower addiu", kWsBiasLowerSites, addiu(kT0, kT1, 100), 0, 0, 47, 100},
      {"signed bound addiu", -1, addiu(kT0, 0, -5), 0, 0, uint32_t(-58), uint32_t(-5)},
      {"signed bound ori", -1, ori(kT0, 0, 100), 0, 0, 153, 100},
      {"signed bound lui", -1, lui(kT0, 0x0140), 0, 0, 0x01AA0000, 0x01400000},
      {"slti", kWsSltiSites, slti(kT0, kT1, 320), 350, 0, 1, 0},
      {"depth slti", kWsDepthSites, slti(kT0, kT1, -1000), uint32_t(-1200), 0, 0, 1},
      {"range sltiu", kWsRangeSites, sltiu(kT0, kT1, 320), 350, 0, 1, 0},
      {"negsub", kWsNegsubSites, subu(kT0, 0, kT1), 10, 0, uint32_t(-63), uint32_t(-10)},
      {"bltz", kWsBltzSites, bltz(kT1, 4), uint32_t(-10), 0, 0, 1},
      {"kept bne", kWsBranchKeepSites, bne(kT1, kT2, 4), 1, 2, 0, 1},
      {"backdrop sh", -2, sh(kT1, 0, kT2), 0, kStore, 40, 0},
      {"clip edge lw 320", kWsClipEdgeXLoadSites, lw(kT0, 0, kT2), 320, kStore, 373, 320},
      {"clip edge lw 0", kWsClipEdgeXLoadSites, lw(kT0, 0, kT2), 0, kStore, uint32_t(-53), 0},
      {"clip edge lhu 100", kWsClipEdgeXLoadSites, lhu(kT0, 0, kT2), 100, kStore, 100, 100},
      {"plane nx lw", kWsPlaneNxSites, lw(kT0, 0, kT2), 400, kStore, 300, 400},
      {"xclip lw", kWsXclipLoadSites, lw(kT0, 0, kT2), 300, kStore, 0x7FFFFFFF, 300},
      {"masked reject bne", kMaskedReject, bne(kT1, 0, 4), 2, 0, 0, 1},
      {"cull keep slti", kKeep, slti(kT0, kT1, 10), 50, 0, 1, 0},
      {"cull scale sltu", kScale, sltu(kT0, kT1, kT2), 120, 100, 1, 0},
      {"cull angle addiu", kAngle, addiu(kT0, 0, 512), 0, 0, 604, 512},
  };
  uint32_t pc = 0x80101000;
  for (const SiteCase& c : cases) {
    pc += 0x20;
    put_code(pc, {c.word, kNop});
    const int32_t site[] = {int32_t(pc)};
    if (c.family >= 0) {
      gpu_ws_load_site_list(WsSiteFamily(c.family), site, 1);
    } else if (c.family <= kMaskedReject) {
      load_cull_site(c.family, pc, c.word);
    } else if (c.family == -1) {
      const uint32_t address = pc;
      gpu_ws_set_signed_x_bounds(&address, &c.word, 1);
    } else {
      const uint32_t address = pc;
      gpu_ws_set_backdrop_x_sites(&address, 1);
    }
    for (const bool wide : {true, false}) {
      gpu_ws_set_aspect(wide ? 16 : 4, wide ? 9 : 3, 0, 0, kWsProjection);
      ctx.gpr[kT0] = 0xDEAD;
      ctx.gpr[kT1] = c.t1;
      ctx.gpr[kT2] = c.t2;
      // Loads read t1's value from the store word; stores overwrite it.
      psx_store32(psx_mem_ram() + (kStore & 0x1FFFFF), (c.word >> 26) == 0x29 ? 0xFFFFFFFF : c.t1);
      uint32_t next = 0;
      const int32_t result = psx_interp_step(&ctx, pc, c.word, &next);
      psx_interp_pending_load_commit(&ctx);
      uint32_t got = ctx.gpr[kT0];
      if ((c.word >> 26) == 0x01 || (c.word >> 26) == 0x05) got = result != 0 && ctx.pc == pc + 4 + 16;
      if ((c.word >> 26) == 0x29) got = ram_word(kStore) & 0xFFFF;
      EXPECT_EQ(got, wide ? c.wide : c.plain) << c.what << (wide ? " at 16:9" : " at 4:3");
    }
    if (c.family >= 0) gpu_ws_load_site_list(WsSiteFamily(c.family), nullptr, 0);
    gpu_ws_set_signed_x_bounds(nullptr, nullptr, 0);
    gpu_ws_set_backdrop_x_sites(nullptr, 0);
    clear_cull_sites();
  }
}

// The same instruction one word away from a site runs plain.
TEST_F(InterpWidescreen, OnlyListedAddressesAreSites) {
  gpu_ws_set_full_2d(1);
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  const uint32_t pc = 0x80102000;
  put_code(pc, {addiu(kT0, kT1, 100), addiu(kT0, kT1, 100)});
  const int32_t site[] = {int32_t(0xA0000000u | (pc + 4))};  // a KSEG1 alias of the second word
  gpu_ws_load_site_list(kWsBiasSites, site, 1);
  ctx.gpr[kT1] = 0;
  uint32_t next;
  psx_interp_step(&ctx, pc, addiu(kT0, kT1, 100), &next);
  EXPECT_EQ(ctx.gpr[kT0], 100u);
  psx_interp_step(&ctx, pc + 4, addiu(kT0, kT1, 100), &next);
  EXPECT_EQ(ctx.gpr[kT0], 153u);
}

// Automatic sites: with auto_screen_x, an SLTI/SLTIU against a screen width
// widens when the code around also compares against a screen height, and a
// BLTZ followed by such a compare is an edge test. The analysis is redone
// when the code-dirty generation changes.
TEST_F(InterpWidescreen, AutomaticScreenTestsFollowTheCodeAround) {
  gpu_ws_set_full_2d(1);
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  gpu_ws_set_auto_sites(1, 0);
  const uint32_t pc = 0x80140000;
  put_code(pc, {slti(kT0, kT1, 320), sltiu(kT2, kT1, 320), bltz(kT1, 4), slti(kT0, kT1, 320), slti(kT0, kT1, 241)});
  const auto step = [&](uint32_t at, uint32_t t1, uint32_t rd) {
    ctx.gpr[kT1] = t1;
    ctx.gpr[rd] = 0xDEAD;
    uint32_t next = 0;
    const int32_t result = psx_interp_step(&ctx, at, psx_interp_fetch_word(at), &next);
    return (psx_interp_fetch_word(at) >> 26) == 0x01 ? uint32_t(result != 0 && ctx.pc == at + 4 + 16) : ctx.gpr[rd];
  };
  EXPECT_EQ(step(pc, 350, kT0), 1u);           // 350 < 320 + 53
  EXPECT_EQ(step(pc + 4, 350, kT2), 1u);       // the range test
  EXPECT_EQ(step(pc + 8, uint32_t(-10), 0), 0u);  // -10 lies inside the widened edge
  EXPECT_EQ(step(pc + 8, uint32_t(-60), 0), 1u);

  // Without the height compare the same code is plain, once the change is seen.
  put_code(pc + 16, {kNop});
  EXPECT_EQ(step(pc, 350, kT0), 1u) << "cached for this generation";
  psx_mem_mark_code_dirty((pc + 16) & 0x1FFFFF, 4);
  EXPECT_EQ(step(pc, 350, kT0), 0u);
  EXPECT_EQ(step(pc + 8, uint32_t(-10), 0), 1u);

  // At 4:3, or with the automatic sites off, plain.
  put_code(pc + 16, {slti(kT0, kT1, 241)});
  psx_mem_mark_code_dirty(0x150000, 4);
  EXPECT_EQ(step(pc, 350, kT0), 1u);
  gpu_ws_set_aspect(4, 3, 0, 0, kWsProjection);
  EXPECT_EQ(step(pc, 350, kT0), 0u);
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  gpu_ws_set_auto_sites(0, 0);
  EXPECT_EQ(step(pc, 350, kT0), 0u);
}

// A split-screen width site: the half display width loaded there becomes the
// widened half width in projection mode while the split is on.
TEST_F(InterpWidescreen, LocalViewportWidthSitesScaleTheLoadedWidth) {
  gpu_gp1_write(0x08000001);  // 320 wide
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  const uint32_t pc = 0x80103000;
  put_code(pc, {lw(kT0, 0, kT2)});
  const int32_t sites[] = {int32_t(pc)};
  gpu_local_viewport_set_width_sites(sites, 1);
  gpu_local_viewport_set(1, 0);
  // Both halves drawn this frame.
  gpu_gp0_write(0xE3000000);
  gpu_gp0_write(0xE4000000 | 239u << 10 | 159u);
  gpu_gp0_write(0xE3000000 | 160u);
  gpu_gp0_write(0xE4000000 | 239u << 10 | 319u);
  gpu_vblank();
  ctx.gpr[kT2] = kStore;
  psx_store32(psx_mem_ram() + (kStore & 0x1FFFFF), 160);
  uint32_t next = 0;
  psx_interp_step(&ctx, pc, lw(kT0, 0, kT2), &next);
  psx_interp_pending_load_commit(&ctx);
  EXPECT_EQ(ctx.gpr[kT0], 214u);
  gpu_local_viewport_set(0, 0);
  psx_interp_step(&ctx, pc, lw(kT0, 0, kT2), &next);
  psx_interp_pending_load_commit(&ctx);
  EXPECT_EQ(ctx.gpr[kT0], 160u);
  gpu_local_viewport_set_width_sites(nullptr, 0);
}

// The backdrop recogniser: a division by 80 (MULT by 0x66666667, SRA 5 of
// HI) of the camera halfword at 0x1F800176, whose quotient places a column's
// two edges 16 pixels apart. In native-wide mode with automatic backdrops the
// two ADDIUs move out by ceil(53 * 16 / 320) = 3, and each is logged.
TEST_F(InterpWidescreen, RecognisedBackdropColumnsMoveOutAndAreLogged) {
  constexpr uint32_t kT3 = 11, kT4 = 12, kT5 = 13, kT6 = 14;
  const uint32_t pc = 0x80104000;
  const uint32_t divide[] = {lui(kT0, 0x1F80), i_type(0x21, kT0, kT1, 0x0176), lui(kT2, 0x6666),
                             ori(kT2, kT2, 0x6667), r_type(kT1, kT2, 0, 0, 0x18), r_type(0, 0, kT3, 0, 0x10),
                             r_type(0, kT3, kT4, 5, 0x03)};
  for (uint32_t i = 0; i < 7; ++i) put_code(pc + 4 * i, {divide[i]});
  const uint32_t right_edge = pc + 28, left_edge = pc + 32;
  put_code(right_edge, {addiu(kT5, kT4, 20), addiu(kT6, kT4, 4)});
  gpu_gp1_write(0x08000001);
  gpu_ws_set_full_2d(1);
  gpu_ws_set_aspect(16, 9, 0, 0, kWsNativeWide);
  gpu_ws_set_auto_sites(0, 1);
  gpu_ws_set_backdrop_auto(1);
  const auto run = [&](uint32_t at, uint32_t rt) {
    ctx.gpr[kT4] = 100;
    ctx.gpr[rt] = 0xDEAD;
    uint32_t next = 0;
    psx_interp_step(&ctx, at, psx_interp_fetch_word(at), &next);
    return ctx.gpr[rt];
  };
  char ring[8192];
  gpu_ws_backdrop_ring_json(ring, sizeof ring);
  const std::string before = ring;
  EXPECT_EQ(run(right_edge, kT5), 123u);
  EXPECT_EQ(run(left_edge, kT6), 101u);
  EXPECT_EQ(gpu_ws_backdrop_used(), 1);
  gpu_ws_backdrop_ring_json(ring, sizeof ring);
  EXPECT_NE(std::string(ring).find("\"pc\":\"80104020\",\"k\":1,\"wc\":16,\"o\":104,\"fin\":101"), std::string::npos)
      << ring;
  EXPECT_NE(std::string(ring), before);

  // Another constant: once the change is seen, no backdrop site.
  put_code(pc + 12, {ori(kT2, kT2, 0x6668)});
  psx_mem_mark_code_dirty((pc + 12) & 0x1FFFFF, 4);
  EXPECT_EQ(run(right_edge, kT5), 120u);
  put_code(pc + 12, {ori(kT2, kT2, 0x6667)});
  psx_mem_mark_code_dirty(0x160000, 4);
  EXPECT_EQ(run(right_edge, kT5), 123u);
  // At 4:3 the instruction runs plain.
  gpu_ws_set_aspect(4, 3, 0, 0, kWsNativeWide);
  EXPECT_EQ(run(right_edge, kT5), 120u);
  gpu_ws_set_backdrop_auto(0);
}

// The value traces: constants through LUI, ORI, ADDIU and moves, and the
// camera halfword's load; an operand from elsewhere is no camera value.
TEST_F(InterpWidescreen, BackdropTracesFollowConstantsAndTheCameraLoad) {
  const uint32_t words[] = {lui(kT0, 0x1F80), addiu(kT0, kT0, 0x0100), i_type(0x21, kT0, kT1, 0x0076),
                            r_type(kT1, 0, kT2, 0, 0x21), lw(kT1, 0, kT0), kNop};
  uint32_t value = 0;
  ASSERT_TRUE(psx_interp_trace_reg_const(words, 2, 0, kT0, 4, &value));
  EXPECT_EQ(value, 0x1F800100u);
  EXPECT_TRUE(psx_interp_trace_scratch_source(words, 4, 0, kT2, 8));   // through the move
  EXPECT_FALSE(psx_interp_trace_scratch_source(words, 5, 0, kT1, 8));  // a word load, not the halfword
  EXPECT_FALSE(psx_interp_trace_reg_const(words, 2, 1, kT0, 4, &value)) << "the bound hides the LUI";
  EXPECT_FALSE(psx_interp_trace_reg_const(words, 2, 0, kT0, 1, &value)) << "too deep";
}

}  // namespace
