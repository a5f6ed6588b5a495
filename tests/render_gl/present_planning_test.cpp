// Command-list capture and present planning for frame generation, against
// the neutral frame-generation answers and against a double of frame
// generation that plans. No context: planning only decides; the present it
// holds goes through the dispatch it is given.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "planning_double.h"
#include "render_gl/gl_wide.h"
#include "render_gl/hooks/framegen.h"
#include "render_gl/render_gl.h"
#include "render_gl/threaded_state.h"

namespace {

// Builds the record a present planner reads: a zeroed head with six argument words and their count
// at the given offsets. The copies go through memcpy because the bytes are not an array of
// integers.
std::vector<uint8_t> present_record(int32_t x, int32_t y, int32_t w, int32_t h) {
  std::vector<uint8_t> record(kPresentRecordHead, 0);
  const int32_t args[6] = {x, y, w, h, 0, 0};
  std::memcpy(record.data() + kPresentArgsOffset, args, sizeof(args));
  const uint32_t count = 6;
  std::memcpy(record.data() + kPresentArgCountOffset, &count, sizeof(count));
  return record;
}

// The dispatch is a plain function pointer with no user argument, so its counts are static and the
// fixture clears them before each test.
struct Dispatches {
  static inline int count = 0, while_holding = 0;
  static void dispatch(int, const void*) {
    count += 1;
    // Sampled during the call, which shows whether the planner had its holding flag up while it
    // dispatched the present.
    while_holding += gl_rt_present_holding();
  }
};

// The planning double, counting ticks, deferred presents and closed lists.
struct PlanningDouble {
  // Static because the hooks are lambdas without captures and have nowhere else to keep a count.
  static inline int ticks = 0, deferred = 0, closed = 0;
  static void install() {
    ticks = deferred = closed = 0;
    // The shared double goes in first: it sets its own close hook, which would otherwise replace
    // the counting one below.
    install_planning_that_plans();
    FramegenHooks& h = framegen_hooks;
    // Counts the tick, then answers with a time one millisecond (1,000,000 ns) after now.
    h.framegen_rt_tick = [](void*, uint64_t now) { return ++ticks, now + 1000000; };
    h.framegen_present_deferred_frame = [] { ++deferred; };
    h.framegen_close_command_list = [] {
      ++closed;
      gl_rt_capture_list(0).valid = true;
      gl_rt_capture_advance();
    };
  }
};

// The hooks and the planner's state are global, so each test starts from a reset planner and gives
// the hooks back as it found them.
class FrameGenerationTest : public ::testing::Test {
 public:
  void SetUp() override {
    saved = framegen_hooks;
    gl_rt_plan_reset();
    Dispatches::count = Dispatches::while_holding = 0;
  }
  void TearDown() override {
    framegen_hooks = saved;
    gl_rt_plan_reset();
  }
  // Sends one present with opcode 31 through the planner. The result is 1 when the frame is held
  // and 0 when it is not; gl_rt_plan_message() then tells why.
  static int plan(int32_t x, int32_t y, int32_t w, int32_t h, int skip = 0) {
    const std::vector<uint8_t> record = present_record(x, y, w, h);
    return gl_rt_plan_present(31, record.data(), uint32_t(record.size()), skip, Dispatches::dispatch);
  }
  // N comes from the braced list, so the size in bytes always matches the words: seven words give
  // 28.
  template <size_t N>
  static void record(int op, const int32_t (&words)[N]) {
    gl_rt_capture_record(op, words, uint32_t(sizeof(words)));
  }
  FramegenHooks saved{};
};

TEST_F(FrameGenerationTest, NeutralFrameGenerationNeverPlans) {
  struct Case {
    int32_t x, y, w, h;
    const char* message;
  };
  // The second case repeats the first rectangle and counts as a duplicate, so four presents make
  // three flips. A change of position or of size alone is enough for a flip.
  const Case cases[] = {
      {0, 0, 320, 240, "older list invalid"},
      {0, 0, 320, 240, "duplicate present"},
      {0, 240, 320, 240, "older list invalid"},
      {0, 0, 512, 240, "older list invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(plan(c.x, c.y, c.w, c.h), 0);
    EXPECT_EQ(std::string(gl_rt_plan_message()), c.message);
  }
  EXPECT_EQ(Dispatches::count, 0);
  PresentPlanStats stats{};
  gl_rt_plan_stats(&stats);
  EXPECT_EQ(stats.flips, 3u);
  EXPECT_EQ(stats.duplicates, 1u);
  EXPECT_EQ(stats.held, 0u);
}

TEST_F(FrameGenerationTest, APlanHoldsTheRealFrameUntilTheNextFlip) {
  PlanningDouble::install();
  // A plan needs an older closed list to set against the newer one, so the first present can only
  // supply that list.
  EXPECT_EQ(plan(0, 0, 320, 240), 0);
  EXPECT_STREQ(gl_rt_plan_message(), "older list invalid");
  // Set beforehand so that the check below proves the held present cleared it.
  rt_worker.last_present_skipped = true;
  EXPECT_EQ(plan(0, 240, 320, 240), 1);
  EXPECT_STREQ(gl_rt_plan_message(), "");
  EXPECT_FALSE(rt_worker.last_present_skipped) << "a held frame counts as shown";
  EXPECT_EQ(Dispatches::count, 1);
  // Holding was on inside the dispatch and is off again once the planner returns.
  EXPECT_EQ(Dispatches::while_holding, 1);
  EXPECT_EQ(gl_rt_present_holding(), 0);
  EXPECT_EQ(PlanningDouble::ticks, 1);
  const FrameGenHeldPlan* held = gl_rt_held_plan();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->count, 2);
  // At 59.94 Hz a frame lasts about 16,683,350 ns. Two in-between frames and the real one share
  // it, so presents are about 5,561,117 ns apart.
  EXPECT_NEAR(double(held->frame_interval_ns), 1e9 / 59.94, 1e3);
  EXPECT_EQ(held->first_inbetween_ns, held->present_ns + held->present_interval_ns);
  EXPECT_NEAR(double(held->present_interval_ns), double(held->frame_interval_ns) / 3, 1);
  // The same buffer again while its frame is held: neither shown nor stale.
  EXPECT_EQ(plan(0, 240, 320, 240), 1);
  EXPECT_EQ(Dispatches::count, 1);
  // The next flip shows the held frame first.
  EXPECT_EQ(plan(0, 0, 320, 240), 1);
  EXPECT_EQ(PlanningDouble::deferred, 1);
  // Three flips closed three lists; the repeated present in between closed none.
  EXPECT_EQ(PlanningDouble::closed, 3);
  PresentPlanStats stats{};
  gl_rt_plan_stats(&stats);
  EXPECT_EQ(stats.held, 2u);
  EXPECT_EQ(stats.frames_per_flip, 2);
}

// A wide present's display is the plane's native width (320 without a
// plane), from x and y with the height its third argument gives.
TEST_F(FrameGenerationTest, AWidePresentPlansTheNativeWidthOfThePlane) {
  struct Case {
    int32_t width, extension, native;
  };
  // The native width is the plane less its extension on both sides: 448 - 2 * 32 = 384.
  for (const Case c : {Case{0, 0, 320}, Case{448, 32, 384}}) {
    SCOPED_TRACE(c.width);
    gl_rt_plan_reset();
    PlanningDouble::install();
    gl_wide.width = c.width;
    gl_wide.extension = c.extension;
    // For opcode 32 the third argument is the height, so 240 goes where a plain present has its
    // width.
    std::vector<uint8_t> record = present_record(0, 0, 240, 0);
    gl_rt_plan_present(32, record.data(), uint32_t(record.size()), 0, Dispatches::dispatch);
    // Closing moves the capture on, so the list just closed is found one step back, at index 1.
    const FrameGenCommandList& closed = gl_rt_capture_list(1);
    EXPECT_TRUE(closed.wide);
    EXPECT_EQ(closed.display_w, c.native);
    EXPECT_EQ(closed.display_h, 240);
    EXPECT_EQ(closed.wide_extension, c.extension);
  }
  // The fixture does not save gl_wide, so the plane is cleared by hand for the tests that follow.
  gl_wide.width = gl_wide.extension = 0;
}

TEST_F(FrameGenerationTest, AHeldFrameTheTickShowedIsNotShownAgain) {
  PlanningDouble::install();
  plan(0, 0, 320, 240);
  ASSERT_EQ(plan(0, 240, 320, 240), 1);
  // Tells the planner the held frame has reached the screen. It drops the held plan, so the next
  // flip has nothing to show first and never calls the deferred present.
  gl_rt_plan_held_frame_shown();
  EXPECT_EQ(gl_rt_held_plan(), nullptr);
  EXPECT_EQ(plan(0, 0, 320, 240), 1);
  EXPECT_EQ(PlanningDouble::deferred, 0);
}

TEST_F(FrameGenerationTest, ADisplaySizeChangeEndsThePlanWithBothSizes) {
  PlanningDouble::install();
  plan(0, 0, 320, 240);
  EXPECT_EQ(plan(0, 240, 512, 240), 0);
  // The message gives each display as width x height @ x, y. Only the size ends the plan: the
  // other tests move between the same two positions and still plan.
  EXPECT_STREQ(gl_rt_plan_message(), "display size changed 320x240@0,0 -> 512x240@0,240");
  EXPECT_EQ(Dispatches::count, 0);
}

TEST_F(FrameGenerationTest, AResetRequestForgetsTheOlderFrames) {
  PlanningDouble::install();
  plan(0, 0, 320, 240);
  // The next present finds no usable older list, just like the very first one, and planning
  // resumes with the present after it.
  gl_rt_plan_request_reset();
  EXPECT_EQ(plan(0, 240, 320, 240), 0);
  EXPECT_STREQ(gl_rt_plan_message(), "older list invalid");
  EXPECT_EQ(plan(0, 0, 320, 240), 1);
  PresentPlanStats stats{};
  gl_rt_plan_stats(&stats);
  EXPECT_EQ(stats.resets, 1u);
}

TEST_F(FrameGenerationTest, AnyNoFromFrameGenerationEndsThePlan) {
  using Setter = void (*)();
  // Each refusal replaces one hook of a double that otherwise agrees to everything, so the message
  // can only come from that hook.
  struct Case {
    Setter refuse;
    const char* message;
  };
  const Case cases[] = {
      {[] { framegen_hooks.framegen_ensure_surface = [](int32_t) { return 0; }; }, "no generation surface"},
      {[] { framegen_hooks.framegen_breaker_ready = [](double) { return 0; }; }, "breaker not ready"},
      {[] {
         framegen_hooks.framegen_count_inbetween = [](double, double, double, double, double, int32_t) { return 0; };
       },
       "too expensive"},
      {[] { framegen_hooks.framegen_solve_camera = [] { return 0; }; }, "no camera solution"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    gl_rt_plan_reset();
    PlanningDouble::install();
    // Has to follow install(), which would put the agreeing hook back.
    c.refuse();
    Dispatches::count = 0;
    EXPECT_EQ(plan(0, 0, 320, 240), 0);
    EXPECT_EQ(plan(0, 240, 320, 240), 0);
    EXPECT_STREQ(gl_rt_plan_message(), c.message);
    EXPECT_EQ(Dispatches::count, 0);
    // A refused plan ends before the tick and before any dispatch, so nothing is left held.
    EXPECT_EQ(PlanningDouble::ticks, 0);
  }
}

// Trips and the breaker, with generation recent or idle.
struct TripDouble {
  // Reasons are kept in the order they were given, so a test can check both their number and their
  // text.
  static inline std::vector<std::string> trips;
  static inline std::vector<double> breaker;
  static inline int caps = 0;
  static inline bool recent = false;
  static inline double gpu_s = 0.010;
  // Clears the recorded calls but leaves recent and gpu_s as they are; a test sets those after
  // installing.
  static void install() {
    PlanningDouble::install();
    trips.clear();
    breaker.clear();
    caps = 0;
    FramegenHooks& h = framegen_hooks;
    // Zero is the answer for idle, while the current time makes generation look as recent as it
    // can be.
    h.framegen_last_generated_ns = [] { return recent ? gl_now_ns() : uint64_t{0}; };
    h.framegen_last_generated_gpu_s = [] { return gpu_s; };
    h.framegen_trip = [](const char* reason) { trips.emplace_back(reason); };
    // Each call appends its three values, so one flat vector shows both how often the breaker was
    // set up and with what.
    h.framegen_breaker_init = [](double hold, double max_hold, double window) {
      breaker.insert(breaker.end(), {hold, max_hold, window});
    };
    h.framegen_ramp_cap = [](int32_t, double) { ++caps; };
  }
};

TEST_F(FrameGenerationTest, GuestLateTripsOnlyWhileGenerating) {
  struct Case {
    bool recent;
    int32_t method;
    double gpu_s;
    size_t trips;
    uint64_t counted;
  };
  // Every signal goes one way: it trips, or it is counted in late_signals. With warp the cost
  // decides too: 0.001 s is counted, 0.010 s trips.
  const Case cases[] = {
      {true, kFrameGenGeometry, 0.010, 1, 0},
      {false, kFrameGenGeometry, 0.010, 0, 1},
      {true, kFrameGenWarp, 0.001, 0, 1},  // a cheap warp does not make the guest late
      {true, kFrameGenWarp, 0.010, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "recent " << c.recent << " method " << c.method << " gpu " << c.gpu_s);
    gl_rt_plan_reset();
    TripDouble::install();
    TripDouble::recent = c.recent;
    TripDouble::gpu_s = c.gpu_s;
    gl_rt_set_frame_generation_method(c.method);
    // Only leaves a note; the present that follows acts on it, so the results are read after
    // plan().
    gl_rt_plan_note_guest_late();
    plan(0, 0, 320, 240);
    PresentPlanStats stats{};
    gl_rt_plan_stats(&stats);
    ASSERT_EQ(TripDouble::trips.size(), c.trips);
    if (c.trips) {
      EXPECT_EQ(TripDouble::trips[0], "guest late");
    }
    EXPECT_EQ(stats.late_signals, c.counted);
  }
  gl_rt_set_frame_generation_method(kFrameGenGeometry);
}

TEST_F(FrameGenerationTest, AStalePresentWhileGeneratingIsOverloaded) {
  TripDouble::install();
  TripDouble::recent = true;
  plan(0, 0, 320, 240);
  // The last argument marks this present as skipped. With generation recent, that ends the plan
  // and caps the ramp once.
  EXPECT_EQ(plan(0, 240, 320, 240, 1), 0);
  EXPECT_STREQ(gl_rt_plan_message(), "overloaded");
  EXPECT_EQ(TripDouble::caps, 1);
  EXPECT_EQ(Dispatches::count, 0);
}

TEST_F(FrameGenerationTest, TheBreakerFollowsTheMethod) {
  TripDouble::install();
  gl_rt_set_frame_generation_method(kFrameGenGeometry);
  plan(0, 0, 320, 240);
  plan(0, 240, 320, 240);
  gl_rt_set_frame_generation_method(kFrameGenWarp);
  plan(0, 0, 320, 240);
  gl_rt_set_frame_generation_method(kFrameGenGeometry);
  // One triple for geometry and one for warp. The second geometry present adds none, and neither
  // does the last change of method, since no present follows it.
  const std::vector<double> expected = {0.5, 8.0, 2.0, 0.1, 1.0, 1.0};
  EXPECT_EQ(TripDouble::breaker, expected);
}

// 32-bit FNV-1a over the words' bytes, lowest byte first: 0x1234 is hashed as 0x34, 0x12, 0, 0.
uint32_t fnv1a(std::initializer_list<uint32_t> words) {
  uint32_t h = 0x811c9dc5u;
  for (uint32_t w : words)
    for (int b = 0; b < 4; ++b) h = (h ^ ((w >> (8 * b)) & 0xFF)) * 16777619u;
  return h;
}

TEST_F(FrameGenerationTest, AFillInTheSecondDisplaySwitchesTheCapturedList) {
  PlanningDouble::install();
  // These two presents teach the planner both displays, at y 0 and y 240, which the fills below
  // are matched against.
  plan(0, 0, 320, 240);
  plan(0, 240, 320, 240);
  ASSERT_EQ(PlanningDouble::closed, 2);
  // The address is kept because index 0 names another list once the capture advances.
  const FrameGenCommandList* before = &gl_rt_capture_list(0);
  record(7, {0, 0, 16, 16, 0x7FFF});  // into the first display: the list starts
  EXPECT_EQ(gl_rt_capture_display_index(), 0);
  EXPECT_EQ(PlanningDouble::closed, 2);
  // Row 250 lies in the second display, 240 to 479. The list is closed before this fill is stored,
  // so each of the two lists ends up with one record.
  record(7, {8, 250, 16, 16, 0x001F});  // into the second: the list closes
  EXPECT_EQ(gl_rt_capture_display_index(), 1);
  EXPECT_EQ(PlanningDouble::closed, 3);
  EXPECT_NE(&gl_rt_capture_list(0), before);
  ASSERT_EQ(gl_rt_capture_list(0).offsets.size(), 1u);
  EXPECT_EQ(gl_rt_capture_list(1).offsets.size(), 1u);
}

// Drawing outside every display seen keeps capturing into the same list.
constexpr int32_t kAside[4] = {600, 0, 1023, 511};

TEST_F(FrameGenerationTest, CapturedRecordsAndTheirGeometryItems) {
  record(20, kAside);
  // Positions are 16.16 fixed point, so 10 << 16 stands for 10.0. They serve the next primitive
  // only.
  record(5, {1, 10 << 16, 20 << 16, 30 << 16, 40 << 16, 50 << 16, 60 << 16});
  record(9, {1, 2, 3, 4, 5, 6, 0x1234});  // precise positions apply to this one
  record(9, {1, 2, 3, 4, 5, 6, 0x1234});  // and not to this one
  record(8, {0, 0, 1, 1, 2, 2});          // copies are not captured
  record(18, {0, 0, 1});                  // nor pokes
  const FrameGenCommandList& list = gl_rt_capture_list(0);
  ASSERT_EQ(list.offsets.size(), 4u);
  uint16_t op = 0;
  uint32_t size = 0;
  // A stored record has its 16-bit opcode at byte 0 and its 32-bit payload size at byte 4.
  std::memcpy(&op, list.records.data() + list.offsets[2], 2);
  std::memcpy(&size, list.records.data() + list.offsets[2] + 4, 4);
  EXPECT_EQ(op, 9);
  EXPECT_EQ(size, 28u);
  ASSERT_EQ(list.geometry.size(), 2u);
  const FrameGenGeometryItem& precise = list.geometry[0];
  EXPECT_EQ(precise.record_index, 2);
  // The hash takes the opcode and the last word but no positions, so a primitive that moves keeps
  // its hash.
  EXPECT_EQ(precise.hash, fnv1a({9, 0x1234}));
  // The words come as x, y pairs and are stored with the three x first, then the three y.
  const float precise_positions[6] = {10, 30, 50, 20, 40, 60};
  const float plain_positions[6] = {1, 3, 5, 2, 4, 6};
  for (int i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(precise.positions[i], precise_positions[i]);
    EXPECT_FLOAT_EQ(list.geometry[1].positions[i], plain_positions[i]);
  }
  EXPECT_EQ(list.geometry[1].draw_area[2], 1023);
}

TEST_F(FrameGenerationTest, ACameraRecordMarksTheOnePrimitiveItProjects) {
  int32_t camera[21] = {};
  camera[0] = 0x11223344;
  const int32_t projected[6] = {1, 2, 3, 4, 5, 6};
  // Words 3 to 8 are the projected positions; they equal those of the primitives below, which is
  // how the camera finds its match.
  std::memcpy(camera + 3, projected, sizeof(projected));
  for (int i = 0; i < 12; ++i) camera[9 + i] = 100 + i;
  record(20, kAside);
  // The count may already be above zero, so the test compares the difference.
  const uint64_t cameras = gl_rt_capture_camera_count();
  record(38, camera);
  EXPECT_EQ(gl_rt_capture_camera_count(), cameras + 1);
  record(9, {1, 2, 3, 4, 5, 6, 0});
  record(9, {1, 2, 3, 4, 5, 6, 0});
  const FrameGenCommandList& list = gl_rt_capture_list(0);
  ASSERT_EQ(list.geometry.size(), 2u);
  // The draw area is record 0 and the primitive record 1: the camera record takes no place in the
  // list.
  EXPECT_EQ(list.geometry[0].record_index, 1);
  EXPECT_EQ(std::memcmp(list.geometry[0].camera_match, camera, 12), 0);
  EXPECT_FLOAT_EQ(list.geometry[0].camera[11], 111.0f);
  // The second primitive has the same positions, yet its match stays zero because the first one
  // used the camera up.
  const uint8_t none[12] = {};
  EXPECT_EQ(std::memcmp(list.geometry[1].camera_match, none, 12), 0);
}

}  // namespace
