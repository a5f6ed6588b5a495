// Test helper: writes DEFLATE streams bit by bit, so that tests can build the
// malformed streams that no compressor emits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace VarnlodeV4::modpkg_test {

class DeflateWriter {
 public:
  // Plain fields go least significant bit first.
  void bits(uint32_t value, unsigned count);
  // Huffman codes go most significant bit first.
  void code(uint32_t code, unsigned length);
  void align();
  void bytes(const std::vector<uint8_t>& data);
  std::vector<uint8_t> finish();

  void block_header(bool final_block, unsigned type) {
    bits(final_block, 1);
    bits(type, 2);
  }
  // Symbols of the fixed codes of block type 1.
  void fixed_literal_length(unsigned symbol);
  void fixed_distance(unsigned symbol) { code(symbol, 5); }
  // A stored block with the given LEN and NLEN fields and data.
  void stored_block(bool final_block, uint16_t length, uint16_t inverted, const std::vector<uint8_t>& data);

 private:
  std::vector<uint8_t> out_;
  uint32_t pending_ = 0;
  unsigned pending_bits_ = 0;
};

// The canonical code of each symbol for the given lengths (0 for unused ones).
std::vector<uint32_t> canonical_codes(const std::vector<uint8_t>& lengths);

// A code-length symbol (0 to 18) with the value of its extra bits.
using CodeLengthStep = std::pair<unsigned, unsigned>;

// Writes the header of a dynamic block: the code-length code of 19 lengths in
// symbol order, then the steps that spell out literal_count + distance_count
// lengths (or, for malformed headers, do not).
void write_dynamic_header(DeflateWriter& out, bool final_block, unsigned literal_count,
                          unsigned distance_count, const std::vector<uint8_t>& code_length_lengths,
                          const std::vector<CodeLengthStep>& steps);

// The usual case: a complete code-length code and one step per length.
struct DynamicCodes {
  std::vector<uint8_t> literal_length_lengths, distance_lengths;
  std::vector<uint32_t> literal_length, distance;
  void literal_length_symbol(DeflateWriter& out, unsigned symbol) const {
    out.code(literal_length[symbol], literal_length_lengths[symbol]);
  }
  void distance_symbol(DeflateWriter& out, unsigned symbol) const {
    out.code(distance[symbol], distance_lengths[symbol]);
  }
};
DynamicCodes write_dynamic_header(DeflateWriter& out, bool final_block, const std::vector<uint8_t>& literal_lengths,
                                  const std::vector<uint8_t>& distance_lengths);

}  // namespace VarnlodeV4::modpkg_test
