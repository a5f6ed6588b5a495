/*
 * Turns per-symbol code lengths into a lookup table that resolves a code in one or two reads. The
 * lengths are counted, checked for over-subscription and given consecutive codes, which are stored
 * bit-reversed. A first pass over the symbols finds the widest code behind each primary index, so
 * that links and subtables can be laid out before a second pass writes every symbol into the slots
 * its code matches.
 */
#include "modpkg/inflate_huffman.h"

#include <algorithm>

namespace VarnlodeV4 {

namespace {

constexpr unsigned kMaxPrimaryBits = 10;
constexpr unsigned kMaxSymbols = 288;

// DEFLATE sends codes from their most significant bit, the reader takes bits
// from the least significant end: table indices are the codes bit-reversed.
uint32_t reverse_code(uint32_t code, unsigned length) {
  uint32_t reversed = 0;
  for (unsigned i = 0; i < length; ++i, code >>= 1) reversed = (reversed << 1) | (code & 1);
  return reversed;
}

}  // namespace

bool build_huffman_table(const uint8_t* lengths, unsigned symbols, unsigned primary_bits,
                         uint32_t* table) {
  unsigned count[kHuffmanMaxBits + 1] = {};
  for (unsigned s = 0; s < symbols; ++s) ++count[lengths[s]];
  // Unused symbols own no code; left in, their count would shift the first code of length 1.
  count[0] = 0;

  // Each length doubles the free codes and takes its own: three codes of length 1 give 2 - 3 = -1
  // and fail.
  int unused_space = 1;
  for (unsigned len = 1; len <= kHuffmanMaxBits; ++len) {
    unused_space = (unused_space << 1) - int(count[len]);
    if (unused_space < 0) return false;
  }

  uint32_t next_code[kHuffmanMaxBits + 1] = {};
  for (unsigned len = 1, code = 0; len <= kHuffmanMaxBits; ++len) {
    code = (code + count[len - 1]) << 1;
    next_code[len] = code;
  }

  const uint32_t primary_size = 1u << primary_bits;
  const uint32_t primary_mask = primary_size - 1;
  uint16_t reversed[kMaxSymbols];
  uint8_t widest[1u << kMaxPrimaryBits] = {};
  for (unsigned s = 0; s < symbols; ++s) {
    const unsigned len = lengths[s];
    if (len == 0) continue;
    reversed[s] = uint16_t(reverse_code(next_code[len]++, len));
    if (len > primary_bits) {
      uint8_t& w = widest[reversed[s] & primary_mask];
      w = std::max(w, uint8_t(len));
    }
  }

  std::fill(table, table + primary_size, kHuffmanUnownedEntry);
  uint32_t next_subtable = primary_size;
  for (uint32_t p = 0; p < primary_size; ++p) {
    if (widest[p] == 0) continue;
    const unsigned sub_bits = widest[p] - primary_bits;
    table[p] = next_subtable << 16 | kHuffmanSubtable | sub_bits << 4 | primary_bits;
    std::fill(table + next_subtable, table + next_subtable + (1u << sub_bits), kHuffmanUnownedEntry);
    next_subtable += 1u << sub_bits;
  }

  for (unsigned s = 0; s < symbols; ++s) {
    const unsigned len = lengths[s];
    if (len == 0) continue;
    const uint32_t code = reversed[s];
    if (len <= primary_bits) {
      // The index bits above the code are free, so a 3-bit code in a 10-bit table fills 128 slots,
      // 8 apart.
      for (uint32_t i = code; i < primary_size; i += 1u << len) table[i] = s << 16 | len;
      continue;
    }
    const uint32_t link = table[code & primary_mask];
    uint32_t* subtable = table + (link >> 16);
    const unsigned sub_bits = (link >> 4) & 15;
    const unsigned rest = len - primary_bits;
    for (uint32_t i = code >> primary_bits; i < (1u << sub_bits); i += 1u << rest)
      subtable[i] = s << 16 | rest;
  }
  return true;
}

}  // namespace VarnlodeV4
