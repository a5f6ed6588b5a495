// The present thread's slot ring with fake callbacks: configuration,
// refused starts, waits for a free slot, the queue at stop and fences.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "render_gl/present_thread.h"

namespace {

using namespace std::chrono_literals;

// The fake swap: presents block while the gate is shut; slot s returns the
// presented fence 100 + s.
struct FakePresenter {
  // Each callback holds this while it touches the fields below, because the present thread and the
  // test's own threads share them.
  std::mutex lock;
  std::condition_variable changed;
  bool gate_open = true;
  // Counts releases as well as binds, so one full start and stop leaves 2.
  int binds = 0;
  int bind_result = 1;
  std::vector<int> presented;
  std::vector<uint64_t> deleted;
  // Raised when a present begins and never lowered: it counts presents begun, not those in
  // progress.
  int presenting = 0;

  static int bind_context(void* user, int bind) {
    auto& self = *static_cast<FakePresenter*>(user);
    std::lock_guard guard(self.lock);
    self.binds += 1;
    return bind == 1 ? self.bind_result : 0;
  }
  // Announces itself before blocking at the gate, so a test can tell that the slot has left the
  // queue. The wait gives up the lock, which lets open_gate get in. The slot is recorded only once
  // the gate is open; slot 2 then returns fence 102.
  static uint64_t present(void* user, int slot, uint64_t) {
    auto& self = *static_cast<FakePresenter*>(user);
    std::unique_lock guard(self.lock);
    self.presenting += 1;
    self.changed.notify_all();
    while (!self.gate_open) self.changed.wait(guard);
    self.presented.push_back(slot);
    return 100 + static_cast<uint64_t>(slot);
  }
  static void delete_fence(void* user, uint64_t fence) {
    auto& self = *static_cast<FakePresenter*>(user);
    std::lock_guard guard(self.lock);
    self.deleted.push_back(fence);
  }

  void open_gate() {
    std::lock_guard guard(lock);
    gate_open = true;
    changed.notify_all();
  }
  // Gives up after two seconds, so a present that never begins cannot hang the test here.
  void wait_until_presenting(int count) {
    std::unique_lock guard(lock);
    changed.wait_for(guard, 2s, [&] { return presenting >= count; });
  }
};

class PresentThreadTest : public ::testing::Test {
 protected:
  // The gate must open before the stop: stopping presents the queued slots first, and a present
  // held at the gate would block it forever. This also runs after a failed ASSERT, and in tests
  // where the thread is already stopped or never started.
  void TearDown() override {
    presenter.open_gate();
    gl_present_thread_stop();
  }
  PresentThreadConfig config(int slots) {
    PresentThreadConfig c;
    c.slots = slots;
    c.bind_context = &FakePresenter::bind_context;
    c.present = &FakePresenter::present;
    c.delete_fence = &FakePresenter::delete_fence;
    c.user = &presenter;
    return c;
  }
  // A failed ASSERT_EQ returns from this helper only; the calling test carries on.
  void start(int slots) {
    const PresentThreadConfig c = config(slots);
    ASSERT_EQ(gl_present_thread_start(&c), 1);
  }
  static PresentThreadStats stats() {
    PresentThreadStats s{};
    gl_present_thread_get_stats(&s);
    return s;
  }

  FakePresenter presenter;
};

TEST(PresentThreadConfigure, SlotsAreClampedToTwoToFour) {
  struct Case {
    int enable, slots;
    PresentThreadRequest expected;
  };
  // Out-of-range slots move to the nearer bound, so 9 becomes 4 and -4 becomes 2, and an enable of
  // 7 is stored as 1. Starting the thread is stricter: it refuses such counts.
  const Case cases[] = {{1, 1, {1, 2}}, {1, 9, {1, 4}}, {1, 3, {1, 3}}, {0, 2, {0, 2}}, {7, -4, {1, 2}}};
  for (const Case& c : cases) {
    gl_configure_present_thread(c.enable, c.slots);
    const PresentThreadRequest got = gl_present_thread_request();
    EXPECT_EQ(got.enabled, c.expected.enabled) << c.enable << "," << c.slots;
    EXPECT_EQ(got.slots, c.expected.slots) << c.enable << "," << c.slots;
  }
}

TEST_F(PresentThreadTest, StartIsRefusedWithoutCreatingAThread) {
  struct Case {
    const char* name;
    int slots;
    bool drop_present;
  };
  const Case cases[] = {{"5 slots", 5, false}, {"1 slot", 1, false}, {"no present callback", 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PresentThreadConfig cfg = config(c.slots);
    if (c.drop_present) cfg.present = nullptr;
    EXPECT_EQ(gl_present_thread_start(&cfg), 0);
    EXPECT_EQ(gl_present_thread_active(), 0);
    EXPECT_EQ(presenter.binds, 0) << "no thread ran";
  }
  EXPECT_EQ(gl_present_thread_start(nullptr), 0);
}

TEST_F(PresentThreadTest, AFailedContextBindEndsTheThreadAndTheStart) {
  presenter.bind_result = 0;
  const PresentThreadConfig c = config(3);
  // The bind result decides what start returns, so start cannot report success before the callback
  // has answered.
  EXPECT_EQ(gl_present_thread_start(&c), 0);
  EXPECT_EQ(gl_present_thread_active(), 0);
  EXPECT_EQ(gl_present_thread_submit(1, nullptr, nullptr), -1);
}

TEST_F(PresentThreadTest, TheCurrentSlotIsMinusOneWhileInactive) {
  EXPECT_EQ(gl_present_thread_current_slot(), -1);
  start(3);
  EXPECT_EQ(gl_present_thread_current_slot(), 0);
  // Submitting hands over slot 0 and returns 1, the slot to draw next.
  EXPECT_EQ(gl_present_thread_submit(1, nullptr, nullptr), 1);
  EXPECT_EQ(gl_present_thread_current_slot(), 1);
  gl_present_thread_stop();
  EXPECT_EQ(gl_present_thread_current_slot(), -1);
  // Seeded with 9 so the zeros below prove that a refused submit still writes both outputs.
  uint64_t fence = 9, waited = 9;
  EXPECT_EQ(gl_present_thread_submit(1, &fence, &waited), -1);
  EXPECT_EQ(fence, 0u);
  EXPECT_EQ(waited, 0u);
}

TEST_F(PresentThreadTest, WithTwoSlotsASubmitWaitsForTheSlotBeingPresented) {
  start(2);
  presenter.gate_open = false;
  ASSERT_EQ(gl_present_thread_submit(1, nullptr, nullptr), 1);
  presenter.wait_until_presenting(1);  // slot 0 is presenting, slot 1 drawn
  int slot = -1;
  uint64_t waited = 0;
  // This submit hands over slot 1 and needs slot 0 back, which is still held at the gate. It runs
  // on its own thread because it blocks until the gate opens.
  std::thread worker([&] { slot = gl_present_thread_submit(2, nullptr, &waited); });
  std::this_thread::sleep_for(30ms);
  presenter.open_gate();
  worker.join();
  EXPECT_EQ(slot, 0);
  EXPECT_GT(waited, 0u);
  const PresentThreadStats s = stats();
  // Only the second submit waited; the first found slot 1 free. The total therefore equals that
  // single wait.
  EXPECT_EQ(s.waits, 1u);
  EXPECT_EQ(s.wait_ns, waited);
  EXPECT_EQ(s.submits, 2u);
  EXPECT_EQ(s.slots, 2);
}

TEST_F(PresentThreadTest, StopPresentsTheQueuedSlotsFirst) {
  start(4);
  presenter.gate_open = false;
  ASSERT_EQ(gl_present_thread_submit(1, nullptr, nullptr), 1);
  // Slot 0 must be out of the queue before the next submits. Otherwise it could be counted with
  // slots 1 and 2, and the high mark would be 3 instead of 2.
  presenter.wait_until_presenting(1);
  ASSERT_EQ(gl_present_thread_submit(2, nullptr, nullptr), 2);
  ASSERT_EQ(gl_present_thread_submit(3, nullptr, nullptr), 3);
  EXPECT_EQ(stats().queued_high, 2);
  std::thread stopper([] { gl_present_thread_stop(); });
  std::this_thread::sleep_for(20ms);
  presenter.open_gate();
  stopper.join();
  EXPECT_EQ(presenter.presented, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(stats().presents, 3u);
  EXPECT_EQ(presenter.deleted, (std::vector<uint64_t>{100, 101, 102})) << "fences nobody took are deleted at exit";
  EXPECT_EQ(presenter.binds, 2) << "bound at start, released at exit";
}

TEST_F(PresentThreadTest, ATakenOverFenceGoesToTheCallerOrIsDeleted) {
  start(2);
  ASSERT_EQ(gl_present_thread_submit(1, nullptr, nullptr), 1);
  gl_present_thread_flush();  // slot 0 presented: fence 100
  uint64_t fence = 0;
  // Drawing moves back into slot 0, so the fence of its last present, 100, is handed out through
  // the pointer.
  ASSERT_EQ(gl_present_thread_submit(2, &fence, nullptr), 0);
  EXPECT_EQ(fence, 100u) << "the caller owns it now";
  EXPECT_TRUE(presenter.deleted.empty());
  gl_present_thread_flush();  // slot 1 presented: fence 101
  // With no pointer to receive fence 101, it is deleted instead.
  ASSERT_EQ(gl_present_thread_submit(3, nullptr, nullptr), 1);
  {
    std::lock_guard guard(presenter.lock);
    EXPECT_EQ(presenter.deleted, (std::vector<uint64_t>{101}));
  }
}

}  // namespace
