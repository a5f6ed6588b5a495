// Threaded rendering on a real context: the stream table recorded into the
// ring and replayed by the render worker reads back what the direct renderer
// draws; the barrier, the proxies' emulation-thread copies and the present
// records behave as the worker and the emulation thread need them to.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "core/hooks/netplay.h"
#include "core/timing/scheduler.h"
#include "gl_fixture.h"
#include "gl_streams.h"
#include "planning_double.h"
#include "gpu/backend.h"
#include "gpu/display.h"
#include "gpu/ports.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_tags.h"
#include "render_gl/gl_backend_ops.h"
#include "render_gl/gl_state.h"
#include "render_gl/hooks/framegen.h"
#include "render_gl/hooks/hdtex.h"
#include "render_gl/hooks/shell_present.h"
#include "render_gl/present_held_frame.h"
#include "render_gl/present_state.h"
#include "render_gl/threaded_state.h"

using namespace gl_streams;

namespace {

// Words in chunks with a guest frame boundary between chunks, so records of
// several frames are in flight at once.
void gp0_in_frames(const Words& words, size_t words_per_frame) {
  for (size_t at = 0; at < words.size(); at += words_per_frame) {
    const size_t end = std::min(words.size(), at + words_per_frame);
    GpuStream::gp0(Words(words.begin() + long(at), words.begin() + long(end)));
    gl_rt_frame_boundary();
  }
}

int differing_words(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
  int n = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
  return n + int(a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

std::vector<AcquireLogEntry> acquire_log() {
  std::vector<AcquireLogEntry> log(kAcquireLogEntries);
  log.resize(size_t(gl_ring_get_acquire_log(log.data(), kAcquireLogEntries)));
  return log;
}

RenderThreadStats ring_stats() {
  RenderThreadStats s{};
  gl_ring_get_stats(&s);
  return s;
}

// A present the worker cannot finish until the test lets it: the shot
// request it asks for on the worker waits on the gate.
struct PresentGate {
  static inline std::atomic<int> closed{0}, entered{0}, shots_asked{0};
  static bool take(char*, int) {
    shots_asked.fetch_add(1);
    entered.store(1);
    while (closed.load()) std::this_thread::yield();
    return false;
  }
};

class GlThreaded : public ::testing::Test {
 protected:
  void SetUp() override {
    // Shell-like, so the present thread can take the window.
    if (!start_shell_like_device(1)) GTEST_SKIP() << "no OpenGL 3.3 context here";
    gl_dithering(0);
    GpuStream::reset(1);
    saved_present_hooks = shell_present_hooks;
  }
  void TearDown() override {
    PresentGate::closed.store(0);
    gl_rt_stop();
    gl_configure_present_thread(0, 3);
    shell_present_hooks = saved_present_hooks;
    gl_set_overlay_source(nullptr);
    gpu_select_renderer(0);
    gl_shutdown();
    gl_dithering(1);
  }
  // Threaded rendering on, the GPU drawing through the threaded table.
  void start(int frames, uint64_t ring_size = kRenderRingSize) {
    ASSERT_EQ(gl_rt_start_sized(frames, ring_size), 1);
    ASSERT_EQ(gpu_active_backend(), gl_rt_ops());
    ASSERT_EQ(gl_select_ops(), gl_rt_ops());
  }
  ShellPresentHooks saved_present_hooks{};
};

// Every case of the stream table, recorded over several frames with one and
// with three frames in flight, reads back the direct renderer's words at 1x
// and 4x.
TEST_F(GlThreaded, StreamTableReadsBackTheDirectWords) {
  for (const int scale : {1, 4}) {
    if (scale != 1) {
      gpu_select_renderer(0);
      gl_shutdown();
      ASSERT_TRUE(GlDevice::start(scale));
      gl_dithering(0);
    }
    for (const int frames : {1, 3}) {
      for (const StreamCase& c : exact_cases()) {
        GpuStream::reset(1);
        GpuStream::gp0(c.words);
        const std::vector<uint16_t> direct = GpuStream::read_back();

        GpuStream::reset(1);
        start(frames);
        gp0_in_frames(c.words, 5);
        const std::vector<uint16_t> threaded = GpuStream::read_back();
        const RenderThreadStats s = ring_stats();
        gl_rt_stop();
        EXPECT_EQ(differing_words(direct, threaded), 0)
            << c.name << " at " << scale << "x with " << frames << " frame(s) in flight";
        EXPECT_GT(s.records, 0u) << c.name;
        EXPECT_EQ(gpu_active_backend(), gl_select_ops());
        EXPECT_EQ(gl_rt_active(), 0);
      }
    }
  }
}

// The same through the present thread with two and with four slots: the
// worker presents at every frame boundary into the slots while it draws, and
// what it drew reads back as the direct renderer's words.
TEST_F(GlThreaded, StreamTableThroughThePresentThreadReadsBackTheDirectWords) {
  const struct {
    int frames, slots;
  } configurations[] = {{1, 2}, {3, 2}, {1, 4}, {3, 4}};
  for (const auto& run : configurations) {
    for (const StreamCase& c : exact_cases()) {
      SCOPED_TRACE(c.name + " with " + std::to_string(run.frames) + " frame(s) in flight and " +
                   std::to_string(run.slots) + " slots");
      GpuStream::reset(1);
      GpuStream::gp0(c.words);
      const std::vector<uint16_t> direct = GpuStream::read_back();

      GpuStream::reset(1);
      std::string said;
      ASSERT_EQ(start_render_thread(run.frames, run.slots, &said), 1);
      ASSERT_EQ(gl_present_thread_on(), 1) << said;
      ASSERT_EQ(gpu_active_backend(), gl_rt_ops());
      uint64_t presents = 0;
      for (size_t at = 0; at < c.words.size(); at += 5) {
        const size_t end = std::min(c.words.size(), at + 5);
        GpuStream::gp0(Words(c.words.begin() + long(at), c.words.begin() + long(end)));
        gl_present_display(0, 0, 320, 240, 0, 0);
        ++presents;
        gl_rt_frame_boundary();
      }
      const std::vector<uint16_t> threaded = GpuStream::read_back();
      gl_ring_drain();
      gl_present_thread_flush();
      PresentThreadStats stats{};
      gl_present_thread_get_stats(&stats);
      gl_rt_stop();
      gl_configure_present_thread(0, 3);
      EXPECT_EQ(differing_words(direct, threaded), 0);
      EXPECT_EQ(stats.slots, run.slots);
      // Presents of an unchanged picture and those dropped while behind never
      // reach a slot; every slot handed over was shown.
      EXPECT_GE(stats.submits, 1u);
      EXPECT_LE(stats.submits + gl_rt_presents_stale(), presents);
      EXPECT_EQ(stats.presents, stats.submits);
      EXPECT_EQ(gl_present_thread_on(), 0);
      EXPECT_EQ(gl_rt_active(), 0);
      EXPECT_EQ(gpu_active_backend(), gl_select_ops());
    }
  }
}

TEST_F(GlThreaded, FramesInFlightAreClampedToOneThroughEight) {
  const struct {
    int asked, in_flight;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {8, 8}, {12, 8}};
  for (const auto& c : cases) {
    start(c.asked);
    EXPECT_EQ(ring_stats().max_frames, c.in_flight) << "asked " << c.asked;
    EXPECT_EQ(gl_rt_start(c.asked), 1) << "a second start answers that it runs";
    gl_rt_stop();
  }
}

TEST_F(GlThreaded, SecondBarrierInOneFrameLogsNothing) {
  start(2);
  gl_sync_render_thread("sync_cpu");
  gl_sync_render_thread("vram_diff");
  const std::vector<AcquireLogEntry> log = acquire_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_STREQ(log[0].reason, "sync_cpu");
  EXPECT_EQ(ring_stats().acquires, 1u);
  EXPECT_EQ(gl_rt_held(), 1);
  // The next eligible frame boundary hands the context back.
  gl_rt_frame_boundary();
  EXPECT_EQ(gl_rt_held(), 0);
  EXPECT_EQ(ring_stats().releases, 1u);
  EXPECT_EQ(gl_vram_view(), rt_control.snapshot);
}

// With HD-texture mode off the worker's snapshot stays its own: a barrier
// points the renderer at the emulation thread's video memory without copying
// the snapshot over it.
TEST_F(GlThreaded, BarrierLeavesTheEmulationVramAsItWas) {
  uint16_t* guest = gl_vram_view();
  guest[5 * 1024 + 7] = 0x1234;
  start(2);
  // An upload the GP0 port never wrote: only the snapshot gets it.
  const int32_t upload[4] = {7, 5, 1, 1};
  auto* payload = static_cast<uint8_t*>(gl_ring_reserve(19, 0, 18));
  ASSERT_NE(payload, nullptr);
  std::memcpy(payload, upload, sizeof upload);
  const uint16_t pixel = 0x4321;
  std::memcpy(payload + 16, &pixel, 2);
  gl_ring_commit();
  gl_sync_render_thread("diag");
  EXPECT_EQ(rt_control.snapshot[5 * 1024 + 7], 0x4321);
  EXPECT_EQ(guest[5 * 1024 + 7], 0x1234);
  EXPECT_EQ(gl_vram_view(), guest);
}

// A 24-bit display takes the context at the next gated operation, keeps it
// over the frame boundaries while it lasts and gives it back at the first
// boundary after it ends.
TEST_F(GlThreaded, TwentyFourBitDisplayKeepsTheContextUntilItEnds) {
  start(2);
  gpu_gp1_write(0x08000010);
  GpuStream::gp0({0x60102030, GpuStream::xy(10, 10), 0x00100010});
  ASSERT_EQ(gl_rt_held(), 1);
  std::vector<AcquireLogEntry> log = acquire_log();
  ASSERT_FALSE(log.empty());
  EXPECT_STREQ(log[0].reason, "depth24");
  gl_rt_frame_boundary();
  gl_rt_frame_boundary();
  EXPECT_EQ(gl_rt_held(), 1);
  EXPECT_EQ(ring_stats().releases, 0u);
  gpu_gp1_write(0x08000000);
  gl_rt_frame_boundary();
  EXPECT_EQ(gl_rt_held(), 0);
  EXPECT_EQ(acquire_log().size(), 1u);
}

// A render pass running guest code, or a netplay session, keeps threaded
// rendering from starting; one that begins while it runs keeps the context
// with the emulation thread from the next frame boundary until one finds it
// over.
TEST_F(GlThreaded, RenderPassesAndNetplayKeepRenderingDirect) {
  static bool netplay = false;
  const NetplayHooks saved = netplay_hooks;
  netplay_hooks.shell_netplay_active = [] { return netplay ? 1 : 0; };
  const struct {
    const char* name;
    void (*set)(bool on);
  } cases[] = {
      {"render pass", [](bool on) { psx_sched_set_renderpass_active(on); }},
      {"netplay", [](bool on) { netplay = on; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.set(true);
    EXPECT_EQ(gl_rt_start(2), 0);
    c.set(false);
    ASSERT_EQ(gl_rt_start(2), 1);
    c.set(true);
    gl_rt_frame_boundary();
    EXPECT_EQ(gl_rt_held(), 1);
    const std::vector<AcquireLogEntry> log = acquire_log();
    ASSERT_FALSE(log.empty());
    EXPECT_STREQ(log[0].reason, "ineligible");
    c.set(false);
    gl_rt_frame_boundary();
    EXPECT_EQ(gl_rt_held(), 0);
    gl_rt_stop();
  }
  netplay_hooks = saved;
}

// The whole of video memory fits one record of the 32 MiB ring; on a ring
// where it exceeds half, the upload runs directly after a barrier.
TEST_F(GlThreaded, UploadsLargerThanHalfTheRingRunDirectly) {
  const struct {
    uint64_t ring;
    uint64_t oversize;
    size_t acquires;
  } cases[] = {{kRenderRingSize, 0, 0}, {kRenderRingMinSize, 1, 1}};
  std::vector<uint16_t> pixels(1024 * 512);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint16_t(i * 7 + 3);
  Words upload = {0xA0000000, GpuStream::xy(0, 0), 512u << 16 | 1024u};
  for (size_t i = 0; i < pixels.size(); i += 2) upload.push_back(pixels[i] | uint32_t(pixels[i + 1]) << 16);
  for (const auto& c : cases) {
    GpuStream::reset(1);
    start(2, c.ring);
    const uint64_t records = ring_stats().records;
    GpuStream::gp0(upload);
    const RenderThreadStats s = ring_stats();
    EXPECT_EQ(s.oversize, c.oversize);
    EXPECT_EQ(s.records - records, c.oversize == 0 ? 1u : 0u);
    const std::vector<AcquireLogEntry> log = acquire_log();
    ASSERT_EQ(log.size(), c.acquires);
    if (c.acquires > 0) {
      EXPECT_STREQ(log[0].reason, "oversize_upload");
    }
    EXPECT_EQ(differing_words(GpuStream::read_back(), pixels), 0) << c.ring;
    gl_rt_stop();
  }
}

TEST_F(GlThreaded, DrawAreaAnswersBeforeTheWorkerSetsIt) {
  start(2);
  shell_present_hooks.shell_take_present_shot_request = PresentGate::take;
  PresentGate::closed.store(1);
  PresentGate::entered.store(0);
  GpuStream::gp0({0x60102030, GpuStream::xy(10, 10), 0x00100010});
  gl_present_display(0, 0, 320, 240, 0, 0);
  // The frame's end wakes a worker that went to sleep before the records.
  gl_ring_end_frame();
  while (!PresentGate::entered.load()) std::this_thread::yield();
  gpu_backend_set_draw_area(16, 32, 300, 200);
  int area[4] = {};
  gpu_backend_get_draw_area(&area[0], &area[1], &area[2], &area[3]);
  EXPECT_EQ(area[0], 16);
  EXPECT_EQ(area[1], 32);
  EXPECT_EQ(area[2], 300);
  EXPECT_EQ(area[3], 200);
  int worker_area[4] = {};
  gl_get_draw_area(&worker_area[0], &worker_area[1], &worker_area[2], &worker_area[3]);
  EXPECT_EQ(worker_area[2], 1023) << "the worker is still inside the present";
  PresentGate::closed.store(0);
  gl_sync_render_thread("diag");
  gpu_backend_get_draw_area(&area[0], &area[1], &area[2], &area[3]);
  EXPECT_EQ(area[2], 300);
}

TEST_F(GlThreaded, FifthWideKeyFindsNoSurface) {
  start(2);
  gpu_backend_wide_configure(424, 52);
  for (const int key : {0, 320, 640, 704}) {
    gpu_backend_wide_begin(key);
    EXPECT_TRUE(rt_control.copies.wide_target) << key;
    gpu_backend_wide_end();
    EXPECT_FALSE(rt_control.copies.wide_target);
  }
  const uint64_t records = ring_stats().records;
  gpu_backend_wide_begin(960);
  EXPECT_FALSE(rt_control.copies.wide_target);
  EXPECT_GE(ring_stats().records, records + 1) << "the begin is recorded all the same";
  gpu_backend_wide_begin(320);
  EXPECT_TRUE(rt_control.copies.wide_target) << "a known key still finds its surface";
}

// Two frames behind, the worker drops one present and shows the next even
// though it is still behind.
TEST_F(GlThreaded, WorkerTwoFramesBehindDropsOnePresent) {
  start(4);
  shell_present_hooks.shell_take_present_shot_request = PresentGate::take;
  PresentGate::closed.store(1);
  PresentGate::entered.store(0);
  PresentGate::shots_asked.store(0);
  GpuStream::gp0({0x60102030, GpuStream::xy(10, 10), 0x00100010});
  gl_present_display(0, 0, 320, 240, 0, 0);
  // The frame's end wakes a worker that went to sleep before the records.
  gl_ring_end_frame();
  while (!PresentGate::entered.load()) std::this_thread::yield();
  GpuStream::gp0({0x60302010, GpuStream::xy(20, 20), 0x00100010});
  gl_present_display(0, 0, 320, 240, 0, 0);
  gl_present_display(0, 0, 320, 240, 0, 0);
  for (int i = 0; i < 3; ++i) gl_ring_end_frame();
  PresentGate::closed.store(0);
  gl_ring_drain();
  EXPECT_EQ(gl_rt_presents_recorded(), 3u);
  EXPECT_EQ(gl_rt_presents_stale(), 1u);
  EXPECT_EQ(PresentGate::shots_asked.load(), 2);
}

// The present record is its 80-byte head alone, or the head with each
// overlay image the source has at that moment.
TEST_F(GlThreaded, PresentRecordCarriesTheOverlayImages) {
  static std::vector<uint32_t> menu(640 * 480, 0xFF204060u);
  static bool menu_open = false;
  gl_set_overlay_source([](OverlaySlot slot, OverlayImage* image) {
    if (slot != OverlaySlot::Menu || !menu_open) return false;
    *image = {menu.data(), 640, 480, 0.0f};
    return true;
  });
  start(2);
  const struct {
    bool menu;
    uint64_t payload;
  } cases[] = {{false, 80}, {true, 80 + 640 * 480 * 4}};
  for (const auto& c : cases) {
    menu_open = c.menu;
    const uint64_t bytes = ring_stats().bytes;
    const int32_t args[6] = {0, 0, 320, 240, 0, 0};
    ASSERT_EQ(gl_record_present(kOpPresentDisplay, 6, args), 1);
    EXPECT_EQ(ring_stats().bytes - bytes, (c.payload + 16 + 15) & ~uint64_t{15}) << c.menu;
  }
  gl_ring_drain();
  EXPECT_EQ(gl_rt_presents_recorded(), 2u);

  // While the worker replays a present with the menu, one recorded after the
  // menu closed carries no image of the record being replayed.
  shell_present_hooks.shell_take_present_shot_request = PresentGate::take;
  PresentGate::closed.store(1);
  PresentGate::entered.store(0);
  menu_open = true;
  GpuStream::gp0({0x60102030, GpuStream::xy(10, 10), 0x00100010});  // a changed picture is presented
  const int32_t args[6] = {0, 0, 320, 240, 0, 0};
  ASSERT_EQ(gl_record_present(kOpPresentDisplay, 6, args), 1);
  gl_ring_end_frame();
  while (!PresentGate::entered.load()) std::this_thread::yield();
  menu_open = false;
  const uint64_t bytes = ring_stats().bytes;
  ASSERT_EQ(gl_record_present(kOpPresentDisplay, 6, args), 1);
  EXPECT_EQ(ring_stats().bytes - bytes, 96u);
  PresentGate::closed.store(0);
  gl_ring_drain();
}

// The threaded poke puts the pixel into the emulation thread's video memory
// as well, so a read-back through the barrier, and the snapshot refreshed at
// the next hand-back, keep it.
TEST_F(GlThreaded, PokeReachesTheEmulationVram) {
  start(2);
  gpu_backend_poke(100, 50, 0x7C1F);
  EXPECT_EQ(gpu_vram()[50 * 1024 + 100], 0x7C1F) << "before any barrier";
  EXPECT_EQ(gpu_backend_vram_read(100, 50), 0x7C1F);
  gl_rt_frame_boundary();
  EXPECT_EQ(rt_control.snapshot[50 * 1024 + 100], 0x7C1F);
  EXPECT_EQ(GpuStream::read_back()[50 * 1024 + 100], 0x7C1F);
}

// A peek request returns once the worker has filled the buffer.
TEST_F(GlThreaded, PeekRequestReturnsWithTheBufferFilled) {
  start(2);
  GpuStream::gp0({0x020000F8, GpuStream::xy(64, 32), 0x00100010});
  std::vector<uint16_t> out(16 * 16, 0xAAAA);
  ASSERT_EQ(gl_fbo_peek_request(64, 32, 16, 16, out.data()), 1);
  EXPECT_EQ(gl_rt_held(), 0) << "the peek runs on the worker, in ring order";
  for (uint16_t word : out) ASSERT_EQ(word & 0x7FFF, 0x001F) << std::hex << word;
  EXPECT_EQ(gl_fbo_peek_request(1020, 0, 16, 16, out.data()), 0);
}

}  // namespace

namespace {

// The worker takes a record's widescreen classification from its header
// flags for that record alone; an empty upload is its four coordinates.
TEST_F(GlThreaded, RecordFlagsAndEmptyUploadsStayWithTheirRecord) {
  start(2);
  ASSERT_NE(gl_ring_reserve(35, 1 | 2 | 4 * 3, 4), nullptr);
  gl_ring_commit();
  gl_ring_drain();
  EXPECT_EQ(rt_worker.prim_classified, 0) << "reset after the record";
  EXPECT_EQ(rt_worker.prim_sprite_tagged, 1);
  EXPECT_EQ(rt_worker.prim_backdrop_class, 3);

  const uint16_t pixels[4] = {1, 2, 3, 4};
  // The first gated operation may carry the widescreen state (op 33) first.
  gl_rt_ops()->set_dither(0);
  const RenderThreadStats before = ring_stats();
  gl_rt_ops()->upload(10, 10, 0, 4, pixels);
  const RenderThreadStats after = ring_stats();
  EXPECT_EQ(after.records - before.records, 1u);
  EXPECT_EQ(after.bytes - before.bytes, 32u) << "a 16-byte payload behind its header";
  EXPECT_EQ(after.oversize, 0u);
}

}  // namespace

namespace {

// The worker stretches a wide draw with the widescreen values recorded with
// it, whatever the emulation thread's have become meanwhile: a textured edge
// recorded at 300 percent reaches the left margin's columns 5, 40 and 60 of
// a 640-wide plane (band 512) although the scale is 100 by the time the
// worker flushes it.
TEST_F(GlThreaded, WideDrawsStretchWithTheValuesTheirRecordsCarried) {
  start(4);
  GpuStream::gp0({0x020000FF, GpuStream::xy(512, 0), GpuStream::xy(64, 64)});  // red 15-bit texels
  shell_present_hooks.shell_take_present_shot_request = PresentGate::take;
  PresentGate::closed.store(1);
  PresentGate::entered.store(0);
  gl_present_display(0, 0, 320, 240, 0, 0);
  gl_ring_end_frame();
  while (!PresentGate::entered.load()) std::this_thread::yield();

  gpu_ws_set_textured_edges(1, 300);
  gpu_backend_wide_configure(640, 64);
  gpu_backend_wide_begin(0);
  gpu_backend_wide_clear(0, 0, 512, 0);
  GpuStream::gp0({0x25000000, GpuStream::xy(40, 10), 0, GpuStream::xy(200, 10), 0x1080000u | 20,
                  GpuStream::xy(40, 50), 20u << 8});
  gpu_backend_fill(900, 500, 1, 1, 0);  // flushes the batch on the worker
  const int frame_2d = gpu_ws_frame_is_2d();
  gpu_ws_set_textured_edges(1, 100);
  PresentGate::closed.store(0);
  gl_ring_drain();
  EXPECT_EQ(rt_worker.textured_edge_scale, 300);
  EXPECT_EQ(rt_worker.frame_2d, frame_2d);

  std::vector<uint32_t> px(640 * 512, 0x12345678u);
  ASSERT_EQ(gl_rt_ops()->render_wide_display(px.data(), 640 * 4, 0, 0, 512), 640 * 512);
  for (const int column : {5, 40, 60}) EXPECT_EQ(px[12 * 640 + column], 0xFFF80000u) << "column " << column;
  gpu_ws_set_textured_edges(0, 0);
  gpu_backend_wide_configure(0, 0);
}

// A dynamic-resolution step switches the scale on the worker with the
// display its record carried; outside the step the GPU's own geometry holds.
struct DynStep {
  static inline int level = 0, answered = 0;
  static inline DisplayGeometry seen{};
  static int apply(int32_t n) {
    level = n;
    answered = gl_rt_dyn_step_display(&seen) ? 1 : 0;
    return 0;
  }
};

TEST_F(GlThreaded, DynamicResolutionStepsSeeTheirRecordedDisplay) {
  const FramegenHooks saved = framegen_hooks;
  framegen_hooks.dynres_apply_scale = DynStep::apply;
  start(2);
  const int32_t step[6] = {3, 1, 64, 32, 320, 240};
  ASSERT_TRUE(rt_write_record(36, 0, step, sizeof step));
  gl_ring_drain();
  framegen_hooks = saved;
  EXPECT_EQ(DynStep::level, 3);
  EXPECT_EQ(DynStep::answered, 1);
  EXPECT_EQ(DynStep::seen.disabled, 1u);
  EXPECT_EQ(DynStep::seen.vram_x, 64);
  EXPECT_EQ(DynStep::seen.vram_y, 32);
  EXPECT_EQ(DynStep::seen.width, 320);
  EXPECT_EQ(DynStep::seen.height, 240);
  DisplayGeometry outside{};
  EXPECT_FALSE(gl_rt_dyn_step_display(&outside));
}

// A ring that cannot start undoes the start: the direct table, the game's
// video memory as the view and the context on the caller, which draws on.
TEST_F(GlThreaded, RingThatCannotStartLeavesRenderingDirect) {
  uint16_t* guest = gl_vram_view();
  EXPECT_EQ(gl_rt_start_sized(2, kRenderRingMinSize / 2), 0);
  EXPECT_EQ(gl_rt_active(), 0);
  EXPECT_NE(gl_select_ops(), gl_rt_ops());
  EXPECT_EQ(gpu_active_backend(), gl_select_ops());
  EXPECT_EQ(gl_vram_view(), guest);
  GpuStream::gp0({0x020000F8, GpuStream::xy(64, 32), 0x00100010});
  EXPECT_EQ(GpuStream::read_back()[32 * 1024 + 64] & 0x7FFF, 0x001F);
}

}  // namespace

namespace {

// A wide present is recorded only for a surface the emulation thread's
// copies know; the worker then presents it.
TEST_F(GlThreaded, WidePresentsNeedAKnownSurface) {
  start(2);
  gpu_backend_wide_configure(424, 52);
  gpu_backend_wide_begin(0);
  GpuStream::gp0({0x60102030, GpuStream::xy(10, 10), 0x00100010});
  gpu_backend_wide_end();
  EXPECT_FALSE(gl_present_wide_display(320, 0, 240, 0));
  EXPECT_EQ(gl_rt_presents_recorded(), 0u);
  EXPECT_TRUE(gl_present_wide_display(0, 0, 240, 0));
  EXPECT_EQ(gl_rt_presents_recorded(), 1u);
  gl_ring_drain();
  EXPECT_EQ(gl_rt_presents_stale(), 0u);
  EXPECT_EQ(gl_rt_held(), 0);
}

}  // namespace

namespace {

// HD-texture mode on (a test double for the texture pack): a barrier copies
// the worker's snapshot over the game's video memory first, and an upload
// bracket takes the context until it closes.
class GlThreadedHdTextures : public GlThreaded {
 protected:
  void SetUp() override {
    GlThreaded::SetUp();
    saved = gl_hdtex_hooks;
    gl_hdtex_hooks.hdtex_mode_on = [] { return 1; };
  }
  void TearDown() override {
    gl_hdtex_hooks = saved;
    GlThreaded::TearDown();
  }
  GlHdtexHooks saved{};
};

TEST_F(GlThreadedHdTextures, BarrierCopiesTheSnapshotBack) {
  uint16_t* guest = gl_vram_view();
  guest[5 * 1024 + 7] = 0x1234;
  start(2);
  const int32_t upload[4] = {7, 5, 1, 1};
  auto* payload = static_cast<uint8_t*>(gl_ring_reserve(19, 0, 18));
  ASSERT_NE(payload, nullptr);
  std::memcpy(payload, upload, sizeof upload);
  const uint16_t pixel = 0x4321;
  std::memcpy(payload + 16, &pixel, 2);
  gl_ring_commit();
  gl_sync_render_thread("hd_diag");
  EXPECT_EQ(guest[5 * 1024 + 7], 0x4321);
}

TEST_F(GlThreadedHdTextures, UploadBracketHoldsTheContextUntilItCloses) {
  start(2);
  gpu_backend_upload_begin(0, 0, 16, 16);
  ASSERT_EQ(gl_rt_held(), 1);
  EXPECT_STREQ(acquire_log()[0].reason, "hd_upload");
  gl_rt_frame_boundary();
  EXPECT_EQ(gl_rt_held(), 1) << "the bracket is open";
  gl_rt_ops()->hd_upload(0);
  gl_rt_frame_boundary();
  EXPECT_EQ(gl_rt_held(), 0);
}

}  // namespace

namespace {

// A projected triangle beyond the console's range is recorded whole and
// drawn by the worker as the direct renderer draws it.
TEST_F(GlThreaded, ProjectedTrianglesDrawAsDirectly) {
  const double g = 128.0 / 255.0;
  const ProjectedVertex corners[3] = {
      {-50, 10, 1, 0, 0, g, g, g}, {100, 10, 1, 50, 0, g, g, g}, {-50, 60, 1, 0, 50, g, g, g}};
  const Words texels = {0x020000FF, GpuStream::xy(640, 0), GpuStream::xy(64, 64)};
  GpuStream::gp0(texels);
  EXPECT_EQ(projected_oversize(corners, 0x10A, 0, 0, -1, 1, 0), 1);
  const std::vector<uint16_t> direct = GpuStream::read_back();

  GpuStream::reset(1);
  start(2);
  GpuStream::gp0(texels);
  const uint64_t records = ring_stats().records;
  EXPECT_EQ(projected_oversize(corners, 0x10A, 0, 0, -1, 1, 0), 0) << "recorded, not drawn here";
  EXPECT_GE(ring_stats().records, records + 1);
  EXPECT_EQ(differing_words(GpuStream::read_back(), direct), 0);
}

}  // namespace

namespace {

// The worker's frame-cost timing and frame generation's capture and planning,
// switched on for a case, with frame generation's table as the case left it.
class GlThreadedFrameHooks : public GlThreaded {
 protected:
  void SetUp() override {
    GlThreaded::SetUp();
    saved = framegen_hooks;
    shell_present_hooks.shell_take_present_shot_request = PresentGate::take;
    PresentGate::closed.store(0);
    PresentGate::shots_asked.store(0);
  }
  void TearDown() override {
    gl_rt_set_frame_timing(0);
    gl_rt_set_frame_generation(0);
    GlThreaded::TearDown();
    framegen_hooks = saved;
  }
  static RenderCostStats frame_cost() {
    RenderCostStats s{};
    gl_rt_get_frame_cost(&s);
    return s;
  }
  static PresentPlanStats plan_stats() {
    PresentPlanStats s{};
    gl_rt_plan_stats(&s);
    return s;
  }
  static void fill_at(int x, int y) { GpuStream::gp0({0x020000F8, GpuStream::xy(x, y), 0x00100010}); }
  FramegenHooks saved{};
};

// Each guest frame boundary closes the worker's measurement of its frame,
// and a barrier inside a frame voids that frame; with neither timing nor
// frame generation on, the boundaries write nothing.
TEST_F(GlThreadedFrameHooks, FrameBoundariesCloseFrameCostsAndABarrierVoidsItsFrame) {
  start(2);
  const uint64_t records = ring_stats().records;
  for (int i = 0; i < 3; ++i) gl_rt_frame_boundary();
  EXPECT_EQ(ring_stats().records, records);
  gl_rt_stop();

  const RenderCostStats before = frame_cost();
  gl_rt_set_frame_timing(1);
  start(2);
  for (int i = 0; i < 4; ++i) {
    fill_at(16 * i, 0);
    gl_rt_frame_boundary();
  }
  // The GPU finishes the timed frames; the next frame mark harvests them.
  gl_sync_render_thread("frame_cost_finish");
  gl.Finish();
  gl_rt_frame_boundary();
  fill_at(0, 16);
  gl_rt_frame_boundary();
  gl_ring_drain();
  const RenderCostStats timed = frame_cost();
  EXPECT_GE(timed.samples - before.samples, 4u);
  EXPECT_LE(timed.samples - before.samples, 5u);
  EXPECT_EQ(timed.voided_frames, before.voided_frames);

  fill_at(0, 32);
  gl_sync_render_thread("frame_cost_void");
  gl_rt_frame_boundary();
  gl_ring_drain();
  const RenderCostStats voided = frame_cost();
  EXPECT_EQ(voided.voided_frames - before.voided_frames, 1u);
  EXPECT_EQ(voided.samples, timed.samples);
}

// With frame generation on, the worker copies the records of a frame into
// the list that follows the display they draw into, plans every present, and
// without a plan shows it as it would otherwise. A barrier resets the plan.
TEST_F(GlThreadedFrameHooks, FrameGenerationCapturesRecordsAndPlansEachPresent) {
  gl_rt_set_frame_generation(1);
  start(2);
  gl_present_display(0, 0, 320, 240, 0, 0);
  fill_at(16, 16);
  GpuStream::gp0({0x20102030, GpuStream::xy(20, 20), GpuStream::xy(60, 20), GpuStream::xy(20, 60)});
  gl_rt_frame_boundary();
  gl_present_display(0, 240, 320, 240, 0, 0);
  gl_rt_frame_boundary();
  gl_ring_drain();
  EXPECT_EQ(gl_rt_capture_display_index(), 0);
  const FrameGenCommandList& list = gl_rt_capture_list(0);
  EXPECT_EQ(list.geometry.size(), 1u);
  EXPECT_GE(list.offsets.size(), 2u);
  PresentPlanStats plan = plan_stats();
  EXPECT_EQ(plan.flips, 2u);
  EXPECT_EQ(plan.resets, 0u);
  EXPECT_STREQ(gl_rt_plan_message(), "older list invalid");
  EXPECT_EQ(PresentGate::shots_asked.load(), 2) << "both presents shown";
  EXPECT_EQ(gl_rt_presents_stale(), 0u);

  gl_sync_render_thread("plan_reset");
  gl_rt_frame_boundary();
  gl_present_display(0, 0, 320, 240, 0, 0);
  gl_ring_drain();
  plan = plan_stats();
  EXPECT_EQ(plan.resets, 1u);
  EXPECT_EQ(plan.flips, 3u);
  EXPECT_EQ(PresentGate::shots_asked.load(), 3);
}

// A plan holds the real frame back: its present ends by keeping the window
// image for frame generation instead of swapping, and the next flip has
// frame generation present it.
struct Planner {
  static inline std::atomic<int> deferred{0};
};

TEST_F(GlThreadedFrameHooks, APlannedPresentKeepsTheWindowImageInsteadOfSwapping) {
  Planner::deferred.store(0);
  install_planning_that_plans();
  framegen_hooks.framegen_present_deferred_frame = [] {
    Planner::deferred.fetch_add(1);
    gl_held_frame().available = false;
  };
  gl_rt_set_frame_generation(1);
  start(2);
  gl_present_display(0, 0, 320, 240, 0, 0);
  gl_ring_drain();
  EXPECT_FALSE(gl_held_frame().available) << "no plan for the first flip";
  gl_present_display(0, 240, 320, 240, 0, 0);
  gl_ring_drain();
  EXPECT_STREQ(gl_rt_plan_message(), "");
  const GlHeldFrame held = gl_held_frame();
  EXPECT_TRUE(held.available);
  int w = 0, h_px = 0;
  gl_drawable_size(&w, &h_px);
  EXPECT_EQ(held.width, w);
  EXPECT_EQ(held.height, h_px);
  EXPECT_NE(held.framebuffer, 0u);
  EXPECT_EQ(PresentGate::shots_asked.load(), 2) << "shots are served before the frame is kept";
  // The next flip shows the held frame first, then is held in its turn.
  gl_present_display(0, 0, 320, 240, 0, 0);
  gl_ring_drain();
  EXPECT_EQ(Planner::deferred.load(), 1);
  EXPECT_TRUE(gl_held_frame().available);
}

// A late guest frame seen at the boundary reaches the next present's plan,
// which only counts it while nothing was generated lately.
struct LateTracker {
  static inline std::atomic<int> steps{0};
  static inline double slack1 = 0, slack2 = 0;
  static int step(FramegenLateTracker*, double, double one, double two) {
    slack1 = one;
    slack2 = two;
    steps.fetch_add(1);
    return 1;
  }
};

TEST_F(GlThreadedFrameHooks, GuestLateAtABoundaryReachesTheNextPlan) {
  framegen_hooks.framegen_guest_rate = [] { return 50.0; };
  framegen_hooks.framegen_late_tracker_step = LateTracker::step;
  LateTracker::steps.store(0);
  start(2);
  gl_rt_frame_boundary();
  EXPECT_EQ(LateTracker::steps.load(), 0) << "frame generation off";
  gl_rt_set_frame_generation(1);
  gl_rt_frame_boundary();
  EXPECT_EQ(LateTracker::steps.load(), 1);
  EXPECT_DOUBLE_EQ(LateTracker::slack1, 1 / 50.0);
  EXPECT_DOUBLE_EQ(LateTracker::slack2, 2 / 50.0);
  gl_present_display(0, 0, 320, 240, 0, 0);
  gl_ring_drain();
  const PresentPlanStats plan = plan_stats();
  EXPECT_EQ(plan.late_signals, 1u);
  EXPECT_EQ(plan.trips, 0u);
}

}  // namespace
