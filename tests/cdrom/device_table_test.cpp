/*
 * Checks three tables of the machine: device resets, saved sections and snapshots. The fixture
 * installs the device hooks and then the CD-ROM hooks before each test, and the tests read the
 * tables after that. Two tests compare a table with a list written out by hand, so a reordered or
 * added entry has to be changed here too. The others call the functions held in the entries and
 * look at the global machine state or at the records that come back.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/core.h"
#include "devices/devices.h"
#include "tests/support/irq_lines.h"

namespace {

class DeviceTable : public testing::Test {
 protected:
  void SetUp() override {
    devices_install_hooks();
    cdrom_install_hooks();
  }
};

TEST_F(DeviceTable, ResetsRunInBootOrder) {
  const DeviceReset expected[] = {
      {"dma", dma_reset},
      {"mdec", mdec_init},
      {"root_counters", psx_timers_reset},
      {"interrupts", psx_irq_reset},
      {"sio", sio_reset},
      {"spu", spu_init},
  };
  std::span<const DeviceReset> resets = device_resets();
  // Stops the test on a different length, since the loop below indexes expected by the size of the
  // table.
  ASSERT_EQ(resets.size(), std::size(expected));
  for (size_t i = 0; i < resets.size(); ++i) {
    EXPECT_STREQ(resets[i].name, expected[i].name) << i;
    EXPECT_EQ(resets[i].reset, expected[i].reset) << expected[i].name;
  }
}

TEST_F(DeviceTable, DevicesResetRunsEveryResetOfTheList) {
  // Puts nonzero values into the interrupt and timer state first, so that the zeros read after
  // devices_reset() can only come from the resets.
  set_irq_lines(0x005, 0x7FF);
  psx_timers_write(0x1F801108, 0x1234);  // counter 0 target
  psx_timers_write(0x1F801124, 0x0058);  // counter 2 mode
  devices_reset();
  EXPECT_EQ(psx_memory_map.i_stat, 0u);
  EXPECT_EQ(psx_memory_map.i_mask, 0u);
  EXPECT_EQ(psx_timers_read(0x1F801108), 0u);
  // Compares the low ten bits alone; the bits above them in a timer's mode register are status
  // flags, which need not be zero after a reset.
  EXPECT_EQ(psx_timers_read(0x1F801124) & 0x3FF, 0u);
}

// The machine's own records beside the devices' (no GPU here).
TEST_F(DeviceTable, SectionsAreUniqueAndInWriteOrder) {
  std::vector<uint32_t> ids;
  for (const DeviceSection& s : device_sections()) ids.push_back(s.id);
  const std::vector<uint32_t> expected = {
      kSectionCpu,  kSectionRam,    kSectionScratchpad, kSectionExpansion, kSectionInterrupts,   kSectionRootCounters,
      kSectionCycle, kSectionSpu,   kSectionSpuRam,     kSectionCdrom,     kSectionDma,          kSectionSio,
      kSectionMdec, kSectionIcache, kSectionCodeDirty,  kSectionEntryReached, kSectionCdAudio, kSectionCpuTiming,
      kSectionClock};
  EXPECT_EQ(ids, expected);
  // Equality with the list would still hold if two section constants shared a value; the set would
  // then be smaller than the vector.
  EXPECT_EQ(std::set<uint32_t>(ids.begin(), ids.end()).size(), ids.size());
}

// Every record the machine has loads back from what it saved, and a record
// one byte longer is refused; the CPU's records from and into a context.
TEST_F(DeviceTable, EverySectionRoundTripsAndRefusesAWrongSize) {
  GuestContext ctx;
  psx_guest_context_init(&ctx);
  for (const DeviceSection& s : device_sections()) {
    if (s.id == kSectionExpansion && !s.present()) continue;  // no expansion memory
    const uint32_t size = s.size();
    // One byte more than the section needs, so the oversized load further down is still given
    // memory that exists.
    std::vector<uint8_t> record(size + 1u);
    // An entry with save_context takes the guest context in both directions; the rest use the
    // plain save and load pair.
    if (s.save_context) {
      s.save_context(&ctx, record.data());
      EXPECT_TRUE(s.load_context(&ctx, record.data(), size)) << "section " << s.id;
      EXPECT_FALSE(s.load_context(&ctx, record.data(), size + 1)) << "section " << s.id;
      continue;
    }
    s.save(record.data());
    EXPECT_TRUE(s.load(record.data(), size)) << "section " << s.id;
    EXPECT_FALSE(s.load(record.data(), size + 1)) << "section " << s.id;
  }
}

TEST_F(DeviceTable, SnapshotsHaveUniqueNamesAndFillTheirRecord) {
  std::set<std::string> names;
  for (const DeviceSnapshot& s : device_snapshots()) {
    EXPECT_TRUE(names.insert(s.name).second) << s.name;
    ASSERT_GT(s.record_bytes, 0u) << s.name;
    std::vector<uint8_t> record(s.record_bytes);
    // fill gets no length, so record_bytes has to cover everything it writes.
    s.fill(record.data());
  }
  EXPECT_EQ(names, (std::set<std::string>{"dma_state", "mdec_state", "spu_status", "pace_state", "cdrom_state"}));
}

}  // namespace
