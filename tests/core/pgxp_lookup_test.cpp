// The GPU's vertex lookups, the tolerance check and the start-up settings.
#include <cstdlib>

#include "core/gte/gte.h"
#include "tests/core/pgxp_test_support.h"

namespace VarnlodeV4 {
namespace {

constexpr uint32_t kAddress = 0x80002000;

// The answer is 0 for a position that passes, 1 for one outside the window around the integer
// position and 2 for one past the fractional tolerance.
struct ToleranceCase {
  const char* name;
  float tolerance;
  bool preserve;
  uint32_t flags;
  int32_t x;
  double x16;
  int answer;
};

class PgxpToleranceTest : public PgxpTest, public ::testing::WithParamInterface<ToleranceCase> {};

TEST_P(PgxpToleranceTest, Answer) {
  const ToleranceCase& c = GetParam();
  pgxp_set_tolerance(c.tolerance);
  pgxp_set_preserve_projection(c.preserve);
  // The high half 0x0014 is the y of 20. The cast to 16 bits keeps the sign bits of a negative x
  // out of that half.
  const uint32_t packed = uint16_t(c.x) | 0x00140000;
  // y is passed as exactly 20 both times, so x alone decides the answer.
  EXPECT_EQ(pgxp_tolerance_check(fixed(c.x16), fixed(20), c.x, 20, packed, c.flags), c.answer);
}

// 100.75 is 0.75 from 100, past a tolerance of 0.5, and a negative tolerance turns that test off.
// Flags 0x13 let 99.5 be measured as 0.5 below 100: it passes at 0.5 and fails at 0.25. 52.3 is
// 2.3 away from 50, which the plain window refuses and the wider window of preserved projection
// accepts.
INSTANTIATE_TEST_SUITE_P(
    Cases, PgxpToleranceTest,
    ::testing::Values(ToleranceCase{"fraction_beyond", 0.5f, false, 3, 100, 100.75, 2},
                      ToleranceCase{"no_fractional_test", -1.0f, false, 3, 100, 100.75, 0},
                      ToleranceCase{"inexact_below_passes", 0.5f, false, 0x13, 100, 99.5, 0},
                      ToleranceCase{"inexact_below_beyond", 0.25f, false, 0x13, 100, 99.5, 2},
                      ToleranceCase{"preserved_window", -1.0f, true, 3, 50, 52.3, 0},
                      ToleranceCase{"plain_window", -1.0f, false, 3, 50, 52.3, 1}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(PgxpTest, VertexFromTheWordsRecord) {
  *pgxp_shadow_record(kAddress) = tracked(0x00140064, 100.25, 20.5, 7, 300);
  int32_t x16, y16, z;
  // 2 is the answer for a vertex taken from the record at the word's own address; the packed word
  // has to equal the value in that record.
  EXPECT_EQ(pgxp_vertex_lookup(kAddress, 0x00140064, 100, 20, &x16, &y16, &z), 2);
  EXPECT_EQ(x16, fixed(100.25));
  EXPECT_EQ(y16, fixed(20.5));
  EXPECT_EQ(z, 300);
}

TEST_F(PgxpTest, MismatchedWordFallsBackToTheScreenTable) {
  *pgxp_shadow_record(kAddress) = tracked(0x00140065, 101.25, 20.5);
  PgxpStats before;
  // The counters are not reset between tests, so differences are compared, not totals.
  pgxp_stats_copy(&before);
  int32_t x16;
  // The record holds ...65 and the packet ...64, so it is refused. The fallback is on but finds
  // nothing for this position either, which leaves the integer position. Outputs the caller does
  // not want may be null.
  EXPECT_EQ(pgxp_vertex_lookup(kAddress, 0x00140064, 100, 20, &x16, nullptr, nullptr), 0);
  PgxpStats after;
  pgxp_stats_copy(&after);
  EXPECT_EQ(after.value_mismatch, before.value_mismatch + 1);
  EXPECT_EQ(after.native, before.native + 1);
  EXPECT_EQ(x16, fixed(100));
}

TEST_F(PgxpTest, WithoutFallbackAndRecordTheAnswerIsNativeOnce) {
  pgxp_set_position_fallback(0);
  PgxpStats before, after;
  pgxp_stats_copy(&before);
  // No record is live at this address and the fallback is off, so two steps come up empty. The
  // native count must still rise by one for the whole lookup.
  EXPECT_EQ(pgxp_vertex_lookup(kAddress + 64, 0x00140064, 100, 20, nullptr, nullptr, nullptr), 0);
  pgxp_stats_copy(&after);
  EXPECT_EQ(after.native, before.native + 1);
  EXPECT_EQ(after.lookups, before.lookups + 1);
}

TEST_F(PgxpTest, ElevenBitWrapMovesTheCandidate) {
  *pgxp_shadow_record(kAddress) = tracked(0x00140900, 0x900 + 0.25, 20.5);
  int32_t x16;
  // The drawn x is the stored one cut to 11 bits: 0x900 - 0x800 = 0x100. The candidate 2304.25 has
  // to move by the same 2048 to 256.25 before it is compared, or it would look far out of place.
  EXPECT_EQ(pgxp_vertex_lookup(kAddress, 0x00140900, 0x100, 20, &x16, nullptr, nullptr), 2);
  EXPECT_EQ(x16, fixed(0x100 + 0.25));
}

// 100.75 is past the fixture's tolerance of 0.5, so the matching record is refused and x falls
// back to the integer 100.
TEST_F(PgxpTest, ToleranceRejectKeepsTheIntegerPosition) {
  *pgxp_shadow_record(kAddress) = tracked(0x00140064, 100.75, 20, 3);
  int32_t x16;
  EXPECT_EQ(pgxp_vertex_lookup(kAddress, 0x00140064, 100, 20, &x16, nullptr, nullptr), 0);
  EXPECT_EQ(x16, fixed(100));
}

TEST_F(PgxpTest, WordLookupReasons) {
  // The rows run in the order of the reasons: 1 for a dead record (generation 0), 2 for another
  // word, 3 for a missing y, 4 for a missing depth. The last row has everything, answers 1 and
  // must leave no entry in the ring.
  struct Case {
    PgxpRecord record;
    uint32_t packed;
    int answer;
    uint8_t reason;
  } const cases[] = {
      {{}, 0x00140064, 0, 1},
      {tracked(0x00140065, 1, 2, 7, 5), 0x00140064, 0, 2},
      {tracked(0x00140064, 1, 2, kPgxpValidX), 0x00140064, 0, 3},
      {tracked(0x00140064, 1, 2, 3), 0x00140064, 0, 4},
      {tracked(0x00140064, 1, 2, 7, 5), 0x00140064, 1, 0},
  };
  for (const Case& c : cases) {
    *pgxp_shadow_record(kAddress) = c.record;
    // With null pointers the view gives just the running total of misses, which goes on counting
    // after the ring is full.
    const uint64_t misses = pgxp_miss_ring_view(nullptr, nullptr);
    EXPECT_EQ(pgxp_word_lookup(kAddress, c.packed, nullptr, nullptr, nullptr), c.answer);
    const PgxpMissEntry* ring;
    uint32_t capacity;
    const uint64_t total = pgxp_miss_ring_view(&ring, &capacity);
    EXPECT_EQ(total, misses + (c.reason ? 1 : 0));
    if (c.reason) {
      // The total counts entries from the start, so the newest one sits at total - 1, wrapped to
      // the capacity.
      EXPECT_EQ(ring[(total - 1) % capacity].reason, c.reason);
    }
  }
}

TEST_F(PgxpTest, MissRingOverwritesItsOldestEntry) {
  const uint64_t start = pgxp_miss_ring_view(nullptr, nullptr);
  // One miss more than the ring holds, each with its own number as the packed word, so the last
  // entry must carry kPgxpMissRingSize.
  for (uint32_t i = 0; i < kPgxpMissRingSize + 1; ++i) pgxp_word_lookup(kAddress + 0x100, i, nullptr, nullptr, nullptr);
  const PgxpMissEntry* ring;
  uint32_t capacity;
  const uint64_t total = pgxp_miss_ring_view(&ring, &capacity);
  EXPECT_EQ(total, start + kPgxpMissRingSize + 1);
  // Masking with capacity - 1 stands for the remainder just as long as the capacity is a power of
  // two.
  EXPECT_EQ(ring[(total - 1) & (capacity - 1)].sequence, total - 1);
  EXPECT_EQ(ring[(total - 1) & (capacity - 1)].packet_word, kPgxpMissRingSize);
}

// A null environment string means the variable is unset. Of the expected result, the test compares
// geometry_correction and culling.
struct ConfigureCase {
  const char* name;
  const char* geometry_env;
  const char* culling_env;
  int mod_enable, mod_culling;
  uint32_t netplay;
  PgxpStartupResult expected;
};

class PgxpConfigureTest : public PgxpTest, public ::testing::WithParamInterface<ConfigureCase> {};

// A null value removes the variable, so a setting from the shell that started the tests cannot
// leak into a case.
void set_or_clear(const char* name, const char* value) {
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

TEST_P(PgxpConfigureTest, Result) {
  const ConfigureCase& c = GetParam();
  set_or_clear("PSX_GEOMETRY_CORRECTION", c.geometry_env);
  set_or_clear("PSX_PGXP_CULLING", c.culling_env);
  // The environment and the mod's request must both be in place before pgxp_configure, which
  // weighs them against the settings.
  pgxp_mod_request(c.mod_enable, 0, c.mod_culling);
  PgxpStartupSettings settings{};
  // The settings ask for geometry correction in every case, so a result of 0 can come only from
  // the environment.
  settings.geometry_correction = 1;
  settings.netplay_requested = c.netplay;
  PgxpStartupResult result;
  PgxpStartupReport report;
  pgxp_configure(&result, &settings, &report);
  EXPECT_EQ(result.geometry_correction, c.expected.geometry_correction);
  EXPECT_EQ(result.culling, c.expected.culling);
  EXPECT_EQ(pgxp_geometry_correction_enabled(), int(c.expected.geometry_correction));
  // Configuring uses up the mod's request: none may be left for a later start.
  EXPECT_EQ(pgxp_mod_request_peek(nullptr, nullptr), 0);
  // SetUp chose a tolerance of 0.5 and turned the fallback on, so these values show that
  // configuring replaced both.
  EXPECT_EQ(pgxp_tolerance(), -1.0f);
  EXPECT_EQ(pgxp_position_fallback(), 0);
  // The variables and the correction switch belong to the whole process and would otherwise reach
  // the tests that follow.
  unsetenv("PSX_GEOMETRY_CORRECTION");
  unsetenv("PSX_PGXP_CULLING");
  gte_geometry_correction_enable(0);
}

// The environment's "0" beats both the settings and the mod. A mod can turn culling on by itself,
// but under netplay neither the mod nor the environment's "1" gets it.
INSTANTIATE_TEST_SUITE_P(
    Cases, PgxpConfigureTest,
    ::testing::Values(ConfigureCase{"environment_forces_geometry_off", "0", "1", 1, 1, 0, {0, 0, 0, 0}},
                      ConfigureCase{"mod_asks_culling", nullptr, nullptr, 1, 1, 0, {1, 1, 0, 1}},
                      ConfigureCase{"netplay_keeps_culling_off", nullptr, "1", 1, 1, 1, {1, 1, 0, 0}},
                      ConfigureCase{"settings_alone", nullptr, nullptr, 0, 0, 0, {1, 0, 0, 0}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

}  // namespace
}  // namespace VarnlodeV4
