// The trace rings: the common ring, the parity and device-event traces with
// their start-up arming, the runtime event ring and the GPU timeline.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/exec/exec.h"
#include "core/hooks/diagnostics.h"
#include "core/mem/access_watch.h"
#include "diag/audio_telemetry.h"
#include "diag/card_telemetry.h"
#include "diag/device_trace.h"
#include "diag/event_ring.h"
#include "diag/gpu_timeline.h"
#include "diag/install_hooks.h"
#include "diag/parity_trace.h"
#include "diag/trace_arming.h"
#include "diag/trace_ring.h"
#include "tests/platform/scratch.h"

namespace {

struct Small {
  uint64_t sequence;
};

// Reads the sequence fields of the newest n records. The buffer has one element more than asked,
// so asking for 0 still passes a real pointer and tests the count, not the null case.
std::vector<uint64_t> newest(const TraceRing<Small, 8>& ring, uint32_t n) {
  std::vector<Small> out(n + 1);
  out.resize(ring.copy_newest(out.data(), n));
  std::vector<uint64_t> seqs;
  for (const Small& s : out) seqs.push_back(s.sequence);
  return seqs;
}

TEST(TraceRing, CopyOutTakesTheNewestOldestFirst) {
  struct Case {
    uint32_t written;
    uint32_t asked;
    std::vector<uint64_t> expected;
  };
  // The ring holds 8 records, so after 20 pushes numbers 12 to 19 are left. Asking for 10 gives
  // those eight, and asking for 2 gives 18 and 19, oldest first.
  const Case cases[] = {
      {0, 4, {}},                                   // empty
      {3, 10, {0, 1, 2}},                           // fewer than asked
      {3, 0, {}},                                   // nothing asked
      {8, 8, {0, 1, 2, 3, 4, 5, 6, 7}},             // full
      {20, 10, {12, 13, 14, 15, 16, 17, 18, 19}},   // wrapped: at most the capacity
      {20, 2, {18, 19}},
  };
  for (const Case& c : cases) {
    static TraceRing<Small, 8> ring;
    // The ring is static and survives from case to case, so the count and the records must be
    // cleared before the next case writes its own.
    ring.reset();
    for (uint32_t s = 0; s < c.written; ++s) ring.push({s});
    EXPECT_EQ(ring.total(), c.written);
    EXPECT_EQ(newest(ring, c.asked), c.expected) << c.written << " written, " << c.asked << " asked";
  }
  static TraceRing<Small, 8> ring;
  EXPECT_EQ(ring.copy_newest(nullptr, 4), 0u);
}

TEST(TraceRing, GetKnowsOverwrittenAndUnwrittenRecords) {
  static TraceRing<Small, 8> ring;
  Small out{};
  EXPECT_FALSE(ring.get(0, out));  // nothing allocated yet
  for (uint64_t s = 0; s < 20; ++s) ring.push({s});
  // After 20 pushes into 8 slots the readable numbers are 12 to 19: 11 has been overwritten and 20
  // is yet to come.
  EXPECT_FALSE(ring.get(11, out));
  ASSERT_TRUE(ring.get(12, out));
  EXPECT_EQ(out.sequence, 12u);
  ASSERT_TRUE(ring.get(19, out));
  EXPECT_FALSE(ring.get(20, out));
  ring.reset();
  EXPECT_EQ(ring.total(), 0u);
  EXPECT_FALSE(ring.get(0, out));
  // Reset starts the numbering again at 0. The record is found by its position in the push order,
  // 0, and not by the 7 stored in its own field.
  ring.push({7});
  ASSERT_TRUE(ring.get(0, out));
  EXPECT_EQ(out.sequence, 7u);
}

// ---- Parity trace ----

std::map<uint32_t, uint32_t> guest_words;
// Stands in for guest memory. Addresses missing from the map read as 0, and find is used so that a
// read does not add an entry. The context is ignored, which is why callers may pass nullptr.
uint32_t read_word(GuestContext*, uint32_t address) {
  const auto found = guest_words.find(address);
  return found != guest_words.end() ? found->second : 0;
}

// The current thread is found through two reads: the word at 0x108 holds this address, and the
// word stored here is the address of the running thread's TCB.
constexpr uint32_t kTcbPointer = 0x80010000;
constexpr uint32_t kTcb = 0xA000E35C;
constexpr uint32_t kTrigger = 0x800CD3F8;

class ParityTrace : public testing::Test {
 protected:
  void SetUp() override {
    // Lays out the pointer chain and the two TCB words. With the offsets 136 and 0 given to
    // configure, the first recorded word is 0x80012340 and the second 0x4000.
    guest_words = {{0x108, kTcbPointer}, {kTcbPointer, kTcb}, {kTcb + 136, 0x80012340}, {kTcb, 0x4000}};
    diag_parity_reset();
  }
  // The trace is shared by the whole test program, so its arming, its configuration and its
  // records all have to be undone here. Disarming also gives back the store watch that arming
  // took.
  void TearDown() override {
    diag_parity_arm(0);
    diag_parity_configure(0, 0, 0, 0, nullptr, 0);
    diag_parity_reset();
  }
  // Configures before arming, so the first recorded event already sees the filter and watch list.
  // The two offsets, 136 and 0, choose the TCB words to read. The vector ends with this call,
  // while later dispatches still report the watched words.
  static void arm(uint32_t filter, std::vector<uint32_t> watch) {
    diag_parity_configure(filter, kTrigger, 136, 0, watch.data(), int32_t(watch.size()));
    diag_parity_arm(1);
  }
  // Passes pc twice, as the place of the event and as its target; the return address and stack
  // pointer are fixed so that tests can compare them.
  static void dispatch(uint32_t pc) { diag_parity_record(kParityDispatch, pc, 0x80001000, 0x801FFF00, pc, read_word, nullptr); }
  // Returns at most the 16 newest records, oldest first, cut to the number really copied. back()
  // is therefore the latest event.
  static std::vector<ParityTraceRecord> records() {
    std::vector<ParityTraceRecord> out(16);
    out.resize(diag_parity_copy_events(out.data(), 16));
    return out;
  }
};

TEST_F(ParityTrace, RecordsOnlyWhileArmedAndWithAReader) {
  dispatch(0x80020000);
  EXPECT_EQ(diag_parity_total(), 0u);
  arm(0, {});
  EXPECT_EQ(diag_parity_armed(), 1);
  // Without a reader the trace cannot look up the current thread or the watched words, so the
  // event is dropped even though the trace is armed.
  diag_parity_record(kParityDispatch, 1, 2, 3, 4, nullptr, nullptr);
  EXPECT_EQ(diag_parity_total(), 0u);
  dispatch(0x80020000);
  EXPECT_EQ(diag_parity_total(), 1u);
  diag_parity_arm(0);
  dispatch(0x80020000);
  EXPECT_EQ(diag_parity_total(), 1u);
}

TEST_F(ParityTrace, ArmingTurnsTheBusStoreWatchOnOnce) {
  // The counter may already be above 0 through other users, so the test compares with its value at
  // the start. Arming twice must add one and disarming twice must take one away; otherwise the
  // count would drift and the watch would stay on or end too early.
  const uint32_t before = diag_ram_store_watchers;
  diag_parity_arm(1);
  diag_parity_arm(1);
  EXPECT_EQ(diag_ram_store_watchers, before + 1);
  EXPECT_EQ(diag_parity_trace_on, 1u);
  diag_parity_arm(0);
  diag_parity_arm(0);
  EXPECT_EQ(diag_ram_store_watchers, before);
  EXPECT_EQ(diag_parity_trace_on, 0u);
}

TEST_F(ParityTrace, NoFilterRecordsEveryDispatchWithZeroTcbWords) {
  arm(0, {0x80050000});
  guest_words[0x80050000] = 0x1234;
  // With filter 0 the thread does not matter, so both dispatches are kept although the current TCB
  // is not the usual one. Its address is still recorded.
  guest_words[kTcbPointer] = 0xA0001000;  // some other thread
  dispatch(0x80020000);
  dispatch(0x80020010);
  const auto r = records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].sequence, 0u);
  EXPECT_EQ(r[1].sequence, 1u);
  EXPECT_EQ(r[1].tcb, 0xA0001000u);
  EXPECT_EQ(r[1].tcb_word1, 0u);
  EXPECT_EQ(r[1].tcb_word2, 0u);
  EXPECT_EQ(r[1].pc, 0x80020010u);
  EXPECT_EQ(r[1].target, 0x80020010u);
  EXPECT_EQ(r[1].ra, 0x80001000u);
  EXPECT_EQ(r[1].sp, 0x801FFF00u);
  EXPECT_EQ(r[1].watch_value[0], 0x1234u);
  // One address is watched, so the second slot is unused and reads 0.
  EXPECT_EQ(r[1].watch_value[1], 0u);
}

TEST_F(ParityTrace, AFilterKeepsOneThreadAndReadsItsWords) {
  arm(kTcb, {});
  dispatch(0x80020000);
  guest_words[kTcbPointer] = 0xA0001000;
  dispatch(0x80020010);  // another thread: not recorded
  guest_words[0x108] = 0;
  dispatch(0x80020020);  // no current thread: TCB 0, not recorded
  // Three dispatches ran, with TCB 0xA000E35C, 0xA0001000 and 0. The first equals the filter and
  // is kept, and its record also carries the two TCB words that stay 0 without a filter.
  const auto r = records();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].tcb, kTcb);
  EXPECT_EQ(r[0].tcb_word1, 0x80012340u);
  EXPECT_EQ(r[0].tcb_word2, 0x4000u);
}

TEST_F(ParityTrace, TheTriggerIsStoredAsKindSixAndFreezesTheTrace) {
  arm(0, {});
  dispatch(0x80020000);
  // A dispatch to the trigger address is stored under the trigger kind and then stops the trace,
  // which leaves it as the last record. The dispatch after it is lost, so the total is 2 and not
  // 3.
  dispatch(kTrigger);
  dispatch(0x80020000);
  diag_parity_note_write(0x80050000, 4, 0x80020000);
  const auto r = records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].kind, uint32_t(kParityTrigger));
  EXPECT_STREQ(diag_parity_event_name(r[1].kind), "trigger");
  EXPECT_EQ(diag_parity_frozen(), 1);
  // Reset clears the records and the frozen state but keeps the trace armed, so the next dispatch
  // is recorded without another call to arm.
  diag_parity_reset();
  EXPECT_EQ(diag_parity_frozen(), 0);
  EXPECT_EQ(diag_parity_total(), 0u);
  dispatch(0x80020000);
  EXPECT_EQ(diag_parity_total(), 1u);
}

TEST_F(ParityTrace, StoresOverlappingAWatchedWordUpdateItsLastStore) {
  struct Case {
    uint32_t address;
    uint32_t length;
    bool hits;
  };
  // The watched word covers bytes 0x80050000 to 0x80050003. A store of 2 bytes at 0x8004FFFE ends
  // at 0x8004FFFF and misses; one of 3 bytes ends at 0x80050000 and hits. Segment bits are dropped
  // before comparing, so 0x00050003 and 0xA0050000 refer to the same word.
  const Case cases[] = {
      {0x80050002, 1, true},   // the third byte
      {0x00050003, 0, true},   // length 0 counts as one byte; physical match
      {0xA0050000, 4, true},   // another segment of the same word
      {0x8004FFFE, 2, false},  // ends just before
      {0x8004FFFE, 3, true},   // its last byte reaches the word
      {0x80050004, 4, false},  // starts just after
      {0x80050004, 0, false},
  };
  for (const Case& c : cases) {
    // Setting up again must also forget the last store: the fourth case expects 0 directly after a
    // case that hit.
    diag_parity_configure(0, kTrigger, 136, 0, std::vector<uint32_t>{0x80050000}.data(), 1);
    diag_parity_arm(1);
    dispatch(0x80020000);  // latches the current TCB
    // A store note brings no reader, so it cannot look up the thread itself. It is credited to the
    // TCB seen by the dispatch before it, and shows up in the record of the dispatch after it.
    diag_parity_note_write(c.address, c.length, 0x80030000);
    dispatch(0x80020000);
    const auto r = records();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.back().watch_store_pc[0], c.hits ? 0x80030000u : 0u) << std::hex << c.address << " " << c.length;
    EXPECT_EQ(r.back().watch_store_tcb[0], c.hits ? kTcb : 0u) << std::hex << c.address;
  }
}

// The function-entry hook offers every entry to the trace while it is armed,
// also after a run of entries that needed nothing past the entry ring.
TEST_F(ParityTrace, TheEntryHookRecordsEntriesOnlyWhileArmed) {
  // The hook table is global, so the test keeps a copy and puts it back at the end.
  const DiagnosticsHooks saved = diagnostics_hooks;
  diag_install_hooks();
  GuestContext ctx{};
  // The context's reader takes just an address, so this adapter supplies the null context that
  // read_word ignores.
  ctx.read32 = [](uint32_t address) { return read_word(nullptr, address); };
  // By MIPS convention register 29 is the stack pointer and register 31 the return address.
  ctx.gpr[29] = 0x801FFF00;
  ctx.gpr[31] = 0x80001000;
  const auto enter = [&ctx] { psx_fntrace_hook(&ctx, 0x80020000); };
  // These entries come first on purpose: three of them leave the total at 0, and the entries after
  // arming must still be recorded.
  for (int i = 0; i < 3; ++i) enter();
  EXPECT_EQ(diag_parity_total(), 0u);
  arm(0, {});
  enter();
  enter();
  EXPECT_EQ(diag_parity_total(), 2u);
  const auto recorded = records();
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[1].pc, 0x80020000u);
  diag_parity_arm(0);
  enter();
  EXPECT_EQ(diag_parity_total(), 2u);
  diagnostics_hooks = saved;
}

TEST_F(ParityTrace, ConfigureClampsTheCountAndZeroesTheRest) {
  const std::vector<uint32_t> eight = {0x80050000, 0x80050010, 0x80050020, 0x80050030,
                                       0x80050040, 0x80050050, 0x80050060, 0x80050070};
  // Address number i holds i + 1, so a value in the record tells which address filled the slot.
  for (uint32_t i = 0; i < 8; ++i) guest_words[eight[i]] = i + 1;
  struct Case {
    int32_t count;
    std::vector<uint32_t> expected;
  };
  // A record has six watch slots. A count of 8 is cut to 6 and -3 counts as 0. The case with 2
  // follows one that filled all six, so it also shows that the four left over are cleared.
  const Case cases[] = {{8, {1, 2, 3, 4, 5, 6}}, {2, {1, 2, 0, 0, 0, 0}}, {-3, {0, 0, 0, 0, 0, 0}}};
  for (const Case& c : cases) {
    diag_parity_reset();
    diag_parity_configure(0, 0, 136, 0, eight.data(), c.count);
    diag_parity_arm(1);
    dispatch(0x80020000);
    const auto r = records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(std::vector<uint32_t>(r[0].watch_value, r[0].watch_value + 6), c.expected) << c.count;
  }
}

TEST(TraceNames, EveryKindHasItsNameAndOthersAQuestionMark) {
  EXPECT_STREQ(diag_parity_event_name(0), "dispatch");
  EXPECT_STREQ(diag_parity_event_name(3), "yield");
  // Parity kinds end at 6, the trigger, so 7 is the first without a name.
  EXPECT_STREQ(diag_parity_event_name(7), "?");
  EXPECT_STREQ(diag_devtrace_kind_name(0), "vblank");
  EXPECT_STREQ(diag_devtrace_kind_name(6), "timer2");
  EXPECT_STREQ(diag_devtrace_kind_name(10), "pio");
  EXPECT_STREQ(diag_devtrace_kind_name(11), "?");
  // Timeline kinds start at 1 and end at 9, so both 0 and 10 are unknown.
  EXPECT_STREQ(diag_gpu_timeline_kind_name(0), "?");
  EXPECT_STREQ(diag_gpu_timeline_kind_name(1), "vblank");
  EXPECT_STREQ(diag_gpu_timeline_kind_name(9), "fill");
  EXPECT_STREQ(diag_gpu_timeline_kind_name(10), "?");
  EXPECT_STREQ(diag_event_ring_kind_name(0), "NONE");
  EXPECT_STREQ(diag_event_ring_kind_name(1), "IRQ_DELIVER");
  EXPECT_STREQ(diag_event_ring_kind_name(10), "DEQ");
  // The event ring answers differently from the other traces: a kind out of range gets the same
  // name as kind 0, and an unknown mode gets UNKNOWN.
  EXPECT_STREQ(diag_event_ring_kind_name(11), "NONE");
  EXPECT_STREQ(diag_event_ring_mode_name(1), "STATIC");
  EXPECT_STREQ(diag_event_ring_mode_name(2), "NATIVE_OVERLAY");
  EXPECT_STREQ(diag_event_ring_mode_name(3), "INTERP");
  EXPECT_STREQ(diag_event_ring_mode_name(0), "UNKNOWN");
}

// ---- Device-event trace ----

TEST(DeviceTrace, RecordsWhileArmedInOrder) {
  diag_devtrace_reset();
  diag_devtrace_record(2, 5);
  EXPECT_EQ(diag_devtrace_total(), 0u);
  diag_devtrace_arm(1);
  EXPECT_EQ(diag_devtrace_armed(), 1);
  // The value is ten times the line, so a swapped or misplaced field would show in the copy.
  for (int32_t line = 0; line < 3; ++line) diag_devtrace_record(line, line * 10);
  // Disarming keeps what was recorded: the three events can still be copied, and the record after
  // it is dropped.
  diag_devtrace_arm(0);
  diag_devtrace_record(9, 9);
  DevTraceRecord out[10];
  ASSERT_EQ(diag_devtrace_copy(out, 10), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(out[i].sequence, i);
    EXPECT_EQ(out[i].line, i);
    EXPECT_EQ(out[i].value, i * 10);
  }
  EXPECT_EQ(diag_devtrace_copy(out, 0), 0u);
  EXPECT_EQ(diag_devtrace_copy(nullptr, 10), 0u);
  diag_devtrace_reset();
  EXPECT_EQ(diag_devtrace_total(), 0u);
}

// ---- Start-up arming ----

TEST(TraceArming, TheEnvironmentArmsWhatItNames) {
  // A null setting means the variable is unset. The last field is the complete text expected on
  // standard output, so an empty string means that nothing may be printed.
  struct Case {
    const char* parity;
    const char* devtrace;
    const char* watch;
    bool parity_armed;
    bool devtrace_armed;
    const char* line;
  };
  // Unset, empty and "0" leave the parity trace off, while other text such as "yes" turns it on.
  // It brings the device-event trace with it, even against "0". Without a watch list six default
  // addresses are used; empty entries are skipped, so two addresses around a double comma give 2,
  // and a list of eight stops at 6.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false, false, ""},
      {"0", "0", nullptr, false, false, ""},
      {"0", nullptr, nullptr, false, false, ""},
      {"", "1", nullptr, false, true, "varnlode: device-event trace ARMED\n"},
      {nullptr, "1", nullptr, false, true, "varnlode: device-event trace ARMED\n"},
      {"1", nullptr, nullptr, true, true,
       "varnlode: parity trace ARMED tcb=0xA000E35C trigger=0x800CD3F8 (6 watch)\n"
       "varnlode: device-event trace ARMED\n"},
      {"yes", "0", "0x80050000,,0x80050010", true, true,
       "varnlode: parity trace ARMED tcb=0xA000E35C trigger=0x800CD3F8 (2 watch)\n"
       "varnlode: device-event trace ARMED\n"},
      {"1", nullptr, "1,2,3,4,5,6,7,8", true, true,
       "varnlode: parity trace ARMED tcb=0xA000E35C trigger=0x800CD3F8 (6 watch)\n"
       "varnlode: device-event trace ARMED\n"},
  };
  for (const Case& c : cases) {
    ScopedEnv parity("PSX_PARITY_TRACE", c.parity);
    ScopedEnv devtrace("PSX_DEVTRACE", c.devtrace);
    ScopedEnv watch("PSX_PARITY_WATCH", c.watch);
    // The filter and trigger are unset so that their defaults appear in the expected text,
    // whatever the surrounding environment holds.
    ScopedEnv tcb("PSX_PARITY_TCB", nullptr);
    ScopedEnv trigger("PSX_PARITY_TRIGGER", nullptr);
    testing::internal::CaptureStdout();
    diag_traces_arm_from_environment();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    EXPECT_EQ(diag_parity_armed(), c.parity_armed ? 1 : 0) << (c.parity ? c.parity : "(unset)");
    EXPECT_EQ(diag_devtrace_armed(), c.devtrace_armed ? 1 : 0) << (c.devtrace ? c.devtrace : "(unset)");
    // Arming lasts longer than the scoped variables, so both traces are switched off by hand
    // before the next case or test.
    diag_parity_arm(0);
    diag_devtrace_arm(0);
  }
}

TEST(TraceArming, TheFilterAndTriggerTakeAnyBase) {
  ScopedEnv parity("PSX_PARITY_TRACE", "1");
  ScopedEnv tcb("PSX_PARITY_TCB", "0");
  ScopedEnv trigger("PSX_PARITY_TRIGGER", "0x80010000");
  ScopedEnv watch("PSX_PARITY_WATCH", "0x80050000");
  testing::internal::CaptureStdout();
  diag_traces_arm_from_environment();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "varnlode: parity trace ARMED tcb=0x00000000 trigger=0x80010000 (1 watch)\n"
            "varnlode: device-event trace ARMED\n");
  diag_parity_reset();
  // The word at 0x108 is absent, so the current TCB reads as 0. The event is still recorded
  // because the filter was set to 0, which accepts all threads.
  guest_words = {{0x80050000, 77}};
  diag_parity_record(kParityDispatch, 0x80010000, 0, 0, 0x80010000, read_word, nullptr);
  ParityTraceRecord r{};
  ASSERT_EQ(diag_parity_copy_events(&r, 1), 1u);
  EXPECT_EQ(r.kind, uint32_t(kParityTrigger));
  EXPECT_EQ(r.watch_value[0], 77u);
  diag_parity_arm(0);
  diag_devtrace_arm(0);
  // The trigger froze the trace, so it is reset here to let later tests record again.
  diag_parity_reset();
}

// ---- Runtime event ring ----

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(EventRing, AClearedRingDumpsAnEmptyArray) {
  ScratchDir dir;
  diag_event_ring_clear();
  const auto path = dir.path() / "event_ring.json";
  // The return value is the number of records written, so an empty ring gives 0 and still leaves a
  // valid JSON file. A path in a folder that does not exist gives -1.
  EXPECT_EQ(diag_event_ring_dump_file(path.c_str()), 0);
  EXPECT_EQ(file_text(path), "[]\n");
  EXPECT_EQ(diag_event_ring_dump_file((dir.path() / "missing" / "event_ring.json").c_str()), -1);
}

TEST(EventRing, ARecordReadsAsOneJsonLine) {
  ScratchDir dir;
  diag_event_ring_clear();
  // push takes the kind, then aux, then detail: 16 appears below as aux 0x00000010 and 0xFFFFFFFF
  // as the unsigned detail 4294967295. mark takes no detail, which is then written as 0.
  diag_event_ring_push(kEventDeq, 16, 0xFFFFFFFFu);
  diag_event_ring_mark(kEventIstatRaise, 3);
  const auto path = dir.path() / "ring.json";
  ASSERT_EQ(diag_event_ring_dump_file(path.c_str()), 2);
  const std::string text = file_text(path);
  // rfind with position 0 checks that the text starts this way. The cycle value itself is left
  // open, as is the pc below.
  EXPECT_EQ(text.rfind("[{\"seq\":0,\"cycle\":", 0), 0u) << text;
  EXPECT_NE(text.find("\"kind\":\"DEQ\",\"mode\":\"STATIC\",\"pc\":\"0x"), std::string::npos) << text;
  EXPECT_NE(text.find("\"detail\":4294967295,\"aux\":\"0x00000010\"},\n{\"seq\":1,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"kind\":\"ISTAT_RAISE\""), std::string::npos) << text;
  const std::string end = "\"detail\":0,\"aux\":\"0x00000003\"}]\n";
  EXPECT_EQ(text.substr(text.size() - end.size()), end);
}

TEST(EventRing, TheDumpAndTailKeepTheNewestRecords) {
  ScratchDir dir;
  diag_event_ring_clear();
  // The ring keeps 65536 records, so of 70000 pushes the oldest one left is number 70000 - 65536 =
  // 4464.
  for (uint32_t i = 0; i < 70000; ++i) diag_event_ring_push(kEventEnq, 0, i);
  EXPECT_EQ(diag_event_ring_total(), 70000u);
  const auto path = dir.path() / "event_ring.json";
  ASSERT_EQ(diag_event_ring_dump_file(path.c_str()), 65536);
  const std::string dump = file_text(path);
  EXPECT_EQ(dump.rfind("[{\"seq\":4464,", 0), 0u);
  EXPECT_NE(dump.find("{\"seq\":69999,"), std::string::npos);

  struct Case {
    int32_t asked;
    std::size_t listed;
    const char* first;
  };
  // Zero or a negative count means the default of 256, which starts at 70000 - 256 = 69744. Asking
  // for 3 starts at 69997, and 100000 is cut to the 65536 records held.
  const Case cases[] = {{0, 256, "{\"seq\":69744,"}, {-5, 256, "{\"seq\":69744,"}, {3, 3, "{\"seq\":69997,"},
                        {100000, 65536, "{\"seq\":4464,"}};
  // 64 MiB gives 1024 bytes for each of the 65536 records, so lack of room does not shorten the
  // longest listing.
  std::vector<char> buffer(64u << 20);
  for (const Case& c : cases) {
    const int32_t length = diag_event_ring_tail_json(buffer.data(), buffer.size(), c.asked);
    const std::string text(buffer.data());
    // The returned length leaves out the terminating zero, so it must equal the length of the
    // string read back.
    EXPECT_EQ(std::size_t(length), text.size());
    EXPECT_EQ(text.rfind(std::string("{\"total\":70000,\"events\":[") + c.first, 0), 0u) << c.asked;
    std::size_t listed = 0;
    for (std::size_t at = text.find("{\"seq\""); at != std::string::npos; at = text.find("{\"seq\"", at + 1)) ++listed;
    EXPECT_EQ(listed, c.listed) << c.asked;
    EXPECT_EQ(text.substr(text.size() - 3), "}]}");
  }
  diag_event_ring_clear();
}

TEST(EventRing, TheTailStopsWhileLessThanItsRoomRemains) {
  diag_event_ring_clear();
  for (uint32_t i = 0; i < 10; ++i) diag_event_ring_push(kEventEnq, 0, i);
  const auto count_listed = [](const std::string& text) {
    std::size_t listed = 0;
    for (std::size_t at = text.find("{\"seq\""); at != std::string::npos; at = text.find("{\"seq\"", at + 1)) ++listed;
    return listed;
  };
  char whole[8192];
  diag_event_ring_tail_json(whole, sizeof whole, 0);
  const std::string all = whole;
  ASSERT_EQ(count_listed(all), 10u);
  // The text before the first record has this length; it is what is already used when the first
  // record is considered.
  const std::size_t header = all.find("{\"seq\"");
  // The first comma in front of a record ends record 0, so this is the length of one record
  // without its separator. The sizes below reuse it for record 1, whose sequence and detail also
  // have one digit.
  const std::size_t record = all.find(",{\"seq\"") - header;
  // Each pair of sizes lies on both sides of one limit. After the header and two records with the
  // comma between them, header + 2 * record + 1 bytes are used; with 599 left the third record is
  // dropped, with 600 it is listed.
  struct Case {
    std::size_t size;
    std::size_t listed;
  };
  // A record is listed only while 600 bytes are left.
  const Case cases[] = {{header + 599, 0},
                        {header + 600, 1},
                        {header + record + 599, 1},
                        {header + record + 600, 2},
                        {header + 2 * record + 1 + 599, 2},
                        {header + 2 * record + 1 + 600, 3},
                        {sizeof whole, 10}};
  for (const Case& c : cases) {
    std::vector<char> buffer(c.size);
    const int32_t length = diag_event_ring_tail_json(buffer.data(), buffer.size(), 0);
    const std::string text(buffer.data());
    EXPECT_EQ(std::size_t(length), text.size());
    EXPECT_LT(text.size(), c.size);
    EXPECT_EQ(count_listed(text), c.listed) << c.size;
    // The closing brackets are written even when records were left out, so a shortened listing is
    // still complete JSON.
    EXPECT_EQ(text.substr(text.size() - 2), "]}") << c.size;
  }
  EXPECT_EQ(diag_event_ring_tail_json(nullptr, 100, 0), 0);
  diag_event_ring_clear();
  char empty[64];
  diag_event_ring_tail_json(empty, sizeof empty, 0);
  EXPECT_STREQ(empty, "{\"total\":0,\"events\":[]}");
}

// ---- GPU timeline ----

TEST(GpuTimeline, GetsEventsStillInTheRingAndStopsWhileFrozen) {
  // The timeline is not cleared here, so earlier events may already be counted and all positions
  // are taken relative to the totals.
  const uint64_t start = diag_gpu_timeline_total();
  for (int32_t i = 0; i < 40000; ++i) diag_gpu_timeline_push(9, i, -i);
  const uint64_t total = diag_gpu_timeline_total();
  EXPECT_EQ(total, start + 40000);
  GpuTimelineEvent event{};
  // The ring holds 32768 events. The one just before that span is overwritten, while the oldest
  // one left was pushed with i = 40000 - 32768 = 7232, which a and b confirm.
  EXPECT_EQ(diag_gpu_timeline_get(total - 32769, &event), 0);
  ASSERT_EQ(diag_gpu_timeline_get(total - 32768, &event), 1);
  EXPECT_EQ(event.a, 40000 - 32768);
  EXPECT_EQ(event.b, -(40000 - 32768));
  EXPECT_EQ(event.kind, 9);
  EXPECT_EQ(diag_gpu_timeline_get(total, &event), 0);
  EXPECT_EQ(diag_gpu_timeline_get(total - 1, nullptr), 0);
  diag_gpu_timeline_freeze(1);
  // A push while frozen is dropped without being counted, so numbering continues without a gap
  // after the thaw.
  diag_gpu_timeline_push(1, 0, 0);
  EXPECT_EQ(diag_gpu_timeline_total(), total);
  diag_gpu_timeline_freeze(0);
  diag_gpu_timeline_push(1, 0, 0);
  EXPECT_EQ(diag_gpu_timeline_total(), total + 1);
}

// ---- The machine's calls reach the rings ----

TEST(TraceHooks, TheInstalledTableFeedsTheRings) {
  const DiagnosticsHooks saved = diagnostics_hooks;
  diag_install_hooks();
  diag_event_ring_clear();
  // The calls go through the installed table, as the machine's do, and the results are read
  // through the direct functions. A missing or wrongly connected entry would leave its total
  // unchanged.
  diagnostics_hooks.diag_event_ring_push(kEventIrqDeliver, 0, 7);
  diagnostics_hooks.diag_event_ring_mark(kEventIrqGate, 2);
  EXPECT_EQ(diag_event_ring_total(), 2u);
  const uint64_t timeline = diag_gpu_timeline_total();
  diagnostics_hooks.diag_gpu_timeline_push(2, 0, 0);
  EXPECT_EQ(diag_gpu_timeline_total(), timeline + 1);
  diag_devtrace_reset();
  diag_devtrace_arm(1);
  diagnostics_hooks.diag_devtrace_record(3, 1);
  EXPECT_EQ(diag_devtrace_total(), 1u);
  diag_devtrace_arm(0);
  diag_parity_reset();
  // Filter 0 is needed because the guest memory is emptied below: the current TCB then reads as 0
  // and must still be accepted.
  diag_parity_configure(0, 0, 0, 0, nullptr, 0);
  diag_parity_arm(1);
  guest_words.clear();
  diagnostics_hooks.diag_parity_record(kParityYield, 1, 2, 3, 4, read_word, nullptr);
  EXPECT_EQ(diag_parity_total(), 1u);
  diag_parity_arm(0);
  diag_parity_reset();
  diag_event_ring_clear();
  diag_audio_reset();
  // One frame is two samples, so the count passed with it is 1 and not 2.
  const int16_t frame[2] = {300, 0};
  diagnostics_hooks.diag_audio_tap_feed(3, frame, 1);
  diagnostics_hooks.diag_audio_event(kAudioEventSkip, 10, 0);
  EXPECT_EQ(diag_audio_tap_frames(3), 1u);
  EXPECT_EQ(diag_audio_event_total(), 1u);
  diag_audio_reset();
  diag_card_read_reset();
  diagnostics_hooks.diag_card_read_note(0, 0x52, 3, 0, 130, nullptr);
  EXPECT_EQ(diag_card_read_summary(nullptr), 1u);
  diag_card_read_reset();
  diag_card_writes_reset();
  // The probe that follows uses the same 0x41 as this arming, and the pair must leave exactly one
  // write record.
  diagnostics_hooks.diag_card_write_arm(0x41, 10, 0, 0);
  diagnostics_hooks.diag_card_write_probe(0, 0x41, 1);
  EXPECT_EQ(diag_card_writes_get(nullptr, nullptr, nullptr), 1u);
  diag_card_writes_reset();
  diagnostics_hooks = saved;
}

}  // namespace
