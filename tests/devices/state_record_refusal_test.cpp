// Every record's load refuses a cut, overlong or out-of-range record and
// leaves the whole machine as it was; an intact record is taken.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "state_record_fixture.h"

namespace {

using namespace state_record_fixture;
using StateRecordRefusal = StateRecordMachine;

// Each case takes a good record from its owner, resizes or patches a copy, moves the machine off
// the recorded state and loads the copy. A refused load must leave machine_state() unchanged,
// while an accepted one must make the owner write the good bytes again. Function pointers let the
// four owners share one table. The machine is posed once, so each case starts from what the
// previous one left.
int load_gpu(const uint8_t* in, uint32_t size) { return gpu_state_load(in, size); }

// Everything the records hold and what loading them recomputes.
std::vector<uint8_t> machine_state() {
  std::vector<uint8_t> state;
  auto add = [&state](const std::vector<uint8_t>& bytes) { state.insert(state.end(), bytes.begin(), bytes.end()); };
  auto add_word = [&state](uint64_t w) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&w);
    state.insert(state.end(), bytes, bytes + sizeof w);
  };
  add(gpu_record());
  add(expansion_record());
  add(timers_record());
  add(clock_record());
  // timers_record() carries no fired counts, so they are added here; a refused load that disturbed
  // one would otherwise pass unnoticed.
  for (uint32_t n = 0; n < 3; ++n) {
    uint64_t fired = 0;
    psx_timers_snapshot(n, nullptr, nullptr, nullptr, &fired);
    add_word(fired);
  }
  add_word(psx_scheduler.clock_scale);
  add_word(psx_scheduler.effective_multiplier);
  return state;
}

// Moves every record's part of the machine away from the posed state, so a
// load that applied anything would show.
void move_on() {
  gpu_reset(false);
  // XOR with a nonzero constant changes each byte whatever it held: the first pattern byte, 5,
  // becomes 0x5F.
  for (uint32_t i = 0; i < psx_expansion.exp1_length; ++i) psx_expansion.exp1[i] ^= 0x5A;
  for (uint32_t i = 0; i < psx_expansion.extra_length; ++i) psx_expansion.extra[i] ^= 0xA5;
  psx_timers_step(1000);
  psx_sched_set_gate_open(0);
  psx_sched_charge_fast(1);
}

// Zero cannot mean no patch, because offset 0 is a real target in the "another tag" case.
constexpr int64_t kNoPatch = -1;

TEST_F(StateRecordRefusal, BadRecordsChangeNothingAndGoodOnesLoad) {
  pose_gpu();
  pose_expansion();
  pose_timers();
  pose_clock();
  const struct Record {
    const char* name;
    std::vector<uint8_t> (*write)();
    int (*load)(const uint8_t*, uint32_t);
  } gpu{"gpu", gpu_record, load_gpu}, expansion{"expansion", expansion_record, psx_mem_expansion_state_load},
      timers{"timers", timers_section, psx_timers_state_load},
      clock{"clock", clock_section, psx_sched_clock_record_load};
  const struct Case {
    const Record& record;
    const char* what;
    // Bytes added to or taken from the good record. The "empty" cases spell out the record's size,
    // so they must follow any change to its layout.
    int64_t size_change;
    int64_t patch_offset;
    uint32_t patch;
    int accepted;
  } cases[] = {
      {gpu, "intact", 0, kNoPatch, 0, 1},
      {gpu, "cut by a byte", -1, kNoPatch, 0, 0},
      {gpu, "empty", -288, kNoPatch, 0, 0},
      {gpu, "a byte too long", 1, kNoPatch, 0, 0},
      {gpu, "no such port state", 0, 140, 9, 0},
      {gpu, "command past its buffer", 0, 208, 17, 0},
      {expansion, "intact", 0, kNoPatch, 0, 1},
      {expansion, "cut by a byte", -1, kNoPatch, 0, 0},
      {expansion, "header only", -(0x30 + 0x18), kNoPatch, 0, 0},
      {expansion, "a byte too long", 1, kNoPatch, 0, 0},
      {expansion, "another tag", 0, 0, 2, 0},
      {expansion, "another extra base", 0, 4, 0x00400000, 0},
      {expansion, "shorter EXP1", 0, 8, 0x2F, 0},
      {expansion, "longer EXP1", 0, 8, 0x31, 0},
      {expansion, "EXP1 past any input", 0, 8, 0xFFFFFFF0, 0},
      {expansion, "another extra length", 0, 12, 0x10, 0},
      {timers, "intact", 0, kNoPatch, 0, 1},
      {timers, "cut by a byte", -1, kNoPatch, 0, 0},
      {timers, "empty", -48, kNoPatch, 0, 0},
      {timers, "a byte too long", 1, kNoPatch, 0, 0},
      {clock, "intact", 0, kNoPatch, 0, 1},
      {clock, "cut by a byte", -1, kNoPatch, 0, 0},
      {clock, "a byte too long", 1, kNoPatch, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.record.name) + ": " + c.what);
    const std::vector<uint8_t> good = c.record.write();
    std::vector<uint8_t> bytes = good;
    // The sum is signed so a negative change can shrink the copy. A change larger than the record
    // would turn into a huge size_t. Growth is padded with zeros.
    bytes.resize(size_t(int64_t(good.size()) + c.size_change), 0);
    // The patch overwrites four bytes in host order, so its offset must leave four bytes inside
    // the record.
    if (c.patch_offset != kNoPatch) std::memcpy(bytes.data() + c.patch_offset, &c.patch, 4);
    move_on();
    // Taken after move_on(), because a refused load must keep the moved state and not bring back
    // the recorded one.
    const std::vector<uint8_t> before = machine_state();
    EXPECT_EQ(c.record.load(bytes.data(), uint32_t(bytes.size())), c.accepted);
    if (c.accepted) {
      // move_on() has changed the machine since good was written, so equal bytes show that the
      // load really applied the record.
      EXPECT_EQ(c.record.write(), good);
    } else {
      EXPECT_EQ(machine_state(), before);
    }
  }
}

}  // namespace
