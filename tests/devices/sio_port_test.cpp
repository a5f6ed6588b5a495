// SIO0's registers and transfer timing, byte by byte through the bus and the
// scheduler.
#include <cstring>
#include <vector>

#include "core/mem/polled_read.h"
#include "sio_fixture.h"

namespace {

class SioPortTest : public SioTest {
 protected:
  void SetUp() override {
    SioTest::SetUp();
    sio_pad_set_connected(0, 1);
  }
};

TEST_F(SioPortTest, ResetReadsAndUnknownOffsets) {
  // Bits 0x1 and 0x4 say that the transmitter is ready and idle, its state whenever no byte is
  // waiting or shifting.
  EXPECT_EQ(stat(), 0x0005);
  EXPECT_EQ(rx(), 0xFF);
  psx_mem_write16(kSioMode, 0x000D);
  psx_mem_write16(kSioBaud, 0x0088);
  EXPECT_EQ(psx_mem_read16(kSioMode), 0x000D);
  EXPECT_EQ(psx_mem_read16(kSioBaud), 0x0088);
  // SIO1 and the gaps read 0 and ignore stores.
  for (uint32_t offset : {0x2u, 0x6u, 0xCu, 0x10u, 0x14u, 0x1Au, 0x1Cu}) {
    psx_mem_write16(kSioData + offset, 0xFFFF);
    EXPECT_EQ(psx_mem_read16(kSioData + offset), 0u) << offset;
  }
  EXPECT_EQ(psx_mem_read32(0x1F801050), 0u);
  // None of the 0xFFFF stores may reach SIO0's own registers.
  EXPECT_EQ(stat(), 0x0005);
}

TEST_F(SioPortTest, DataWriteWithTransmitDisabledGoesNowhere) {
  ctrl(0x1002);  // select without TX enable
  const uint32_t first = sio_trace_total();
  tx(0x01);
  run(5000);
  EXPECT_EQ(rx(), 0xFF);
  EXPECT_FALSE(irq_raised());
  // The mask leaves out bits this test does not care about: what remains shows a ready and idle
  // transmitter, no reply and no ACK level.
  EXPECT_EQ(stat() & 0x0087, 0x0005);
  EXPECT_EQ(sio_port_counters().tx_gated, 1u);
  EXPECT_EQ(sio_trace_total(), first);
}

// The two delays follow one another: the reply is in after kByteCycles, and the acknowledge with
// its interrupt comes kAckCycles after that. Each edge is checked one cycle before and on the
// cycle itself. The checks in between use sio_stat(), which does not use up the reads that the ACK
// level lasts for, as stat() through the bus does.
TEST_F(SioPortTest, PacedByteRepliesAfterTheShiftAndAcknowledgesLater) {
  ctrl(kCtrlSelectPort1);
  tx(0x01);
  EXPECT_EQ(stat() & 0x7, 0x0) << "shifting: TX neither ready nor idle";
  run(kByteCycles - 1);
  EXPECT_EQ(sio_stat() & 0x2, 0) << "no reply one cycle early";
  run(1);
  EXPECT_EQ(sio_stat() & 0x287, 0x7) << "reply in, no ACK level yet";
  EXPECT_EQ(rx(), 0xFF);
  run(kAckCycles - 1);
  EXPECT_FALSE(irq_raised());
  EXPECT_EQ(sio_stat() & 0x80, 0);
  run(1);
  EXPECT_TRUE(irq_raised());
  // Two STAT reads see the ACK level, the third does not.
  const uint16_t reads[3] = {stat(), stat(), stat()};
  EXPECT_EQ(reads[0] & 0x280, 0x280);
  EXPECT_EQ(reads[1] & 0x280, 0x280);
  // The level 0x80 is gone but the interrupt request 0x200 stays, since reading STAT does not
  // clear it.
  EXPECT_EQ(reads[2] & 0x280, 0x200);
  EXPECT_EQ(sio_port_counters().irqs_raised, 1u);
}

// Bit 0x1000 enables the acknowledge interrupt. It is enough for it to be set either when the byte
// is written or when the acknowledge arrives; the request is lost only if it is clear both times.
TEST_F(SioPortTest, AckInterruptEnableCountsAtTheWriteOrAtTheAcknowledge) {
  struct Case {
    uint16_t at_write, at_ack;
    bool irq;
  };
  const Case cases[] = {{0x1003, 0x1003, true}, {0x0003, 0x1003, true}, {0x1003, 0x0003, true}, {0x0003, 0x0003, false}};
  for (const Case& c : cases) {
    sio_reset();
    // The interrupt bit stays latched from the case before, so without this the last case, which
    // expects none, would see the one raised by the third.
    psx_mem_write32(kIStatAddress, 0);
    sio_pad_set_connected(0, 1);
    ctrl(c.at_write);
    tx(0x01);
    run(kByteCycles);
    ctrl(c.at_ack);
    run(kAckCycles);
    EXPECT_EQ(irq_raised(), c.irq) << std::hex << c.at_write << " " << c.at_ack;
    EXPECT_EQ(sio_stat() & 0x80, 0x80) << "the ACK level rises either way";
  }
}

// The port holds one byte in the shifter and one behind it. A third write is counted and dropped,
// and does not replace the buffered byte.
TEST_F(SioPortTest, SecondByteIsBufferedAndThirdDropped) {
  ctrl(kCtrlSelectPort1);
  tx(0x01);
  tx(0x42);
  tx(0x00);
  EXPECT_EQ(sio_port_counters().tx_writes_buffered, 1u);
  EXPECT_EQ(sio_port_counters().tx_writes_dropped_busy, 1u);
  const uint32_t first = sio_trace_total();
  run(kByteCycles);
  EXPECT_EQ(sio_trace_total(), first + 1);
  EXPECT_EQ(sio.shift_active, 1u) << "the buffered byte is shifting now";
  EXPECT_EQ(sio.tx_buffered, 0u);
  // The buffered byte starts shifting as soon as the first is done, without waiting for its
  // acknowledge, so two byte times finish both.
  run(kByteCycles);
  EXPECT_EQ(sio_trace_total(), first + 2);
  // The first reply, 0xFF, was not read in time; the read returns the newer 0x41.
  EXPECT_EQ(rx(), 0x41);
  EXPECT_EQ(sio_port_counters().tx_buffer_promoted, 1u);
  run(kByteCycles * 4);
  EXPECT_EQ(sio_trace_total(), first + 2) << "the dropped byte is never sent";
}

TEST_F(SioPortTest, PaceSnapshotShowsTheTransferInProgress) {
  ctrl(kCtrlSelectPort1);
  tx(0x01);
  tx(0x42);
  tx(0x00);
  run(100);
  stat();  // a register access brings the device up to the current cycle
  SioPaceSnapshot p;
  // The 0xAA fill exposes a field the snapshot forgets to write, as such a word could match none
  // of the small expected values.
  std::memset(&p, 0xAA, sizeof p);
  sio_pace_snapshot(&p);
  std::vector<int64_t> words(16);
  // Sixteen 64-bit words with no padding: this allows the copy here, and also the memcmp of whole
  // snapshots in the chunked test below.
  static_assert(sizeof p == 16 * sizeof(int64_t));
  std::memcpy(words.data(), &p, sizeof p);
  const std::vector<int64_t> busy = {1, 64, 1, kByteCycles - 100, 1, 0, 0, 2, 3, 1, 1, 0, 0, 0, 0, 0};
  EXPECT_EQ(words, busy);
  // This brings the total to 1138 cycles: the first shift ended at 1088, so the second byte has
  // 1088 - 50 = 1038 cycles left and the first acknowledge 170 - 50 = 120.
  run(kByteCycles - 100 + 50);  // the first reply is in, its acknowledge 120 cycles away
  stat();
  sio_pace_snapshot(&p);
  EXPECT_EQ(p.shift_remaining, kByteCycles - 50);
  EXPECT_EQ(p.tx_buffered, 0);
  EXPECT_EQ(p.ack_active, 1);
  EXPECT_EQ(p.ack_remaining, kAckCycles - 50);
  EXPECT_EQ(p.tx_buffer_promoted, 1);
}

// Two bytes back to back, the second buffered, stepped in chunks of every
// size around the shift and the acknowledge: each chunk must leave the port
// where the transfer's own timing, a cycle at a time, does.
TEST_F(SioPortTest, ChunkedStepsEndWhereSingleCyclesDo) {
  // Everything a step could disturb: the pacing fields, STAT, the trace, the interrupt bits and
  // the distance to the next event.
  struct Seen {
    SioPaceSnapshot pace;
    uint16_t stat;
    uint32_t trace;  // events since the start
    uint32_t i_stat;
    uint32_t next_event;
  };
  uint32_t trace_at_start = 0;
  auto seen = [&] {
    Seen s{};
    sio_pace_snapshot(&s.pace);
    s.stat = sio_stat();
    s.trace = sio_trace_total() - trace_at_start;
    s.i_stat = psx_memory_map.i_stat;
    s.next_event = sio_cycles_to_next_event(0xFFFFFFFF);
    return s;
  };
  // Both runs of a chunk size begin from this same state. Events are counted from here because the
  // trace total keeps running from one run to the next.
  auto start = [&] {
    sio_reset();
    sio_pad_set_connected(0, 1);
    psx_memory_map.i_stat = 0;
    trace_at_start = sio_trace_total();
    ctrl(kCtrlSelectPort1);
    tx(0x01);
    tx(0x42);
  };
  // 37 and 629 end a step on the first acknowledge (1088 + 170), 37 after a
  // step that ended past the first shift.
  const uint32_t chunks[] = {1, 37, 169, 170, 171, 629, 1086, 1087, 1088, 1089, 1258, 7, 64, 2000};
  for (uint32_t chunk : chunks) {
    start();
    // Past both bytes' acknowledges.
    const uint32_t steps = (3000 + chunk - 1) / chunk;
    std::vector<Seen> single;
    for (uint32_t k = 0; k < steps; ++k) {
      // The reference run steps one cycle at a time and records the state only where a chunk would
      // end, so entry k matches chunk k.
      for (uint32_t i = 0; i < chunk; ++i) sio_tick_ack(1);
      single.push_back(seen());
    }
    start();
    for (uint32_t k = 0; k < steps; ++k) {
      sio_advance(chunk);
      const Seen s = seen();
      const Seen& want = single[k];
      const bool same = std::memcmp(&s.pace, &want.pace, sizeof s.pace) == 0 && s.stat == want.stat &&
                        s.trace == want.trace && s.i_stat == want.i_stat && s.next_event == want.next_event;
      if (!same) {
        ADD_FAILURE() << "chunks of " << chunk << " cycles part from single cycles after " << (k + 1) * chunk
                      << " cycles: stat " << s.stat << " / " << want.stat << ", events " << s.trace << " / "
                      << want.trace << ", I_STAT " << s.i_stat << " / " << want.i_stat << ", next event "
                      << s.next_event << " / " << want.next_event;
        // Once the runs have parted, every later step would most likely differ too, so one report
        // for each chunk size is enough.
        break;
      }
    }
  }
}

// A guest polling STAT through a byte and its acknowledge, a few cycles
// between polls, sees every change and the interrupt after the same poll as
// with the devices stepped every cycle; in between, the polls that only
// read STAT as last read leave the devices behind.
TEST_F(SioPortTest, PolledStatSeesEveryEventAfterThePollThatSteppingEachCycleDoes) {
  struct Poll {
    uint16_t stat;
    bool irq;
    bool operator==(const Poll&) const = default;
  };
  auto poll = [](uint32_t conservative, uint32_t* left_behind) {
    // With the flag set, the devices are stepped at every charge, which gives the reference run.
    // The update call has to follow each change of the flag for charging to take notice of it.
    psx_scheduler.conservative = conservative;
    psx_sched_update_charge_special();
    sio_reset();
    sio_pad_set_connected(0, 1);
    psx_memory_map.i_stat = 0;
    ctrl(kCtrlSelectPort1);
    tx(0x01);
    std::vector<Poll> polls;
    *left_behind = 0;
    // 400 polls of 7 cycles make 2800, well past the acknowledge at 1088 + 170 = 1258.
    for (int i = 0; i < 400; ++i) {
      psx_sched_charge(7);
      // STAT is read before the interrupt is sampled, so an interrupt raised by the catch-up
      // inside the read counts for the same poll.
      polls.push_back({stat(), irq_raised()});
      // Devices last stepped before the current time mean that this poll was answered without
      // stepping them.
      if (psx_scheduler.last_stepped < psx_sched_now()) ++*left_behind;
    }
    // The flag lives in the global scheduler, so it is put back for whatever runs next.
    psx_scheduler.conservative = 0;
    psx_sched_update_charge_special();
    return polls;
  };
  uint32_t behind_each_cycle = 0, behind = 0;
  const std::vector<Poll> each_cycle = poll(1, &behind_each_cycle);
  EXPECT_EQ(poll(0, &behind), each_cycle);
  EXPECT_EQ(behind_each_cycle, 0u);
  EXPECT_GT(behind, 300u) << "the quiet polls left the devices where they were";
  EXPECT_TRUE(each_cycle.back().irq) << "the acknowledge came within the polls";
}

// Bit 7 of the mask stands for the interrupt SIO raises. With it clear there is no event to
// report, but the byte still has to complete when time passes, because STAT and the data register
// change with or without the interrupt.
TEST_F(SioPortTest, NextEventAnswersNoneWhileMaskedButSteppingStillCompletes) {
  ctrl(kCtrlSelectPort1);
  const uint32_t first = sio_trace_total();
  const uint64_t timed_before = sio_advance_timed_count();
  tx(0x01);
  EXPECT_EQ(sio_cycles_to_next_event(0x80), kByteCycles);
  EXPECT_EQ(sio_cycles_to_next_event(0x7F), kNoDeviceEvent);
  sio_advance(kByteCycles);
  EXPECT_EQ(sio_trace_total(), first + 1);
  EXPECT_EQ(sio_cycles_to_next_event(0xFFFFFFFF), kAckCycles);
  sio_advance(kAckCycles);
  EXPECT_EQ(sio_cycles_to_next_event(0xFFFFFFFF), kNoDeviceEvent);
  // One timed step for the end of the shift and one for the acknowledge.
  EXPECT_EQ(sio_advance_timed_count(), timed_before + 2);
}

// After 0x01 has opened a transfer with the pad, 0x81 is just a command the pad does not know, so
// it gets 0xFF with no acknowledge and the card side counts no probe.
TEST_F(SioPortTest, PadSelectionAnswersCardByteWithoutAcknowledge) {
  memcard_mount(nullptr, nullptr);
  ctrl(kCtrlSelectPort1);
  bool acked = false;
  EXPECT_EQ(transfer(0x01, &acked), 0xFF);
  EXPECT_TRUE(acked);
  EXPECT_EQ(transfer(0x81, &acked), 0xFF);
  EXPECT_FALSE(acked);
  EXPECT_EQ(sio_card_counters().mc_probes, 0u);
}

TEST_F(SioPortTest, ReleasingTransmitEnableDropsThePendingByte) {
  ctrl(kCtrlSelectPort1);
  const uint32_t first = sio_trace_total();
  tx(0x01);
  // 0x1002 keeps the selection but clears transmit enable in the middle of the shift. The
  // transmitter is ready and idle at once, and the byte leaves no trace event, reply or interrupt.
  ctrl(0x1002);
  EXPECT_EQ(sio_stat() & 0x5, 0x5);
  run(kByteCycles * 3);
  EXPECT_EQ(sio_trace_total(), first);
  EXPECT_FALSE(irq_raised());
}

TEST_F(SioPortTest, ControlAcknowledgeClearsTheLevelAndRequest) {
  ctrl(kCtrlSelectPort1);
  tx(0x01);
  run(kByteCycles + kAckCycles);
  EXPECT_EQ(sio_stat() & 0x280, 0x280);
  // Bit 0x10 clears the ACK level without waiting for its two reads, and the request that those
  // reads would leave standing.
  ctrl(kCtrlSelectPort1 | 0x10);
  EXPECT_EQ(stat() & 0x280, 0);
}

// A timed halfword load of each register, in each state that turns the
// quiet verdict, leaves the value, SIO's state and trace, the clock and the
// I/O count as the load's step followed by the bus's guarded read.
TEST_F(SioPortTest, ATimedHalfwordLoadInEveryStateIsTheStepAndTheGuardedRead) {
  struct State {
    const char* name;
    // A plain function pointer suffices because the lambdas capture nothing and reach the port
    // through globals and the fixture's static helpers.
    void (*enter)();
  };
  const State states[] = {
      {"STAT as last read", [] {}},
      {"STAT changed since it was read", [] { sio.stat |= 0x0002; }},
      {"the acknowledge level counting down",
       [] {
         // STAT and its last read value are kept equal, so the running countdown is the one thing
         // that rules out the quiet path.
         sio.stat |= 0x0080;
         sio.last_stat_read = sio.stat;
         sio.ack_level_countdown = 2;
       }},
      {"the access that polls the debug server", [] { sio.access_count = 1023; }},
      {"a loaded countdown armed",
       [] {
         sio.legacy_armed = 1;
         sio.legacy_count = 3;
       }},
      {"a byte shifting",
       [] {
         ctrl(kCtrlSelectPort1);
         tx(0x01);
         // The 3 cycles charged later leave the shift one cycle short of its end, so the load's
         // own time carries it across.
         run(kByteCycles - 4);
       }},
  };
  for (const State& state : states) {
    for (uint32_t port : {kSioData, kSioStat, kSioMode, kSioCtrl, kSioBaud, 0x1F801054u}) {
      auto load = [this, &state, port](bool timed) {
        // Each load starts again from a full SetUp, as the state entered and the read itself both
        // change the port.
        SetUp();
        // The devices stepped and asked, so that a load may leave them be.
        psx_sched_charge(100);
        psx_sched_flush_and_run();
        state.enter();
        psx_sched_charge_fast(3);
        GuestContext ctx{};
        ctx.load_pending_target = kLoadNoTarget;
        const uint64_t accesses = psx_io_access_count;
        const uint32_t traced = sio_trace_total();
        uint32_t value = 0;
        if (timed) {
          value = psx_mem_read16_timed(&ctx, 0x80000000u | port, 2, 1u << 4);
        } else {
          psx_load_delay_step(&ctx, 0x80000000u | port, 2, 2, 1u << 4);
          value = psx_io_read16_guarded(port);
        }
        // The clock and port fields are compared as they stand, while the I/O count and the trace
        // are running totals and go in as differences.
        return std::vector<uint64_t>{value,
                                     psx_sched_now(),
                                     psx_scheduler.last_stepped,
                                     psx_scheduler.deadline,
                                     psx_io_access_count - accesses,
                                     sio_trace_total() - traced,
                                     sio.stat,
                                     sio.last_stat_read,
                                     sio.access_count,
                                     uint64_t(sio.ack_level_countdown),
                                     uint64_t(sio.legacy_count),
                                     sio.legacy_armed,
                                     uint64_t(sio.shift_remaining),
                                     sio.rx,
                                     sio.irq_pending,
                                     ctx.load_pending_target,
                                     ctx.load_latency,
                                     psx_memory_map.i_stat};
      };
      EXPECT_EQ(load(true), load(false)) << std::hex << port << ": " << state.name;
    }
  }
}

}  // namespace
