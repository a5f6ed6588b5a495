// Fuzz entry over the data shard reader: the key is the input's own, a
// refusal names its reason, and an accepted shard lies inside memory and
// writes back to the very same bytes.
#include <cstring>

#include "overlay/datashard_file.h"
#include "tests/support/fuzz_entry.h"

std::string fuzz_check(std::span<const uint8_t> input) {
  constexpr uint32_t kRam = 0x200000;
  uint32_t key = 0;
  if (input.size() >= 8) std::memcpy(&key, input.data() + 4, 4);
  DataShard shard;
  std::string error;
  if (!overlay_datashard_parse(input.data(), input.size(), key, kRam, shard, error))
    return error.empty() ? "refusal without a reason" : "";
  for (const auto* ranges : {&shard.reads, &shard.writes})
    for (const DataShardRange& r : *ranges) {
      uint64_t end = uint64_t(r.start) + r.length;
      if (!(end <= kRam || (r.start >= kDataShardScratchBase && end <= kDataShardIndexEnd)))
        return "accepted a range outside memory";
    }
  std::vector<uint8_t> again = overlay_datashard_serialize(shard);
  if (again.size() != input.size() || std::memcmp(again.data(), input.data(), input.size()) != 0)
    return "an accepted shard does not write back to its bytes";
  return "";
}
