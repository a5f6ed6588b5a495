// A step that only counts the drive's timers down skips the rest of the
// step: each state is run on that road and on the one that takes every part
// of every step, and the two runs must raise the same interrupts at the same
// cycles, answer the same next events and end in the same state.
#include <cstring>
#include <string>

#include "cdrom/controller/state.h"
#include "controller_disc.h"
#include "controller_fixture.h"

namespace cdrom_test {
namespace {

// Chunks of guest time between register accesses: single cycles, chunks
// that end inside a sector interval and ones that cross it.
constexpr uint32_t kChunks[] = {1, 2, 777, 5000, 39000, 1, 100000, 451584, 3, 225792, 64, 300000};
constexpr uint32_t kRounds = 4;

struct Trace {
  std::vector<uint64_t> raised;   // the cycles the CD-ROM line was seen up
  std::vector<uint32_t> answers;  // the next-event answer after each chunk
  std::vector<uint8_t> flags;     // the interrupt the guest read
  std::vector<uint64_t> records;  // the controller's record after each chunk
};

// The controller's record as bytes, less what differs between runs of the
// same guest time.
std::vector<uint8_t> record_bytes(uint64_t first_timing) {
  CdromState r = cd;
  r.disc = nullptr;  // each run opens its own image
  // The timing records go on numbering from the run before: those the run
  // opened count from its first.
  for (int64_t* seq : {&r.int1_timing_seq, &r.deferred_timing_seq}) {
    if (*seq >= int64_t(first_timing)) *seq -= int64_t(first_timing);
  }
  for (CdromBurst& b : r.bursts) b.first_ms = b.last_ms = 0;  // host time
  const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
  return {bytes, bytes + sizeof r};
}

uint64_t fnv(const std::vector<uint8_t>& bytes) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
  return h;
}

class CdromStepRoads : public ControllerTest {
 protected:
  void TearDown() override { cdrom_step_counts_down_alone = true; }

 public:
  struct Case {
    const char* name;
    void (*arrange)();
    bool raises = true;  // the guest sees an interrupt raised
  };

  // Both runs start from the same record, counters included.
  Trace run(const Case& c, bool alone, const CdromState& start) {
    cdrom_init("");  // closes the image of the run before
    cd = start;
    SetUp();
    const uint64_t first_timing = cdrom_timing_sequence();
    cdrom_step_counts_down_alone = alone;
    psx_scheduler.cycle = 1;
    c.arrange();
    Trace t;
    for (uint32_t round = 0; round < kRounds; ++round) {
      for (uint32_t chunk : kChunks) {
        advance(chunk);
        t.answers.push_back(cdrom_cycles_to_next_event(kCdromLine));
        t.records.push_back(fnv(record_bytes(first_timing)));
        // The guest takes an interrupt it sees raised or finds by polling.
        const uint8_t pending = flags();
        if (line()) t.raised.push_back(now());
        if (!line() && pending == 0) continue;
        t.flags.push_back(pending);
        response();
        acknowledge();
      }
    }
    return t;
  }
};

void mount_data_disc() {
  DiscBuilder b;
  b.data(200);
  cdrom_init(b.write("roads").c_str());
}

void setloc_and_read(uint8_t mode, uint8_t read_cmd) {
  ControllerTest::first_response(0x0E, {mode});
  ControllerTest::first_response(0x02, {0x00, 0x02, 0x10});
  ControllerTest::command(read_cmd);
}

TEST_F(CdromStepRoads, BothRoadsRaiseTheSameInterruptsAtTheSameCycles) {
  const Case cases[] = {
      {"sector timer", [] { cd.reading = 1, cd.read_timer = 40000; }},
      {"play timer", [] { cd.cdda_playing = 1, cd.cdda_timer = 30000; }, false},
      {"both timers", [] { cd.reading = 1, cd.read_timer = 6000, cd.cdda_playing = 1, cd.cdda_timer = 5001; }},
      {"timer ends at the first cycle", [] { cd.reading = 1, cd.read_timer = 1; }},
      {"reading behind a raised interrupt", [] { cd.reading = 1, cd.read_timer = 9000, cd.irq_flags = 3; }},
      {"reading with a deferred sector", [] { cd.reading = 1, cd.read_timer = 9000, cd.deferred_pending = 1; }},
      {"reading behind a delivered interrupt",
       [] { cd.reading = 1, cd.read_timer = 9000, cd.irq_flags = 1, cd.irq_delivered = 1; }},
      {"reading while an interrupt waits for its delivery",
       [] { cd.reading = 1, cd.read_timer = 90000, cd.irq_flags = 3, cd.irq_deadline = 20000; }},
      {"sped-up drive behind a delivered interrupt",
       [] { cd.reading = 1, cd.read_timer = 9000, cd.irq_flags = 1, cd.irq_delivered = 1, cd.divisor = 2; }},
      {"warm route with a deferred sector",
       [] { cd.reading = 1, cd.read_timer = 9000, cd.deferred_pending = 1, cd.route_active = 1; }, false},
      {"playing behind a masked interrupt",
       [] { cd.cdda_playing = 1, cd.cdda_timer = 30000, cd.irq_flags = 2, cd.irq_enable = 0x18; }, false},
      {"reading with a second response due",
       [] { cd.reading = 1, cd.read_timer = 90000, cd.pending_active = 1, cd.pending_cmd = 9,
            cd.pending_deadline = 20000; }},
      {"reading with a deferred deadline", [] { cd.reading = 1, cd.read_timer = 90000, cd.deferred_deadline = 7000; }},
      {"reading with the lid open",
       [] { cd.reading = 1, cd.read_timer = 90000, cd.lid_open = 1, cd.lid_close_deadline = 30000; }},
      {"reading with an end of data held", [] { cd.reading = 1, cd.read_timer = 90000, cd.data_end_pending = 1; }},
      {"disc read at double speed", [] {
         mount_data_disc();
         setloc_and_read(0x80, 0x06);
       }},
      {"disc read at single speed with whole sectors", [] {
         mount_data_disc();
         setloc_and_read(0x20, 0x1B);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cdrom_init("");
    const CdromState start = cd;  // with no image
    const Trace every_part = run(c, false, start);
    const Trace alone = run(c, true, start);
    EXPECT_EQ(alone.raised, every_part.raised);
    EXPECT_EQ(alone.flags, every_part.flags);
    EXPECT_EQ(alone.answers, every_part.answers);
    EXPECT_TRUE(alone.records == every_part.records) << "the controller's record differs";
    EXPECT_EQ(!every_part.raised.empty(), c.raises);
  }
}

}  // namespace
}  // namespace cdrom_test
