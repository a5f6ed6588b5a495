// The shadow comparison with shards the recompiler's shard profile made and
// the toolchain's compiler built: a function is run by the interpreter as the
// real run and natively on a copy with the interpreter's accesses replayed;
// one that disagrees is withheld, one that reads a device is not compared.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/timing/irq.h"
#include "shard_fixture.h"
#include "tools/recompiler/recompiler.h"

namespace {

using namespace mips;

// MIPS register numbers. The fixture's call() passes a0 = 5 and a1 = 7, which the expected values
// below rest on.
constexpr uint32_t kV0 = 2, kA0 = 4, kA1 = 5, kT0 = 8, kRa = 31;
constexpr uint32_t jr(uint32_t rs) { return r_type(rs, 0, 0, 0, 0x08); }
constexpr uint32_t mthi(uint32_t rs) { return r_type(rs, 0, 0, 0, 0x11); }
constexpr uint32_t mtlo(uint32_t rs) { return r_type(rs, 0, 0, 0, 0x13); }

// Each test loads one function with its shard, calls it through the fixture's call() and reads the
// outcome from the shadow counters, the records and the candidate's state.
class ShadowTest : public ShardTest {
 protected:
  // Lies above the region floor of 0x110000 that the base fixture sets, so it counts as loaded
  // code.
  static constexpr uint32_t kEntry = 0x80130000;

  void SetUp() override {
    // The base fixture must run first, since it resets the interpreter and installs the overlay
    // hooks.
    ShardTest::SetUp();
    overlay_set_diff_mode(1);
  }

  // The function `words` in RAM at kEntry, and a shard of it compiled from
  // `compiled` (the same code unless given): its manifest proves the code in
  // RAM, so an altered shard passes every check but the comparison.
  void load_function(const std::vector<uint32_t>& words, std::vector<uint32_t> compiled = {}) {
    if (compiled.empty()) compiled = words;
    // Both versions occupy the same bytes, so the range emitted for the compiled code also fits
    // the code left in RAM.
    ASSERT_EQ(compiled.size(), words.size());
    uint32_t at = kEntry;
    // The compiled version goes into RAM first, because the recompiler's input bytes are read back
    // from there in guest byte order.
    for (uint32_t w : compiled) put_code(at, {w}), at += 4;
    const uint8_t* code = psx_mem_ram() + (kEntry & psx_memory_map.ram_mask);
    VarnlodeV4::GuestInput input;
    input.load_address = kEntry;
    input.bytes.assign(code, code + 4 * words.size());
    VarnlodeV4::RecompilerOptions options;
    options.profile = VarnlodeV4::Profile::kShard;
    options.name = "shadow";
    options.extra_entries = {kEntry};
    const auto files = VarnlodeV4::emit_shard_module(input, options);
    const std::string source = dir + "shadow.cpp";
    write_text(source, files.at("shadow.cpp"));
    const std::string so = base() + "/00130000_00000001.so";
    ASSERT_TRUE(compile_shard(source, so));

    // Puts the real function back before the CRC is taken. Done later, the manifest would prove
    // the altered code, and the shard would not match RAM when loaded.
    at = kEntry;
    for (uint32_t w : words) put_code(at, {w}), at += 4;
    uint32_t start = 0, length = 0;
    const std::string& manifest = files.at("shadow.ranges");
    // Only the range is reused from the emitted manifest; the F record is written anew with the
    // CRC of the code now in RAM.
    const size_t range = manifest.find("\nR ");
    ASSERT_NE(range, std::string::npos) << manifest;
    ASSERT_EQ(std::sscanf(manifest.c_str() + range, "\nR %x %x", &start, &length), 2) << manifest;
    // The CRC takes a physical start, so 0x80130000 becomes 0x00130000 here; the KSEG0 bit is
    // added again for the R record.
    start &= 0x1FFFFFFF;
    uint32_t crc = 0;
    ASSERT_TRUE(overlay_ranges_crc(&start, &length, 1, &crc));
    char text[64];
    std::snprintf(text, sizeof text, "F %08X %08X\nR %08X %08X\n", kEntry, crc, start | 0x80000000, length);
    write_text(overlay_shard_sidecar(so, ".ranges"), text);
    overlay_cache_start(root, "game", kConfigHash);
    ASSERT_EQ(overlay_load_shard(so, nullptr), 1) << overlay_last_message();
  }

  // Looks the candidate up anew by its physical entry at each use. Call it only after
  // load_function has registered the shard.
  const OverlayCandidate& candidate() { return overlay_candidates[overlay_candidate_first(kEntry & 0x1FFFFFFF)]; }

  // Returns a copy, so later calls into the overlay layer do not change what a test holds.
  std::vector<OverlayDivergenceRecord> records() {
    int32_t count = 0;
    const OverlayDivergenceRecord* first = overlay_shadow_records(&count);
    return {first, first + count};
  }

  std::string detail() {
    char text[2048];
    // The writer returns the length of its text, which sets the string's size.
    return std::string(text, overlay_shadow_detail_json(text, sizeof text));
  }
};

// The function's HI is a0; the shard was compiled from code that gives it a1.
const std::vector<uint32_t> kHiFromA0 = {mthi(kA0), mtlo(kA0), addu(kV0, kA0, kA1), jr(kRa), kNop};
// Differs from the code above in the first word only: HI becomes 7 instead of 5, while LO, v0 and
// the length stay the same.
const std::vector<uint32_t> kHiFromA1 = {mthi(kA1), mtlo(kA0), addu(kV0, kA0, kA1), jr(kRa), kNop};

TEST_F(ShadowTest, ANativeFunctionThatLeavesHiDifferentIsWithheldAndTheRunKeepsTheInterpretersResults) {
  load_function(kHiFromA0, kHiFromA1);
  overlay_set_diff_mode(0);
  // With native execution off, this call gives the pure interpreter result that the later calls
  // are held against.
  overlay_set_native_exec(0);
  const Registers expected = call(kEntry);
  overlay_set_native_exec(1);
  overlay_set_diff_mode(1);
  // The counter runs on across calls, so the tests compare it with a value taken beforehand.
  const uint64_t native_before = overlay_switch_counters.dispatch_native;

  EXPECT_EQ(call(kEntry), expected) << "the compared call's real run is the interpreter's";
  EXPECT_EQ(call(kEntry), expected) << "a withheld candidate is interpreted";
  EXPECT_EQ(overlay_switch_counters.dispatch_native, native_before);

  const OverlayShadowCounters& counts = overlay_shadow_counts();
  EXPECT_EQ(counts.shadow_calls, 1u) << "the withheld candidate is not compared again";
  EXPECT_EQ(counts.divergences, 1u);
  EXPECT_EQ(counts.skipped_device, 0u);
  EXPECT_EQ(candidate().withheld, 1);
  EXPECT_EQ(candidate().diff_passes, 0u);
  EXPECT_EQ(candidate().state, kCandidateValid) << "withheld, not blacklisted";
  const std::vector<OverlayDivergenceRecord> found = records();
  ASSERT_EQ(found.size(), 1u);
  const OverlayDivergenceRecord& r = found[0];
  EXPECT_EQ(r.kind, kShadowDiffHi);
  // Records hold the physical address, so the segment bits are masked off.
  EXPECT_EQ(r.pc, kEntry & 0x1FFFFFFF);
  EXPECT_EQ(r.value_native, 7u);
  EXPECT_EQ(r.value_reference, 5u);
  EXPECT_EQ(r.hi_differs, 1);
  EXPECT_EQ(r.lo_differs, 0);
  // Here -1 means that no general register, and below no RAM offset, differed.
  EXPECT_EQ(r.reg, -1);
  EXPECT_EQ(r.ram_offset, -1);
  EXPECT_EQ(r.replay_ops, r.trace_ops) << "every recorded access was replayed";
  uint32_t captured = 0;
  // Null is passed for the two outputs the test does not need.
  overlay_shadow_counters(nullptr, nullptr, &captured);
  EXPECT_EQ(captured, kEntry & 0x1FFFFFFF);
  EXPECT_EQ(detail(),
            "{\"captured\":1,\"addr\":\"0x00130000\",\"regs\":[],\"hi\":{\"native\":\"0x00000007\",\"interp\":"
            "\"0x00000005\"},\"lo\":{\"native\":\"0x00000005\",\"interp\":\"0x00000005\"}}")
      << "HI and LO, and no general register";
}

TEST_F(ShadowTest, AFaithfulFunctionIsComparedThirtyTwoTimesAndThenRunsNatively) {
  // The mthi fills the load delay slot, so addu sees the loaded word: v0 is 0x12345678 + 5 =
  // 0x1234567D, and HI is 7.
  const std::vector<uint32_t> loads = {lui(kT0, 0x8014), lw(kV0, 0, kT0), mthi(kA1), addu(kV0, kV0, kA0), jr(kRa), kNop};
  put_code(0x80140000, {0x12345678});
  load_function(loads);
  overlay_set_native_exec(0);
  const Registers expected = call(kEntry);
  overlay_set_native_exec(1);
  const uint64_t native_before = overlay_switch_counters.dispatch_native;
  for (uint32_t n = 1; n <= kOverlayDiffPassesCap; ++n) {
    ASSERT_EQ(call(kEntry), expected) << "call " << n;
    // The lambda runs only if the assertion fails; it then adds the shadow dump to the message.
    ASSERT_EQ(candidate().diff_passes, n) << "call " << n << ": " << [] {
      char text[4096];
      return std::string(text, overlay_shadow_dump_json(text, sizeof text));
    }();
  }
  EXPECT_EQ(overlay_switch_counters.dispatch_native, native_before) << "compared calls are interpreted";
  EXPECT_EQ(call(kEntry), expected);
  EXPECT_EQ(overlay_switch_counters.dispatch_native, native_before + 1) << "then it runs natively";
  // The call after the last pass ran natively without a comparison, so the count stays at the cap.
  EXPECT_EQ(overlay_shadow_counts().shadow_calls, uint64_t(kOverlayDiffPassesCap));
  EXPECT_EQ(overlay_shadow_counts().divergences, 0u);
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(overlay_in_shadow(), 0);
  EXPECT_EQ(overlay_switches.irq_suppress, 0) << "the shadow's suppression ended with it";
}

TEST_F(ShadowTest, AFunctionThatReadsADeviceRegisterIsSkippedAndNotCompared) {
  // lui t0,0x1F80; lw v0,0x1070(t0): I_STAT
  load_function({lui(kT0, 0x1F80), lw(kV0, 0x1070, kT0), kNop, jr(kRa), kNop});
  overlay_set_native_exec(0);
  const Registers expected = call(kEntry);
  overlay_set_native_exec(1);
  EXPECT_EQ(call(kEntry), expected);
  const OverlayShadowCounters& counts = overlay_shadow_counts();
  EXPECT_EQ(counts.skipped_device, 1u);
  // The attempt still counts as a shadow call, although it ends without a comparison or a pass.
  EXPECT_EQ(counts.shadow_calls, 1u);
  EXPECT_EQ(counts.divergences, 0u);
  EXPECT_EQ(candidate().withheld, 0);
  EXPECT_EQ(candidate().diff_passes, 0u) << "not compared, so not passed";
  EXPECT_TRUE(records().empty());
}

// The faithful function of the test above: the diff address picks which
// functions are compared; the others run natively.
TEST_F(ShadowTest, TheDiffAddressSelectsTheFunctionAtItOrAroundIt) {
  load_function({lui(kT0, 0x8014), lw(kV0, 0, kT0), mthi(kA1), addu(kV0, kV0, kA0), jr(kRa), kNop});
  // The function is six words long, 0x80130000 to 0x80130017, so kEntry + 8 falls inside it and
  // 0x80150000 outside.
  struct Case {
    const char* name;
    uint32_t diff_address;
    bool compared;
  } cases[] = {
      {"every function", 0, true},
      {"its entry", kEntry, true},
      {"its entry in another segment", kEntry & 0x1FFFFFFF, true},
      {"inside its code", kEntry + 8, true},
      {"another function", 0x80150000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The one shard serves all cases. Four compared calls stay well below the cap on passes, so a
    // native call can only come from the address filter.
    overlay_switches.diff_address = c.diff_address;
    const uint64_t calls = overlay_shadow_counts().shadow_calls;
    const uint64_t native = overlay_switch_counters.dispatch_native;
    call(kEntry);
    EXPECT_EQ(overlay_shadow_counts().shadow_calls - calls, c.compared ? 1u : 0u);
    EXPECT_EQ(overlay_switch_counters.dispatch_native - native, c.compared ? 0u : 1u);
  }
  EXPECT_EQ(overlay_shadow_counts().divergences, 0u);
}

TEST_F(ShadowTest, NoShadowRunsInsideAGuestExceptionHandler) {
  // The altered shard is used on purpose: a comparison, if one ran, would find the HI difference
  // and withhold the candidate.
  load_function(kHiFromA0, kHiFromA1);
  // The native entry point is called directly here, so the context that call() would prepare must
  // be set up first.
  psx_guest_context_init(&ctx);
  psx_irq_set_in_exception(1);
  EXPECT_EQ(overlay_native_try_call(&ctx, kEntry), 0) << "the caller interprets it";
  // Cleared before the checks, so the exception state does not outlast the one call it is meant
  // for.
  psx_irq_set_in_exception(0);
  EXPECT_EQ(overlay_shadow_counts().interior_gated, 1u);
  EXPECT_EQ(overlay_shadow_counts().shadow_calls, 0u);
  EXPECT_EQ(overlay_in_shadow(), 0);
  EXPECT_EQ(overlay_switches.native_exec, 1) << "the switches are as they were";
  EXPECT_EQ(candidate().withheld, 0);
}

TEST_F(ShadowTest, TheDumpListsTheCountersAndEachDivergence) {
  load_function(kHiFromA0, kHiFromA1);
  call(kEntry);
  char text[4096];
  const std::string dump(text, overlay_shadow_dump_json(text, sizeof text));
  // A match at position 0 means the dump starts with this text. The rest of the record is left
  // open, and the last three characters are checked separately below.
  EXPECT_EQ(dump.rfind("{\"diff_mode\":1,\"shadow_calls\":1,\"divergences\":1,\"skipped_device\":0,"
                       "\"interior_gated\":0,\"in_shadow\":0,\"native_exec\":1,\"escapes\":0,\"escapes_native\":0,"
                       "\"records\":[{\"seq\":1,\"addr\":\"0x00130000\",\"kind\":3,\"index\":0,\"reg\":-1,"
                       "\"reg_native\":\"0x00000007\",\"reg_interp\":\"0x00000005\",\"hi\":1,\"lo\":0,\"ram_off\":-1,",
                       0),
            0u)
      << dump;
  EXPECT_EQ(dump.substr(dump.size() - 3), "}]}");
}

}  // namespace
