/*
 * Converts a data shard between memory and its flat file image: a fixed head, then read ranges,
 * read bytes, write ranges and written bytes, all integers low byte first. Parsing goes from cheap
 * checks to costly ones: size, magic and key, counts, and only then the range lists. Serializing
 * writes the same fields in the same order, so a change to either side needs the matching change
 * in the other and in the head size.
 */
#include "overlay/datashard_file.h"

#include <cstring>

namespace {

constexpr uint32_t kMagic = 0x31534450;  // "PDS1"

// Built from single bytes, so neither the host's byte order nor the alignment of `p` matters.
uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Ranges ascending without overlap, each non-empty and wholly inside RAM or
// wholly inside the scratchpad; their lengths add up to `total`.
bool ranges_valid(const std::vector<DataShardRange>& ranges, uint32_t total, uint32_t ram_size, std::string& error) {
  // 64-bit sums keep a huge start plus length from wrapping round to a small end that would look
  // valid.
  uint64_t sum = 0, previous_end = 0;
  for (const DataShardRange& r : ranges) {
    uint64_t end = uint64_t(r.start) + r.length;
    // With 0x200000 bytes of RAM, start 0x1FFFFF and length 2 end at 0x200001: past RAM, and
    // starting below the scratchpad, so refused.
    bool in_ram = end <= ram_size;
    bool in_scratch = r.start >= kDataShardScratchBase && end <= kDataShardIndexEnd;
    if (r.length == 0 || (!in_ram && !in_scratch)) {
      error = "range outside RAM and the scratchpad";
      return false;
    }
    // A range may start exactly where the last one ended; only overlap or going backwards is
    // refused.
    if (r.start < previous_end) {
      error = "ranges not ascending";
      return false;
    }
    previous_end = end;
    sum += r.length;
  }
  // Matching and replay walk the byte vector by range lengths alone, so this equality keeps their
  // offsets inside it.
  if (sum != total) {
    error = "range lengths do not add up to the byte count";
    return false;
  }
  return true;
}

}  // namespace

uint64_t overlay_datashard_max_file_bytes() {
  // Every byte of the index space read and written, each in a range of its own.
  return kDataShardHeadBytes + 2 * uint64_t(kDataShardIndexEnd) * 9;
}

bool overlay_datashard_parse(const uint8_t* bytes, size_t size, uint32_t key, uint32_t ram_size, DataShard& out,
                             std::string& error) {
  if (size < kDataShardHeadBytes) {
    error = "shorter than the head";
    return false;
  }
  if (get32(bytes) != kMagic || get32(bytes + 4) != key) {
    error = "magic or key mismatch";
    return false;
  }
  const uint32_t r = get32(bytes + 16), w = get32(bytes + 20), rb = get32(bytes + 24), wb = get32(bytes + 28);
  // All four counts together must describe exactly the bytes present.
  const uint64_t expected = kDataShardHeadBytes + 8 * uint64_t(r) + rb + 8 * uint64_t(w) + wb;
  if (expected != size) {
    error = "counts do not match the file size";
    return false;
  }
  DataShard s;
  s.key = key;
  s.cycles = uint64_t(get32(bytes + 8)) | uint64_t(get32(bytes + 12)) << 32;
  for (int i = 0; i < 4; ++i) s.args[i] = get32(bytes + 32 + 4 * i);
  for (int i = 0; i < 19; ++i) s.exit_regs[i] = get32(bytes + 48 + 4 * i);
  const uint8_t* p = bytes + kDataShardHeadBytes;
  // Advances the shared `p`, so the calls below must follow the file's order.
  auto take_ranges = [&](uint32_t count, std::vector<DataShardRange>& ranges) {
    ranges.resize(count);
    for (DataShardRange& range : ranges) {
      range = {get32(p), get32(p + 4)};
      p += 8;
    }
  };
  take_ranges(r, s.reads);
  s.read_bytes.assign(p, p + rb);
  p += rb;
  take_ranges(w, s.writes);
  s.written_bytes.assign(p, p + wb);
  if (!ranges_valid(s.reads, rb, ram_size, error) || !ranges_valid(s.writes, wb, ram_size, error)) return false;
  // Assigned only after every check, so a refused file leaves `out` as it was. The read CRC and
  // replay count are not in the file and arrive as zero.
  out = std::move(s);
  return true;
}

std::vector<uint8_t> overlay_datashard_serialize(const DataShard& s) {
  std::vector<uint8_t> out;
  out.reserve(kDataShardHeadBytes + 8 * (s.reads.size() + s.writes.size()) + s.read_bytes.size() +
              s.written_bytes.size());
  put32(out, kMagic);
  put32(out, s.key);
  put32(out, uint32_t(s.cycles));
  put32(out, uint32_t(s.cycles >> 32));
  put32(out, uint32_t(s.reads.size()));
  put32(out, uint32_t(s.writes.size()));
  put32(out, uint32_t(s.read_bytes.size()));
  put32(out, uint32_t(s.written_bytes.size()));
  for (uint32_t a : s.args) put32(out, a);
  for (uint32_t v : s.exit_regs) put32(out, v);
  for (const DataShardRange& r : s.reads) {
    put32(out, r.start);
    put32(out, r.length);
  }
  out.insert(out.end(), s.read_bytes.begin(), s.read_bytes.end());
  for (const DataShardRange& r : s.writes) {
    put32(out, r.start);
    put32(out, r.length);
  }
  out.insert(out.end(), s.written_bytes.begin(), s.written_bytes.end());
  return out;
}
