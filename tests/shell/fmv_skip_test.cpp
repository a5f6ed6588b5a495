// Movie skipping: a fresh MDEC decode with an XA stream skips for 4 frames,
// one without XA only when the game allows it (for its own hold), and the
// skip ends the movie through the game's table or with Start on port 1.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/mem/mem.h"
#include "devices/sio/pads.h"
#include "shell/fmv_skip.h"

namespace {

// One character per frame: 'X' a new decode with XA playing, 'x' XA playing
// without a new decode, 'D' a new decode without XA, '.' neither. The answer
// marks skipped frames with 'S'.
std::string run(const FmvSkipPolicy& policy, const std::string& frames) {
  shell_fmv_skip_reset();
  uint32_t decodes = 0;
  std::string skipped;
  for (const char c : frames) {
    if (c == 'X' || c == 'D') ++decodes;
    skipped += shell_fmv_skip_decide(policy, decodes, c == 'X' || c == 'x') ? 'S' : '-';
  }
  return skipped;
}

struct Case {
  const char* name;
  bool on, without_xa;
  uint32_t hold;
  const char* frames;
  const char* skipped;
};

TEST(FmvSkip, SkipsWhileTheMovieRuns) {
  const Case cases[] = {
      {"policy off", false, false, 4, "XxxxD", "-----"},
      {"XA movie: the decode frame and three more", true, false, 4, "Xxxxxx", "SSSS--"},
      {"XA stops early", true, false, 4, "Xx...", "SS---"},
      {"movie without XA not allowed", true, false, 4, "DDD.", "----"},
      {"movie without XA allowed, hold 6", true, true, 6, "D......", "SSSSSS-"},
      {"each new decode restarts the hold", true, false, 4, "XxXxxxx", "SSSSSS-"},
  };
  for (const Case& c : cases) {
    FmvSkipPolicy policy;
    policy.on = c.on;
    policy.without_xa = c.without_xa;
    policy.without_xa_hold = c.hold;
    EXPECT_EQ(run(policy, c.frames), c.skipped) << c.name;
  }
}

TEST(FmvSkip, WithoutATableStartIsPressed) {
  sio_pad_set_buttons(0, 0xFFFF);
  shell_fmv_skip_act(0, 0, 3);
  EXPECT_EQ(sio_pad_buttons(0), 0xFFF7);
}

TEST(FmvSkip, WithATableTheCurrentMovieIsMarkedEnded) {
  uint8_t* ram = psx_mem_ram();
  ASSERT_NE(ram, nullptr);
  ram[0x100] = 2;  // the movie playing
  std::memset(ram + 0x200, 0, 8);
  shell_fmv_skip_act(0x80000200, 0x80000100, 3);
  EXPECT_EQ(ram[0x204], 3);
  EXPECT_EQ(ram[0x205], 0);
  EXPECT_EQ(ram[0x200], 0);
  EXPECT_EQ(ram[0x202], 0);
}

}  // namespace
