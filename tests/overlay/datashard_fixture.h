// A reset machine whose bus reports to the data shards, with a shard folder
// of the test's own.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "overlay/overlay.h"
#include "tests/core/machine_fixture.h"

constexpr uint32_t kKey = 0x80031000;

// One valid shard of kKey: reads 4 bytes at 0x2000, writes 2 at 0x3000 and one
// in the scratchpad.
inline DataShard sample_shard() {
  DataShard s;
  s.key = kKey;
  s.cycles = 5000;
  for (int i = 0; i < 4; ++i) s.args[i] = 0x100 + 4 + i;
  for (int i = 0; i < 19; ++i) s.exit_regs[i] = 0xA000 + i;
  s.reads = {{0x2000, 4}};
  s.read_bytes = {0, 0, 0, 0};
  s.writes = {{0x3000, 2}, {kDataShardScratchBase + 0x10, 1}};
  s.written_bytes = {0x11, 0x22, 0x33};
  return s;
}

class DataShardTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    overlay_install_hooks();
    root = test_own_dir();
    ASSERT_EQ(overlay_datashards_set_dir(root.c_str(), "GAME"), 0);
    overlay_datashards_enable(1);
    ctx.gpr[29] = 0x801FFF00;
    ctx.gpr[31] = 0x80040008;
    for (int i = 4; i < 8; ++i) ctx.gpr[i] = 0x100 + i;
  }

  void put_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(root + "GAME/datashards/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  std::string root;
};
