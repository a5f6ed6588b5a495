// The linked-list walker on a list of our own, channel 2's list through the
// registers (the hold, the cancel, the loop guard) and the DMA save record.
#include <cstring>
#include <map>
#include <vector>

#include "core/exec/exec.h"
#include "core/hooks/gpu.h"
#include "gpu/diagnostics.h"
#include "tests/devices/dma_fixture.h"
#include "tests/gpu/widescreen_scene.h"

namespace {

// Checks the linked-list walker at two levels. First the walker runs alone over a word map whose
// callbacks record what it delivers, which fixes its cycle count, its end conditions and its
// read-ahead. Then the same kind of list goes through channel 2's registers into the real GPU,
// where a start either holds until the list is over or, inside a device event, leaves the walk to
// later steps. The last tests save a walk half way, load it again and try records that must be
// refused.
constexpr uint32_t kMasterAndCh2 = 0x00800000 | 1u << 18;

// A walk over a word map that records every callback.
struct FakeList {
  // An address that was not set reads as 0, because the read callback uses the map's operator[].
  std::map<uint32_t, uint32_t> ram;
  std::vector<uint32_t> words, packets;
  int ends = 0;
  bool cut_short = false;

  static FakeList& of(void* ctx) { return *static_cast<FakeList*>(ctx); }
  // Defined below the struct: the callbacks need the complete type.
  static const DmaLinkedListOps kOps;
};

// The walker gets its context as a void pointer, so each callback turns it back into the list with
// of(). The packet callback records the word count, which is 0 for an empty header.
const DmaLinkedListOps FakeList::kOps = {
    nullptr,
    [](void* ctx, uint32_t a) { return of(ctx).ram[a]; },
    nullptr,
    [](void* ctx, uint32_t, uint32_t n) {
      of(ctx).packets.push_back(n);
      return true;
    },
    [](void* ctx, uint32_t, uint32_t w) { of(ctx).words.push_back(w); },
    [](void* ctx, bool cut) {
      ++of(ctx).ends;
      of(ctx).cut_short = cut;
    },
};

TEST(DmaListWalk, EmptyHeaderEndsAfterOneCycle) {
  FakeList list;
  list.ram[0x100] = 0x00FFFFFF;
  DmaListWalk walk;
  dma_list_walk_begin(&walk, 0x100, 16);
  EXPECT_EQ(dma_list_walk_wait(&walk), 1u);
  dma_list_walk(&walk, 1, &FakeList::kOps, &list);
  EXPECT_FALSE(walk.active);
  EXPECT_EQ(list.ends, 1);
  EXPECT_FALSE(list.cut_short);
  // An empty header still announces a packet, one of 0 words.
  EXPECT_EQ(list.packets, std::vector<uint32_t>{0});
  // The first empty header gets index 0, so the index counts from there and not from 1.
  EXPECT_EQ(walk.slot_index, 0);
  EXPECT_EQ(walk.words_read, 1u);
  EXPECT_EQ(dma_list_walk_wait(&walk), kNoDeviceEvent);
}

TEST(DmaListWalk, PacketOfThreeWordsTakesFourCycles) {
  FakeList list;
  // The top byte is the word count and the low 24 bits are the link: 3 words follow, then the list
  // goes on at 0x200.
  list.ram[0x100] = 0x03000200;
  list.ram[0x104] = 11, list.ram[0x108] = 22, list.ram[0x10C] = 33;
  list.ram[0x200] = 0x00FFFFFF;
  DmaListWalk walk;
  dma_list_walk_begin(&walk, 0x100, 16);
  // The first cycle reads the header and starts the packet without delivering a word; the next
  // three deliver one each.
  const size_t delivered[] = {0, 1, 2, 3};
  for (size_t expected : delivered) {
    dma_list_walk(&walk, 1, &FakeList::kOps, &list);
    EXPECT_EQ(list.words.size(), expected);
  }
  EXPECT_TRUE(walk.active);
  dma_list_walk(&walk, 1, &FakeList::kOps, &list);
  EXPECT_EQ(list.words, (std::vector<uint32_t>{11, 22, 33}));
  EXPECT_EQ(list.ends, 1);
  // Two headers and three data words.
  EXPECT_EQ(walk.words_read, 5u);
  EXPECT_EQ(walk.slot_index, 0) << "only empty packets advance the slot index";
}

TEST(DmaListWalk, ABudgetShortOfTheWaitOnlyCountsDown) {
  FakeList list;
  list.ram[0x100] = 0x01FFFFFF;
  DmaListWalk walk;
  dma_list_walk_begin(&walk, 0x100, 16);
  dma_list_walk(&walk, 1, &FakeList::kOps, &list);  // header and packet start
  EXPECT_EQ(walk.wait, 1u);
  // One word is left and the link is the end marker, so the walk ends after one of these 100
  // cycles and ignores the rest.
  dma_list_walk(&walk, 100, &FakeList::kOps, &list);
  EXPECT_EQ(list.words.size(), 1u);
  EXPECT_FALSE(walk.active);
}

TEST(DmaListWalk, LoopStopsAtTheHeaderLimit) {
  FakeList list;
  list.ram[0x100] = 0x00000100;  // links to itself
  DmaListWalk walk;
  dma_list_walk_begin(&walk, 0x100, 16);
  // The budget is far above the limit of 16 headers, so it is the limit that ends the walk, and
  // the end callback is told it was cut short.
  dma_list_walk(&walk, 1000, &FakeList::kOps, &list);
  EXPECT_FALSE(walk.active);
  EXPECT_TRUE(list.cut_short);
  EXPECT_EQ(walk.headers_read, 16u);
}

TEST(DmaListWalk, NothingWithoutAReader) {
  DmaListWalk walk;
  dma_list_walk_begin(&walk, 0x100, 16);
  // With no read callback, or no callbacks at all, the walk must stay where it began: active, with
  // one cycle to wait.
  DmaLinkedListOps none{};
  dma_list_walk(&walk, 10, &none, nullptr);
  dma_list_walk(&walk, 10, nullptr, nullptr);
  EXPECT_TRUE(walk.active);
  EXPECT_EQ(walk.wait, 1u);
}

// The read-ahead names the cycle the walk ends on from any point of it: a
// list walked a cycle at a time from the start, and from every cycle on.
TEST(DmaListWalk, TheReadAheadNamesTheCycleTheWalkEnds) {
  const struct {
    const char* what;
    std::map<uint32_t, uint32_t> ram;
  } cases[] = {
      {"one empty header", {{0x100, 0x00FFFFFF}}},
      {"a packet ends the list", {{0x100, 0x03FFFFFF}, {0x104, 1}, {0x108, 2}, {0x10C, 3}}},
      {"an empty header ends the list", {{0x100, 0x02000200}, {0x104, 1}, {0x108, 2}, {0x200, 0x00FFFFFF}}},
      {"empty headers between packets",
       {{0x100, 0x00000200}, {0x200, 0x01000300}, {0x204, 7}, {0x300, 0x00000400}, {0x400, 0x02FFFFFF}}},
      {"a loop cut short at the limit", {{0x100, 0x01000100}, {0x104, 9}}},
  };
  for (const auto& c : cases) {
    FakeList list{c.ram};
    DmaListWalk walk;
    dma_list_walk_begin(&walk, 0x100, 16);
    uint32_t cycles = 0;
    // Stepping one cycle at a time gives the true length. A packet of 3 words that ends the list
    // takes 4 cycles, so after 1 cycle the read-ahead must answer 3.
    for (; walk.active; ++cycles) dma_list_walk(&walk, 1, &FakeList::kOps, &list);
    for (uint32_t done = 0; done < cycles; ++done) {
      FakeList again{c.ram};
      DmaListWalk part;
      dma_list_walk_begin(&part, 0x100, 16);
      for (uint32_t i = 0; i < done; ++i) dma_list_walk(&part, 1, &FakeList::kOps, &again);
      // Copied before the read-ahead, which gets the same callbacks and could otherwise add words
      // unnoticed.
      const std::vector<uint32_t> words = again.words;
      EXPECT_EQ(dma_list_walk_cycles_to_end(&part, &FakeList::kOps, &again), cycles - done) << c.what << " at " << done;
      EXPECT_EQ(again.words, words) << c.what << ": reading ahead delivers nothing";
    }
    // A finished walk has no end to name.
    EXPECT_EQ(dma_list_walk_cycles_to_end(&walk, &FakeList::kOps, &list), kNoDeviceEvent) << c.what;
  }
}

class DmaGpuList : public DmaTest {
 protected:
  static constexpr uint32_t kList = 0x10000;

  // Two fills of 16x8 at (32,16) and (64,16), then the end marker.
  void two_fills() {
    // A header holds the word count above bit 24 and the next header's address below it. The three
    // words that follow are one fill: colour with command 0x02, then y and x, then height and
    // width.
    put(kList, 3u << 24 | (kList + 0x100));
    put(kList + 4, 0x020000FF);  // red
    put(kList + 8, 16u << 16 | 32);
    put(kList + 12, 8u << 16 | 16);
    put(kList + 0x100, 3u << 24 | 0xFFFFFF);
    put(kList + 0x104, 0x0200FF00);  // green
    put(kList + 0x108, 16u << 16 | 64);
    put(kList + 0x10C, 8u << 16 | 16);
  }
  static GpuOtStats stats() {
    GpuOtStats s;
    dma_gpu_ot_stats(&s);
    return s;
  }
};

TEST_F(DmaGpuList, TheChcrStoreRunsTheWholeList) {
  two_fills();
  // Bit 23 is the interrupt master enable and bit 18 is channel 2's own enable; with both set, the
  // end of the list raises the DMA line.
  reg(kDicr, kMasterAndCh2);
  const uint64_t t0 = psx_scheduler.cycle;
  DmaHoldTotals before;
  dma_hold_snapshot(&before, nullptr);
  // Bit 24 starts the channel, 0x400 selects linked-list mode and bit 0 sends from RAM to the
  // device.
  start(2, kList, 0, 0x01000401);
  EXPECT_EQ(px(32, 16), 0x001F);
  // The last pixel of the second fill: 64 + 16 - 1 and 16 + 8 - 1.
  EXPECT_EQ(px(79, 23), 0x03E0);
  EXPECT_EQ(read(chcr(2)) & 1u << 24, 0u);
  EXPECT_EQ(read(madr(2)), 0xFFFFFFu);
  EXPECT_TRUE(dma_line_raised());
  EXPECT_EQ(psx_scheduler.cycle - t0, 8u) << "a header with its packet start, then a cycle per word";
  const GpuOtStats s = stats();
  EXPECT_EQ(s.completes, 1u);
  EXPECT_EQ(s.nodes_last, 2u);
  // Headers count as words here: 2 headers and 2 packets of 3.
  EXPECT_EQ(s.words_last, 8u);
  DmaHoldTotals after;
  const DmaHoldRecord* ring;
  dma_hold_snapshot(&after, &ring);
  ASSERT_EQ(after.count, before.count + 1);
  // The total before the start is the new record's position; the mask wraps it, which needs a ring
  // size that is a power of two.
  const DmaHoldRecord& h = ring[before.count & (kDmaHoldEntries - 1)];
  EXPECT_EQ(h.held_cycles, 8u);
  EXPECT_EQ(h.words, 8u);
  EXPECT_EQ(h.still_active, 0);
}

// The hold steps the devices to the list's end in whole chunks: the GPU gets
// the same words, a frame due during the list sees the same of them, and the
// list ends on the same cycle with the same interrupt as when every cycle is
// stepped on its own.
namespace list_runs {

struct Result {
  uint64_t cycles, words;
  int64_t words_at_frame;
  std::vector<uint16_t> vram;
  uint32_t madr, nodes, list_words;
  bool irq;
};

// Kept outside the test because the frame hook is a plain function pointer, so its lambda can't
// capture anything. A value of -1 means that no frame came during the run.
int64_t words_at_frame;
uint64_t words_at_start;
// A header the frame's host work rewrites (at 0 none).
uint32_t frame_rewrites, frame_rewrite_word;

}  // namespace list_runs

TEST_F(DmaGpuList, TheHoldDeliversAsEveryCycleSteppedAlone) {
  constexpr uint32_t kNoFrame = 0;
  const struct {
    const char* what;
    std::vector<std::pair<uint32_t, uint32_t>> words;
    // Cycles stepped alone before a second start makes the rest of the walk a hold; 0 holds from
    // the first start.
    uint32_t cycles_before_hold;
    uint32_t frame_after;
    // Expected totals. Each header costs a cycle and each data word another, so two fills take 8
    // cycles for 6 GPU words. The loop has 262144 headers with one word each, 524288 cycles, and
    // one more on which it is cut.
    uint64_t cycles, gpu_words;
    // A header changed by the frame shortens the list after the hold has begun: the second one
    // turns into an end marker, so the list ends after 4 + 1 cycles with 3 words instead of 8 with
    // 6. A hold that trusted an end worked out before the frame would miss this.
    uint32_t frame_rewrites = 0, frame_rewrite_word = 0;
  } cases[] = {
      {"two fills, the last packet ends the list",
       {{0, 3u << 24 | (kList + 0x100)}, {4, 0x020000FF}, {8, 16u << 16 | 32}, {12, 8u << 16 | 16},
        {0x100, 3u << 24 | 0xFFFFFF}, {0x104, 0x0200FF00}, {0x108, 16u << 16 | 64}, {0x10C, 8u << 16 | 16}},
       0, 5, 8, 6},
      {"empty nodes around a packet, an empty one ends",
       {{0, kList + 0x10}, {0x10, 3u << 24 | (kList + 0x20)}, {0x14, 0x02FF0000}, {0x18, 4u << 16 | 8}, {0x1C, 4u << 16 | 8},
        {0x20, kList + 0x30}, {0x30, 0xFFFFFF}},
       0, kNoFrame, 7, 3},
      {"a triangle split over two nodes",
       {{0, 2u << 24 | (kList + 0x40)}, {4, 0x200000FF}, {8, 10u << 16 | 10}, {0x40, 2u << 24 | 0xFFFFFF},
        {0x44, 10u << 16 | 40}, {0x48, 40u << 16 | 10}},
       0, 3, 6, 4},
      {"a walk under way when the hold starts",
       {{0, 3u << 24 | (kList + 0x100)}, {4, 0x020000FF}, {8, 16u << 16 | 32}, {12, 8u << 16 | 16},
        {0x100, kList + 0x200}, {0x200, 3u << 24 | 0xFFFFFF}, {0x204, 0x0200FF00}, {0x208, 16u << 16 | 64},
        {0x20C, 8u << 16 | 16}},
       3, 4, 9, 6},
      {"the frame's host work ends the list at its second header",
       {{0, 3u << 24 | (kList + 0x100)}, {4, 0x020000FF}, {8, 16u << 16 | 32}, {12, 8u << 16 | 16},
        {0x100, 3u << 24 | 0xFFFFFF}, {0x104, 0x0200FF00}, {0x108, 16u << 16 | 64}, {0x10C, 8u << 16 | 16}},
       0, 2, 5, 3, kList + 0x100, 0x00FFFFFF},
      {"a loop cut short at the header limit", {{0, 1u << 24 | kList}, {4, 0x00000000}}, 0, 1000, 524289, 262144},
  };
  void (*const frame_hook)() = gpu_hooks.gpu_vblank;
  gpu_hooks.gpu_vblank = [] {
    list_runs::words_at_frame = int64_t(gpu_gp0_write_count() - list_runs::words_at_start);
    if (list_runs::frame_rewrites) put(list_runs::frame_rewrites, list_runs::frame_rewrite_word);
  };
  // Runs one case from a reset DMA and GPU, either stepping every cycle or with a hold, and
  // returns what can be compared.
  const auto run = [&](const auto& c, bool hold) {
    dma_reset();
    gpu_init();
    gp0({0xE3000000, 0xE4000000 | 511u << 10 | 1023u});
    psx_memory_map.i_stat = 0;
    for (const auto& [offset, word] : c.words) put(kList + offset, word);
    // Moves the accumulator forward by all the cycles left to the frame except frame_after, so the
    // frame comes that many cycles from now.
    if (c.frame_after != kNoFrame)
      psx_vblank_accum_set(psx_vblank_accum_get() + psx_vblank_cycles_left() - c.frame_after);
    list_runs::words_at_frame = -1;
    list_runs::frame_rewrites = c.frame_rewrites;
    list_runs::frame_rewrite_word = c.frame_rewrite_word;
    // Taken after the drawing-area words above, so that only the list's words are counted.
    list_runs::words_at_start = gpu_gp0_write_count();
    reg(kDicr, kMasterAndCh2);
    const uint64_t t0 = psx_scheduler.cycle;
    const auto step_alone = [] {
      ++psx_scheduler.cycle;
      psx_sched_run_events();
    };
    DmaHoldTotals before;
    dma_hold_snapshot(&before, nullptr);
    // The loop case prints a guard message; capturing it keeps the test's output quiet, and the
    // capture has to be ended below before the next run begins one.
    testing::internal::CaptureStderr();
    const bool hold_at_start = hold && c.cycles_before_hold == 0;
    // The hold is blocked both for the stepped run and for a case that has to walk some cycles
    // before its hold.
    psx_scheduler.in_step = !hold_at_start;  // inside an event a start does not hold
    start(2, kList, 0, 0x01000401);
    psx_scheduler.in_step = 0;
    for (uint32_t i = 0; i < c.cycles_before_hold; ++i) step_alone();
    if (hold && !hold_at_start) reg(chcr(2), 0x01000401);  // a start while the walk runs holds it
    while (dma_gpu_list_active()) step_alone();
    testing::internal::GetCapturedStderr();
    if (hold) {
      DmaHoldTotals after;
      const DmaHoldRecord* ring;
      dma_hold_snapshot(&after, &ring);
      EXPECT_EQ(after.count, before.count + 1) << c.what;
      const DmaHoldRecord& h = ring[before.count & (kDmaHoldEntries - 1)];
      EXPECT_EQ(h.still_active, 0) << c.what;
      // Without a frame, one advance reaches the end of the list. With one, the hold must stop
      // there first, since the frame's work may look at the GPU or change the list.
      EXPECT_EQ(h.steps, c.frame_after == kNoFrame ? 1u : 2u) << c.what << ": advances to the frame and the end";
    }
    const GpuOtStats s = stats();
    return list_runs::Result{psx_scheduler.cycle - t0,
                             gpu_gp0_write_count() - list_runs::words_at_start,
                             list_runs::words_at_frame,
                             std::vector<uint16_t>(gpu_vram(), gpu_vram() + 1024 * 512),
                             read(madr(2)),
                             s.nodes_last,
                             s.words_last,
                             dma_line_raised()};
  };
  for (const auto& c : cases) {
    // The stepped run is the reference: it is checked against the table first, then the held run
    // is checked against it.
    const list_runs::Result alone = run(c, false);
    const list_runs::Result held = run(c, true);
    EXPECT_EQ(alone.cycles, c.cycles) << c.what;
    EXPECT_EQ(alone.words, c.gpu_words) << c.what;
    if (c.frame_after != kNoFrame) {
      // The frame has to fall inside the list, with some words delivered and some to come, or the
      // comparison at the frame would prove nothing.
      EXPECT_TRUE(alone.words_at_frame > 0 && uint64_t(alone.words_at_frame) < alone.words) << c.what;
    }
    EXPECT_EQ(held.cycles, alone.cycles) << c.what;
    EXPECT_EQ(held.words, alone.words) << c.what;
    EXPECT_EQ(held.words_at_frame, alone.words_at_frame) << c.what;
    EXPECT_EQ(c.frame_after == kNoFrame, alone.words_at_frame < 0) << c.what;
    EXPECT_TRUE(held.vram == alone.vram) << c.what;
    EXPECT_EQ(held.madr, alone.madr) << c.what;
    EXPECT_EQ(held.nodes, alone.nodes) << c.what;
    EXPECT_EQ(held.list_words, alone.list_words) << c.what;
    EXPECT_TRUE(held.irq && alone.irq) << c.what;
  }
  // Reached even when a case fails, because the loop uses EXPECT and no ASSERT; the next test gets
  // its own hook back.
  gpu_hooks.gpu_vblank = frame_hook;
}

// The list's start runs the widescreen prescan over it and the walk checks
// every packet against that record: in projection mode the HUD quad at
// X 160..200 draws squashed about its group's anchor, 160..190.
TEST_F(DmaGpuList, TheStartPrescansTheListForHudGroups) {
  const ws_scene::Scene scene = ws_scene::build();
  ws_scene::set_display();
  shell_frame_counter = 100;
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  gpu_ws_set_full_2d(1);
  gpu_ws_set_auto_ui_squash(1);
  start(2, scene.head, 0, 0x01000401);
  WsPrescanCounters c;
  gpu_ws_prescan_counters(&c);
  // Shows that the prescan found something, as a stale count of 0 would also hold for an empty
  // record.
  EXPECT_GT(gpu_ws_prescan_item_count(), 0);
  EXPECT_EQ(c.stale, 0u);
  const uint16_t hud = 0x039C;
  // X 185 lies in both the squashed and the full quad, X 195 only in the full one, so the pair
  // tells the two widths apart.
  EXPECT_EQ(px(185, 70), hud);
  EXPECT_NE(px(195, 70), hud);
  // These settings outlive the test, so they are switched back for the tests that follow.
  gpu_ws_set_auto_ui_squash(0);
  gpu_ws_set_full_2d(0);
  gpu_ws_set_aspect(4, 3, 0, 0, kWsOff);
  shell_frame_counter = 0;
}

// The GPU's packet index counts the empty ordering-table entries the walk
// passes; outside a walk it is 0xFFFF. A loaded state with a walk under way
// prescans its list again and takes the walk's index.
TEST_F(DmaGpuList, PacketIndexFollowsTheWalkAndLoadedStates) {
  put(kList, kList + 0x10);  // two empty entries, then the fills
  put(kList + 0x10, kList + 0x20);
  put(kList + 0x20, 3u << 24 | 0xFFFFFF);
  put(kList + 0x24, 0x020000FF);
  put(kList + 0x28, 16u << 16 | 32);
  put(kList + 0x2C, 8u << 16 | 16);
  EXPECT_EQ(gpu_packet_index(), 0xFFFF);
  psx_scheduler.in_step = 1;  // no hold: walk step by step
  start(2, kList, 0, 0x01000401);
  psx_scheduler.in_step = 0;
  ASSERT_TRUE(dma_gpu_list_active());
  // Two cycles read the two empty headers, which get indices 0 and 1.
  dma_advance(2);
  EXPECT_EQ(gpu_packet_index(), 1);
  std::vector<uint8_t> record(253);
  dma_save_state(record.data());
  // The fill needs 4 more cycles; the rest of the budget goes unused.
  dma_advance(100);
  EXPECT_FALSE(dma_gpu_list_active());
  EXPECT_EQ(gpu_packet_index(), 0xFFFF);

  // Projection with HUD grouping: the load's prescan finds the list again.
  ws_scene::set_display();
  shell_frame_counter = 100;
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  gpu_ws_set_full_2d(1);
  gpu_ws_set_auto_ui_squash(1);
  const uint32_t generation = gpu_ws_prescan_generation();
  // The record was taken at index 1 and the walk has since ended, so the index has to come from
  // the loaded state.
  ASSERT_TRUE(dma_load_state(record.data(), uint32_t(record.size())));
  EXPECT_EQ(gpu_packet_index(), 1);
  EXPECT_NE(gpu_ws_prescan_generation(), generation);
  gpu_ws_set_auto_ui_squash(0);
  gpu_ws_set_full_2d(0);
  gpu_ws_set_aspect(4, 3, 0, 0, kWsOff);
  shell_frame_counter = 0;
}

TEST_F(DmaGpuList, ClearingTheStartBitCancelsWithoutAFlag) {
  two_fills();
  reg(kDicr, kMasterAndCh2);
  psx_scheduler.in_step = 1;  // a start inside a device event does not hold
  start(2, kList, 0, 0x01000401);
  psx_scheduler.in_step = 0;
  EXPECT_TRUE(dma_gpu_list_active());
  // Reads of the control register during a walk are counted, and the cancel record takes over
  // their number.
  for (int i = 0; i < 5; ++i) read(chcr(2));
  // The same control word without bit 24, which drops the walk.
  reg(chcr(2), 0x00000401);
  EXPECT_FALSE(dma_gpu_list_active());
  const GpuOtStats s = stats();
  EXPECT_EQ(s.cancels, 1u);
  EXPECT_EQ(s.cancels_ring[0].polls, 5u);
  EXPECT_EQ(s.reads_in_walk, 5u);
  // No cycle was stepped, so the address is still that of the first header.
  EXPECT_EQ(read(madr(2)), kList);
  EXPECT_FALSE(dma_line_raised());
  EXPECT_EQ(px(32, 16), 0) << "nothing was drawn";
}

TEST_F(DmaGpuList, AStartInsideAnEventWalksUnderTheDeviceStep) {
  two_fills();
  psx_scheduler.in_step = 1;
  start(2, kList, 0, 0x01000401);
  psx_scheduler.in_step = 0;
  EXPECT_EQ(dma_cycles_to_next_event(), 1u);
  // Four cycles cover one header and its three words, so the first fill is complete and the second
  // header not yet read.
  dma_advance(4);
  EXPECT_EQ(px(32, 16), 0x001F);
  EXPECT_EQ(px(64, 16), 0);
  dma_advance(4);
  EXPECT_EQ(px(64, 16), 0x03E0);
  EXPECT_FALSE(dma_gpu_list_active());
}

TEST_F(DmaGpuList, ALoopingListStopsAtTheGuardWithItsInterrupt) {
  put(kList, kList);  // an empty packet linking to itself
  reg(kDicr, kMasterAndCh2);
  testing::internal::CaptureStderr();
  start(2, kList, 0, 0x01000401);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("DMA ch2 list stopped after 262144 headers"), std::string::npos) << err;
  EXPECT_FALSE(dma_gpu_list_active());
  EXPECT_EQ(read(madr(2)), kList) << "MADR holds the last header read";
  EXPECT_TRUE(dma_line_raised());
}

TEST_F(DmaGpuList, ALinkOutsideRamFoldsIntoRam) {
  put(kList, 1u << 24 | 0x00FFFFF0);  // one word, then a link past 2 MB
  put(kList + 4, 0x020000FF);
  // The link 0xFFFFF0 loses the bits above 2 MB and lands here. MADR ending at 0xFFFFFF shows that
  // this marker was read, and that the link was not itself taken for the end.
  put(0x1FFFF0, 0x00FFFFFF);
  psx_scheduler.in_step = 1;
  start(2, kList, 0, 0x01000401);
  psx_scheduler.in_step = 0;
  dma_advance(10);
  EXPECT_FALSE(dma_gpu_list_active());
  EXPECT_EQ(read(madr(2)), 0xFFFFFFu);
}

// ---- The save record ----

TEST_F(DmaGpuList, RecordRoundTripContinuesAWalk) {
  two_fills();
  start(4, 0x4000, 0x00010010, 0x01000201);  // a timer running
  psx_scheduler.in_step = 1;
  start(2, kList, 0, 0x01000401);
  psx_scheduler.in_step = 0;
  // Stops after the header and two of its three words, so the record has to carry a position
  // inside a packet.
  dma_advance(3);
  const std::vector<uint8_t> record = saved();
  ASSERT_EQ(record.size(), 253u);
  dma_reset();
  ASSERT_TRUE(dma_load_state(record.data(), uint32_t(record.size())));
  EXPECT_EQ(saved(), record);
  // The remaining 5 of the list's 8 cycles. The GPU was not reset and still holds the first two
  // words of the fill, so a walk that resumed one word off would spoil the drawing.
  dma_advance(5);
  EXPECT_EQ(px(64, 16), 0x03E0) << "the walk went on from the same word";
  EXPECT_FALSE(dma_gpu_list_active());
}

TEST_F(DmaGpuList, RefusedRecordsLeaveTheControllerAsItWas) {
  two_fills();
  psx_scheduler.in_step = 1;
  start(2, kList, 0, 0x01000401);
  psx_scheduler.in_step = 0;
  // Taken two cycles before the live state, so a refused load that had already copied some fields
  // would show in the comparison.
  const std::vector<uint8_t> good = saved();
  dma_advance(2);
  const std::vector<uint8_t> live = saved();
  auto altered = [&](size_t offset, uint32_t value, size_t width) {
    std::vector<uint8_t> r = good;
    // Copies the low bytes of the value, so a width of 1 changes a single byte and leaves the
    // neighbouring fields valid.
    std::memcpy(r.data() + offset, &value, width);
    return r;
  };
  const struct {
    const char* what;
    std::vector<uint8_t> record;
  } cases[] = {
      {"short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"long", [&] { auto r = good; r.push_back(0); return r; }()},
      {"walk phase 4", altered(147, 4, 1)},
      {"word index past the packet", altered(146 + 4 + 16, 9, 4)},
      {"CD-ROM start outside RAM", altered(128 + 14, 0x900000, 4)},
      {"DICR bit 31", altered(88, 0x80000000, 4)},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(dma_load_state(c.record.data(), uint32_t(c.record.size()))) << c.what;
    EXPECT_EQ(saved(), live) << c.what;
  }
  // A null pointer is refused even with the right size.
  EXPECT_FALSE(dma_load_state(nullptr, 253));
}

}  // namespace
