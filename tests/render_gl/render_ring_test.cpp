// The command ring and its barrier with fake callbacks: record sizes,
// fillers, backpressure, the held state, start refusals and where the
// context ends up.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "render_gl/render_ring.h"
#include "tests/support/ring_stress.h"

namespace {

using namespace std::chrono_literals;

// The tests' usual ring size. Half of it is refused at start as too small, and half of it is also
// the largest record such a ring takes.
constexpr uint64_t kMiB = 1u << 20;
constexpr uint16_t kGateOp = 40;  // the fake executor blocks on this op until opened
constexpr uint16_t kTickOp = 41;  // the fake executor asks for a tick now
constexpr uint16_t kStopOp = 39;  // the fake executor tries to stop the ring

// A copy of the header's fields, because the ring reuses a record's bytes once it is consumed. The
// header address is kept for comparing positions in the buffer, not for reading through later.
struct ExecutedRecord {
  int16_t op;
  uint32_t record_size;
  uint32_t payload_size;
  uint32_t sequence;
  const void* header;
  bool on_render_thread;
};

// One bind_context call: bind 1 takes the context on that thread, 0 lets it go.
struct ContextMove {
  std::thread::id thread;
  int bind;
};

// The fake renderer: what the worker executed and where the context went.
struct FakeRenderer {
  // The callbacks take this lock because they run on the worker, and bind_context on the caller as
  // well, while the test thread reads the results.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<ExecutedRecord> executed;
  std::vector<ContextMove> moves;
  bool gate_open = true;
  int ticks = 0;

  static void execute(void* user, const RenderCommandHeader* header, const void*) {
    auto& self = *static_cast<FakeRenderer*>(user);
    // Both ring calls come before the lock is taken. The mutex is not recursive and bind_context
    // takes it too, so a stop that got that far on this thread would deadlock.
    if (header->op == kTickOp) gl_ring_lower_tick_deadline(gl_now_ns());
    if (header->op == kStopOp) gl_ring_stop();
    std::unique_lock guard(self.lock);
    // The wait gives up the lock, so open_gate and executed_records still work while the worker is
    // blocked. The record is logged only after the gate opens.
    if (header->op == kGateOp) {
      while (!self.gate_open) self.changed.wait(guard);
    }
    self.executed.push_back({header->op, header->record_size, header->payload_size, header->sequence, header,
                             gl_on_render_thread() != 0});
    self.changed.notify_all();
  }
  static void bind_context(void* user, int bind) {
    auto& self = *static_cast<FakeRenderer*>(user);
    std::lock_guard guard(self.lock);
    self.moves.push_back({std::this_thread::get_id(), bind});
  }
  static uint64_t tick(void* user, uint64_t) {
    auto& self = *static_cast<FakeRenderer*>(user);
    std::lock_guard guard(self.lock);
    self.ticks += 1;
    self.changed.notify_all();
    return 0;
  }

  void open_gate() {
    std::lock_guard guard(lock);
    gate_open = true;
    changed.notify_all();
  }
  std::vector<ExecutedRecord> executed_records() {
    std::lock_guard guard(lock);
    return executed;
  }
  std::vector<ContextMove> context_moves() {
    std::lock_guard guard(lock);
    return moves;
  }
};

class RenderRingTest : public ::testing::Test {
 protected:
  // The worker reaches the renderer through the config's user pointer, so the ring has to end
  // before that member is destroyed. This also runs after a failed assertion, and as a second stop
  // in tests that stopped the ring themselves.
  void TearDown() override { gl_ring_stop(); }

  // Leaves tick unset; the test that needs it fills it in before starting.
  RenderRingConfig config(uint64_t size = kMiB, int32_t max_frames = 2) {
    RenderRingConfig c;
    c.size = size;
    c.max_frames = max_frames;
    c.execute = &FakeRenderer::execute;
    c.bind_context = &FakeRenderer::bind_context;
    c.user = &renderer;
    return c;
  }
  void start(uint64_t size = kMiB, int32_t max_frames = 2) {
    const RenderRingConfig c = config(size, max_frames);
    ASSERT_EQ(gl_ring_start(&c), 1);
  }
  // Reserves, fills and commits in one go, so no reservation stays pending between calls. A
  // payload of 0 must still give a pointer that is not null.
  static void write_record(uint16_t op, uint32_t payload_size) {
    void* payload = gl_ring_reserve(op, 0, payload_size);
    ASSERT_NE(payload, nullptr);
    std::memset(payload, 0xA5, payload_size);
    gl_ring_commit();
  }
  static RenderThreadStats stats() {
    RenderThreadStats s{};
    gl_ring_get_stats(&s);
    return s;
  }

  FakeRenderer renderer;
};

// The header takes 16 bytes: a payload of 17 makes 33, rounded up to 48, while 4080 makes exactly
// 4096. Draining after each write makes the last executed record the one just written.
TEST_F(RenderRingTest, RecordSizeIsTheHeaderPlusThePayloadRoundedUpTo16) {
  struct Case {
    uint32_t payload;
    uint32_t record;
  };
  const Case cases[] = {{16, 32}, {0, 16}, {17, 48}, {1, 32}, {4080, 4096}};
  start();
  uint64_t bytes = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    write_record(1, c.payload);
    gl_ring_drain();
    // The statistics count whole records, headers and padding included, so the total runs 32, 48,
    // 96, 128, 4224.
    bytes += c.record;
    EXPECT_EQ(stats().bytes, bytes);
    const auto executed = renderer.executed_records();
    ASSERT_FALSE(executed.empty());
    EXPECT_EQ(executed.back().record_size, c.record);
    EXPECT_EQ(executed.back().payload_size, c.payload);
  }
}

TEST_F(RenderRingTest, RecordsUpToHalfTheRingAreTakenLargerOnesRefusedAndCounted) {
  start(kMiB);
  // 524272 + 16 = 524288, exactly half the ring.
  void* largest = gl_ring_reserve(19, 0, 524272);
  EXPECT_NE(largest, nullptr);
  gl_ring_commit();
  // One byte more rounds up to 524304. With UINT32_MAX a 32-bit sum would wrap to 15 and pass as a
  // tiny record. Neither refusal leaves anything to commit, so the drain can follow directly.
  EXPECT_EQ(gl_ring_reserve(19, 0, 524273), nullptr);
  EXPECT_EQ(gl_ring_reserve(19, 0, UINT32_MAX), nullptr) << "the record size must not wrap";
  gl_ring_drain();
  const RenderThreadStats s = stats();
  EXPECT_EQ(s.oversize, 2u);
  EXPECT_EQ(s.records, 1u);
  EXPECT_EQ(s.bytes, 524288u);
}

// The first two records end at 524288 + 524272 = 1048560 of 1048576, and the third needs 32 bytes
// in one piece. The filler's 16 bytes stay out of the byte count: the total is 1048592, not
// 1048608.
TEST_F(RenderRingTest, AFillerAtTheBufferEndIsSkippedWithoutAFrame) {
  start(kMiB);
  write_record(1, 524272);  // 524288 bytes
  write_record(2, 524256);  // 524272 bytes: 16 left before the end
  write_record(3, 16);      // 32 bytes: a filler of 16, then offset 0
  gl_ring_drain();
  const auto executed = renderer.executed_records();
  ASSERT_EQ(executed.size(), 3u);
  EXPECT_EQ(executed[2].op, 3);
  EXPECT_EQ(executed[2].header, executed[0].header) << "the record after the filler starts the buffer";
  EXPECT_EQ(executed[2].sequence, 2u) << "fillers take no sequence number";
  const RenderThreadStats s = stats();
  EXPECT_EQ(s.records, 3u);
  EXPECT_EQ(s.bytes, 524288u + 524272u + 32u);
  EXPECT_EQ(s.frames_consumed, 0u);
}

TEST_F(RenderRingTest, ReservationsAreRefusedForOpZeroAPendingOneOrAStoppedRing) {
  EXPECT_EQ(gl_ring_reserve(1, 0, 4), nullptr) << "stopped";
  start();
  EXPECT_EQ(gl_ring_reserve(0, 0, 4), nullptr) << "op 0 belongs to the ring";
  EXPECT_NE(gl_ring_reserve(1, 0, 4), nullptr);
  EXPECT_EQ(gl_ring_reserve(2, 0, 4), nullptr) << "a second reservation before the commit";
  gl_ring_commit();
  EXPECT_NE(gl_ring_reserve(2, 0, 4), nullptr);
  gl_ring_commit();
  gl_ring_drain();
  EXPECT_EQ(stats().records, 2u);
  // Refusals for a reason other than size leave the oversize count alone.
  EXPECT_EQ(stats().oversize, 0u);
}

TEST_F(RenderRingTest, WithOneFrameInFlightFrameNEndsOnlyAfterTheWorkerConsumedNMinusOne) {
  start(kMiB, 1);
  // Closed before the gate record is written, so the worker cannot reach that record and find the
  // gate still open.
  renderer.gate_open = false;
  write_record(kGateOp, 0);  // the worker stops inside frame 1
  gl_ring_end_frame();       // frame 1 ends at once: nothing behind it yet
  std::atomic<bool> frame_two_ended{false};
  // Needs no atomic: it is read only after the join.
  uint64_t consumed_at_return = 0;
  std::thread producer([&] {
    gl_ring_end_frame();
    consumed_at_return = stats().frames_consumed;
    frame_two_ended = true;
  });
  // Gives the producer time to return too early. On a slow machine this can miss a fault, but it
  // cannot fail a ring that waits properly.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(frame_two_ended) << "frame 2 must wait for the marker of frame 1";
  renderer.open_gate();
  producer.join();
  // At least 1, because the worker may already have passed the second marker when the producer
  // reads the count.
  EXPECT_GE(consumed_at_return, 1u);
  EXPECT_EQ(stats().backpressure_waits, 1u);
  EXPECT_GE(gl_ring_stall_count(), 1u);
}

TEST_F(RenderRingTest, FramesInFlightNeverGoesBelowZero) {
  // A limit of 8 is above the five frames, so no frame end here has to wait for the worker.
  start(kMiB, 8);
  for (int frame = 0; frame < 5; ++frame) {
    write_record(1, 8);
    gl_ring_end_frame();
  }
  gl_ring_drain();
  const RenderThreadStats s = stats();
  EXPECT_EQ(s.frames_produced, 5u);
  EXPECT_EQ(s.frames_consumed, 5u);
  EXPECT_EQ(gl_ring_frames_in_flight(), 0);
}

// The first frame goes through the ring and gives 1 and 1; each of the two held ends then adds one
// to both counts, giving 3 and 3. Had they written markers, the drain after the release would push
// the consumed count to 5.
TEST_F(RenderRingTest, FrameEndsWhileHeldCountBothSidesAndWriteNoMarker) {
  start();
  gl_ring_end_frame();
  gl_ring_drain();
  gl_rt_acquire("vram_read");
  ASSERT_EQ(gl_rt_held(), 1);
  const int64_t in_flight = gl_ring_frames_in_flight();
  gl_ring_end_frame();
  gl_ring_end_frame();
  RenderThreadStats s = stats();
  EXPECT_EQ(s.frames_produced, 3u);
  EXPECT_EQ(s.frames_consumed, 3u);
  EXPECT_EQ(s.held, 1);
  EXPECT_EQ(gl_ring_frames_in_flight(), in_flight);
  gl_rt_release();
  gl_ring_drain();
  s = stats();
  EXPECT_EQ(s.frames_consumed, 3u) << "no marker was written while held";
  EXPECT_EQ(s.acquires, 1u);
  EXPECT_EQ(s.releases, 1u);
}

TEST_F(RenderRingTest, DrainWhileHeldReturnsAtOnce) {
  start();
  gl_rt_acquire("sync_cpu");
  write_record(1, 8);
  // Drained on another thread so that a drain waiting for the parked worker shows up as a timeout
  // here.
  auto drained = std::async(std::launch::async, [] { gl_ring_drain(); });
  EXPECT_EQ(drained.wait_for(2s), std::future_status::ready);
  EXPECT_TRUE(renderer.executed_records().empty()) << "the worker stays parked";
  gl_rt_release();
  gl_ring_drain();
  EXPECT_EQ(renderer.executed_records().size(), 1u);
}

TEST_F(RenderRingTest, StartIsRefusedWithoutSideEffectsAndTheContextStaysOnTheCaller) {
  struct Case {
    const char* name;
    uint64_t size;
    bool drop_execute;
    bool drop_bind;
  };
  // Each case breaks one rule only: 512 KiB is itself a power of two, so only the minimum can
  // refuse it.
  const Case cases[] = {{"3 MiB is no power of two", 3 * kMiB, false, false},
                        {"512 KiB is below the minimum", kMiB / 2, false, false},
                        {"no size", 0, false, false},
                        {"no executor", kMiB, true, false},
                        {"no context callback", kMiB, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderRingConfig cfg = config(c.size);
    if (c.drop_execute) cfg.execute = nullptr;
    if (c.drop_bind) cfg.bind_context = nullptr;
    EXPECT_EQ(gl_ring_start(&cfg), 0);
    EXPECT_EQ(gl_ring_running(), 0);
    // A start that let go of the context before refusing would leave the caller without one.
    EXPECT_TRUE(renderer.context_moves().empty());
  }
  EXPECT_EQ(gl_ring_start(nullptr), 0);
  start();
  const RenderRingConfig again = config();
  EXPECT_EQ(gl_ring_start(&again), 0) << "already running";
}

// A context can be current on one thread at a time, so each side lets go before the other binds:
// the caller releases, the worker binds, then at stop the worker releases and the caller binds.
TEST_F(RenderRingTest, TheContextGoesToTheWorkerAndComesBackAtStop) {
  const auto caller = std::this_thread::get_id();
  start();
  write_record(1, 4);
  gl_ring_drain();
  EXPECT_EQ(gl_on_render_thread(), 0);
  ASSERT_EQ(renderer.executed_records().size(), 1u);
  EXPECT_TRUE(renderer.executed_records()[0].on_render_thread);
  gl_ring_stop();
  const auto moves = renderer.context_moves();
  ASSERT_EQ(moves.size(), 4u);
  EXPECT_TRUE(moves[0].thread == caller && moves[0].bind == 0);
  EXPECT_TRUE(moves[1].thread != caller && moves[1].bind == 1);
  EXPECT_TRUE(moves[2].thread == moves[1].thread && moves[2].bind == 0);
  EXPECT_TRUE(moves[3].thread == caller && moves[3].bind == 1);
  EXPECT_EQ(gl_ring_running(), 0);
}

// A worker waiting for its own end would never finish. The second record shows that it carries on
// after the ignored call.
TEST_F(RenderRingTest, AStopFromTheWorkerItselfIsIgnored) {
  start();
  write_record(kStopOp, 0);
  write_record(1, 0);
  gl_ring_drain();
  EXPECT_EQ(gl_ring_running(), 1);
  EXPECT_EQ(renderer.executed_records().size(), 2u);
}

// Here the last two of the four moves already happen at the acquire, so the stop has nothing to
// hand back and only clears the held state.
TEST_F(RenderRingTest, StopWhileParkedLeavesTheContextWithTheHolder) {
  const auto caller = std::this_thread::get_id();
  start();
  gl_rt_acquire("vram_read");
  std::vector<ContextMove> moves = renderer.context_moves();
  ASSERT_EQ(moves.size(), 4u);
  EXPECT_TRUE(moves[2].thread != caller && moves[2].bind == 0) << "the worker let go";
  EXPECT_TRUE(moves[3].thread == caller && moves[3].bind == 1) << "the caller took it";
  gl_ring_stop();
  EXPECT_EQ(renderer.context_moves().size(), 4u) << "nobody binds or releases at stop";
  EXPECT_EQ(gl_rt_held(), 0);
  EXPECT_EQ(gl_ring_running(), 0);
}

// One frame ends in each turn, so acquisition n is logged with frame n, and entry i holds
// acquisition 69 - i: entry 63 is frame 6. The last one passes no reason and is listed as "?".
TEST_F(RenderRingTest, TheAcquireLogKeepsTheNewestEntriesNewestFirst) {
  static const char* const kNames[] = {"vram_read", "set_scale", "fbo_peek"};
  start();
  for (int n = 0; n < 70; ++n) {
    gl_rt_acquire(n == 69 ? nullptr : kNames[n % 3]);
    gl_rt_acquire("present");  // already held: no entry
    gl_ring_end_frame();
    gl_rt_release();
  }
  AcquireLogEntry log[kAcquireLogEntries + 8] = {};
  ASSERT_EQ(gl_ring_get_acquire_log(log, kAcquireLogEntries + 8), kAcquireLogEntries);
  EXPECT_STREQ(log[0].reason, "?");
  EXPECT_EQ(log[0].frame, 69u);
  EXPECT_STREQ(log[1].reason, kNames[68 % 3]);
  EXPECT_EQ(log[1].frame, 68u);
  EXPECT_EQ(log[63].frame, 6u);
  EXPECT_EQ(gl_ring_get_acquire_log(log, 0), 0);
  EXPECT_EQ(gl_ring_get_acquire_log(log, 2), 2);
  // 140 calls count as 70, and one release ends the hold however often it was acquired; otherwise
  // the next turn would add no entry.
  EXPECT_EQ(stats().acquires, 70u);
}

TEST_F(RenderRingTest, TheWorkerRunsTheTickWhenARecordAsksForIt) {
  RenderRingConfig c = config();
  c.tick = &FakeRenderer::tick;
  ASSERT_EQ(gl_ring_start(&c), 1);
  gl_ring_lower_tick_deadline(1);  // not the worker: ignored
  write_record(1, 4);
  gl_ring_drain();
  // A deadline of 1 ns is long past, so the worker would tick within this time had it been
  // accepted.
  std::this_thread::sleep_for(20ms);
  {
    std::lock_guard guard(renderer.lock);
    EXPECT_EQ(renderer.ticks, 0);
  }
  write_record(kTickOp, 4);
  gl_ring_end_frame();
  std::unique_lock guard(renderer.lock);
  EXPECT_TRUE(renderer.changed.wait_for(guard, 2s, [&] { return renderer.ticks == 1; }));
}

// Every record arrives in order with its sequence number and its payload,
// across wrap-arounds, frame ends and barriers. The benchmark runs the full
// ten million records.
TEST(RenderRingStress, RecordsOfRandomSizesArriveInOrderAndIntact) {
  VarnlodeV4::RingStressRun run(1'000'000, 0x5EED);
  // A record takes at least its 16-byte header, so a million of them fill at least 16,000,000
  // bytes and go round the 1 MiB buffer 15 times or more.
  ASSERT_TRUE(run.run(kMiB, 2));
  const VarnlodeV4::RingStressResult& result = run.result();
  EXPECT_EQ(result.records_checked, 1'000'000u);
  EXPECT_EQ(result.order_errors, 0u);
  EXPECT_EQ(result.payload_errors, 0u);
  // These two bounds make sure the run really mixed frame ends and barriers in with the records.
  EXPECT_GT(result.frames, 1000u);
  EXPECT_GT(result.barriers, 10u);
}

}  // namespace
