// Data shard files ("%08X_%08X.dss", magic "PDS1"): the recorded effect of one
// call of a guest function. Files come from disk, so a shard is checked whole
// before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Index space of recorded memory: RAM offsets, then the scratchpad.
constexpr uint32_t kDataShardScratchBase = 0x800000;
constexpr uint32_t kDataShardIndexEnd = 0x800400;

struct DataShardRange {
  uint32_t start;
  uint32_t length;
};

struct DataShard {
  uint32_t key = 0;
  uint64_t cycles = 0;
  uint32_t args[4] = {};
  uint32_t exit_regs[19] = {};  // r1-r15, r24, r25, HI, LO
  std::vector<DataShardRange> reads;
  std::vector<uint8_t> read_bytes;
  std::vector<DataShardRange> writes;
  std::vector<uint8_t> written_bytes;
  uint32_t read_crc = 0;
  uint64_t replays = 0;
};

// Size of the fixed head before the read ranges.
constexpr size_t kDataShardHeadBytes = 124;

// Fills `out` from a file's bytes when they form one whole shard of `key`:
// magic and key, counts that fit the size, lengths that add up to the byte
// totals, and ranges ascending, non-empty and inside RAM (of `ram_size`
// bytes) or the scratchpad. Otherwise false and why in `error`.
bool overlay_datashard_parse(const uint8_t* bytes, size_t size, uint32_t key, uint32_t ram_size, DataShard& out,
                             std::string& error);
std::vector<uint8_t> overlay_datashard_serialize(const DataShard& shard);
// Largest file a valid shard can be: anything bigger is refused unread.
uint64_t overlay_datashard_max_file_bytes();
