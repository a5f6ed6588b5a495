// Decoding tables for the canonical prefix codes of DEFLATE.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modpkg/inflate_bits.h"

namespace VarnlodeV4 {

// A table entry: bits 0-3 are the bits to consume, bits 4-7 the index width of
// a subtable, bit 8 marks a link to a subtable, bit 9 a bit pattern that no
// symbol owns; bits 16-31 are the symbol, or a subtable's start index. An
// unowned pattern reads as symbol 0xFFFF, so that a single compare against
// (256 << 16) tells a literal.
inline constexpr uint32_t kHuffmanSubtable = 1u << 8;
inline constexpr uint32_t kHuffmanUnowned = 1u << 9;
inline constexpr uint32_t kHuffmanUnownedEntry = 0xFFFFu << 16 | kHuffmanUnowned;
inline constexpr unsigned kHuffmanMaxBits = 15;

// Room for the primary table plus, at worst, one whole subtable for every
// symbol whose code is longer than the primary index.
constexpr size_t huffman_table_size(unsigned symbols, unsigned primary_bits,
                                    unsigned max_bits = kHuffmanMaxBits) {
  return (size_t{1} << primary_bits) +
         (max_bits > primary_bits ? size_t(symbols) << (max_bits - primary_bits) : 0);
}

// Fills table (huffman_table_size(symbols, primary_bits) entries) for the code
// whose lengths are given per symbol, 0 for an unused symbol. An incomplete
// code is kept, its free patterns marked unowned; all-zero lengths give a
// table of unowned patterns (a block of literals only may send no distance
// code at all); an over-subscribed code fails.
bool build_huffman_table(const uint8_t* lengths, unsigned symbols, unsigned primary_bits,
                         uint32_t* table);

// Consumes one code and returns its entry; the caller refilled the reader and
// rejects an entry with kHuffmanUnowned, which consumed nothing.
inline uint32_t huffman_decode(const uint32_t* table, unsigned primary_bits, InflateBitReader& in) {
  uint32_t entry = table[in.peek() & ((1u << primary_bits) - 1)];
  if (entry & kHuffmanSubtable) {
    in.consume(primary_bits);
    entry = table[(entry >> 16) + (in.peek() & ((1u << ((entry >> 4) & 15)) - 1))];
  }
  in.consume(entry & 15);
  return entry;
}

}  // namespace VarnlodeV4
