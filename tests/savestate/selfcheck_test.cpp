// The determinism self-check on the test disc, headless, translated and
// interpreted: every window over 2,000 frames passes, and with the fault
// injected each window reports its cold mismatch at index 16 naming "ram"
// and still passes. Beside it, the part-by-part comparison.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "savestate/selfcheck_digest.h"
#include "tests/support/run_command.h"

namespace {

int count(const std::string& text, const std::regex& pattern) {
  return int(std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()));
}

TEST(SelfCheck, EveryWindowPassesInBothModes) {
  const std::regex snap("selfcheck win#[0-9]+ snap "), pass("selfcheck win#[0-9]+ PASS ");
  const std::regex fail("selfcheck win#[0-9]+ (FAIL|aborted)"), cold("selfcheck win#[0-9]+ COLD idx=16 parts=ram ");
  // A snapshot at a picked pc may drift from its recording; the passes must
  // still agree with each other.
  const std::regex clean_pass("PASS warm-resim\\(#2vs#3\\) 32/32; cold\\(#1vs#2\\) mismatched=0/32; restore-drift");
  const std::regex faulty_pass("PASS warm-resim\\(#2vs#3\\) 32/32; cold\\(#1vs#2\\) mismatched=1/32; restore-drift");
  for (const char* mode : {"", " --interp"}) {
    for (bool fault : {false, true}) {
      SCOPED_TRACE(std::string(*mode ? "interpreted" : "translated") + (fault ? " with the fault" : ""));
      const std::string command = std::string("env -u PSX_FORCE_INTERP PSX_RB_SELFCHECK=1 ") +
                                  "PSX_RB_SELFCHECK_INTERVAL=120 PSX_RB_SELFCHECK_SPAN=32 PSX_RB_SELFCHECK_FAULT=" +
                                  (fault ? "1 '" : "0 '") + VARNLODE_HEADLESS_RUNNER + "' --game '" +
                                  VARNLODE_TEST_DISC_GAME + "' --disc '" + VARNLODE_TEST_DISC + "' --frames 2000" +
                                  mode;
      const CommandResult run = run_command(command);
      ASSERT_EQ(run.exit_code, 0) << run.output;
      const int windows = count(run.output, snap);
      EXPECT_GE(windows, 3) << run.output;
      EXPECT_EQ(count(run.output, fail), 0) << run.output;
      EXPECT_EQ(count(run.output, fault ? faulty_pass : clean_pass), windows) << run.output;
      EXPECT_EQ(count(run.output, pass), windows) << run.output;
      EXPECT_EQ(count(run.output, cold), fault ? windows : 0) << run.output;
    }
  }
}

// Settings as the start-up line reports them: values are clamped, zeros
// take their floor, and only an exact 1 leaves SPU RAM out of the digest.
TEST(SelfCheck, SettingsAreClampedAsReported) {
  const struct {
    const char* environment;
    const char* line;
  } cases[] = {
      {"PSX_RB_SELFCHECK=1", "selfcheck enabled interval=600 span=32 fault=0 prime=1 mash=0 rate=75 seed=12648430"},
      {"PSX_RB_SELFCHECK=1 PSX_RB_SELFCHECK_INTERVAL=50 PSX_RB_SELFCHECK_SPAN=500",
       "selfcheck enabled interval=120 span=120 "},
      {"PSX_RB_SELFCHECK=1 PSX_RB_SELFCHECK_SPAN=2 PSX_RB_SELFCHECK_PRIME=9", "span=4 fault=0 prime=4 "},
      {"PSX_RB_SELFCHECK=1 PSX_RB_SELFCHECK_PRIME=0 PSX_RB_SELFCHECK_MASH=1 PSX_RB_SELFCHECK_MASH_RATE=0 "
       "PSX_RB_SELFCHECK_MASH_SEED=0",
       "prime=0 mash=1 rate=1 seed=1"},
      {"PSX_RB_SELFCHECK=1 PSX_RB_SELFCHECK_FAULT=7 PSX_RB_SELFCHECK_MASH_RATE=300", "fault=1 prime=1 mash=0 rate=100 "},
  };
  for (const auto& c : cases) {
    const CommandResult run = run_command(std::string("env -u PSX_FORCE_INTERP ") + c.environment + " '" +
                                          VARNLODE_HEADLESS_RUNNER + "' --game '" + VARNLODE_TEST_DISC_GAME +
                                          "' --disc '" + VARNLODE_TEST_DISC + "' --frames 1");
    EXPECT_EQ(run.exit_code, 0) << c.environment;
    EXPECT_NE(run.output.find(c.line), std::string::npos) << c.environment << "\n" << run.output;
  }
  for (const char* value : {"0", "", "0yes"}) {
    const CommandResult run = run_command(std::string("env -u PSX_FORCE_INTERP PSX_RB_SELFCHECK=") + value + " '" +
                                          VARNLODE_HEADLESS_RUNNER + "' --game '" + VARNLODE_TEST_DISC_GAME +
                                          "' --disc '" + VARNLODE_TEST_DISC + "' --frames 1");
    EXPECT_EQ(run.output.find("selfcheck enabled"), std::string::npos) << value;
  }
}

TEST(SelfCheck, ComparisonNamesTheDifferingPartsInOrder) {
  SelfCheckDigests a{}, b{};
  char parts[128];
  EXPECT_EQ(savestate_selfcheck_compare(a, b, parts, sizeof parts), 0);
  EXPECT_STREQ(parts, "");
  b.core.ram = 1;
  b.core.cpu = 2;
  b.sio[3] = 3;
  b.sio[4] = 4;       // the rest of the SIO record is never compared
  b.core.title = 5;   // nor the title value
  b.core.core = 6;    // nor the combined core digest
  EXPECT_EQ(savestate_selfcheck_compare(a, b, parts, sizeof parts), 3);
  EXPECT_STREQ(parts, "cpu,ram,sioT");
}

}  // namespace
