// SHA-256 as FIPS 180-4 gives it, streaming.
#include <algorithm>
#include <cstring>

#include "core/core.h"
#include "core/hash/sha256_compress.h"

namespace {

constexpr uint32_t kInitialHash[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

}  // namespace

void psx_sha256_init(Sha256State* s) {
  std::memcpy(s->state, kInitialHash, sizeof kInitialHash);
  s->total_length = 0;
  s->block_used = 0;
}

// Changes only the hash state: total_length and block_used stay as they were, so this block does
// not count in the length that psx_sha256_final writes.
void psx_sha256_block(Sha256State* s, const uint8_t block[64]) {
  sha256_compress_blocks(s->state, block, 1);
}

void psx_sha256_update(Sha256State* s, const uint8_t* data, uint64_t length) {
  if (length == 0) return;
  s->total_length += length;
  // Tops up a partial block first. With 60 bytes held and 100 arriving, 4 complete the block, 64
  // are compressed straight from the input and 32 stay buffered.
  if (s->block_used > 0) {
    const uint64_t take = std::min<uint64_t>(64 - s->block_used, length);
    std::memcpy(s->block + s->block_used, data, take);
    s->block_used += take;
    data += take;
    length -= take;
    if (s->block_used < 64) return;
    sha256_compress_blocks(s->state, s->block, 1);
    s->block_used = 0;
  }
  const uint64_t whole = length / 64;
  if (whole > 0) sha256_compress_blocks(s->state, data, whole);
  data += whole * 64;
  length -= whole * 64;
  std::memcpy(s->block, data, length);
  s->block_used = length;
}

void psx_sha256_final(Sha256State* s, uint8_t out[32]) {
  const uint64_t bit_length = s->total_length * 8;
  // There is always room for this byte, as an update leaves at most 63 bytes in the block.
  s->block[s->block_used++] = 0x80;
  // The length needs the last 8 bytes. A 55-byte tail becomes 56 with the marker and fits; a
  // 56-byte tail becomes 57 and takes an extra block.
  if (s->block_used > 56) {
    std::memset(s->block + s->block_used, 0, 64 - s->block_used);
    sha256_compress_blocks(s->state, s->block, 1);
    s->block_used = 0;
  }
  std::memset(s->block + s->block_used, 0, 56 - s->block_used);
  for (int i = 0; i < 8; ++i) s->block[56 + i] = uint8_t(bit_length >> (56 - 8 * i));
  sha256_compress_blocks(s->state, s->block, 1);
  // The hash state is not reset, so another message needs psx_sha256_init first.
  s->block_used = 0;
  for (int i = 0; i < 8; ++i) {
    out[4 * i + 0] = uint8_t(s->state[i] >> 24);
    out[4 * i + 1] = uint8_t(s->state[i] >> 16);
    out[4 * i + 2] = uint8_t(s->state[i] >> 8);
    out[4 * i + 3] = uint8_t(s->state[i]);
  }
}

void psx_sha256(const uint8_t* data, uint64_t length, uint8_t out[32]) {
  Sha256State s;
  psx_sha256_init(&s);
  psx_sha256_update(&s, data, length);
  psx_sha256_final(&s, out);
}
