/*
 * Builds DEFLATE data one bit at a time. Bits gather in a pending byte that moves to the output
 * when its eighth bit arrives, so finish() must come last to push out a partly filled one. Plain
 * fields, Huffman codes and block headers all end in bits(). Values go out as given, without a
 * check against the format, which lets a test write a wrong length or an incomplete code.
 */
#include "tests/modpkg/deflate_test_stream.h"

namespace VarnlodeV4::modpkg_test {

namespace {

// The order in which the header sends the code-length lengths; the vector holding them is indexed
// by symbol.
constexpr unsigned kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
constexpr unsigned kCodeLengthExtraBits[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};

}  // namespace

// Bits of value above count are ignored. For a final block of type 2, bits(1, 1) and bits(2, 2)
// leave 5 pending: bit 0, then bit 2.
void DeflateWriter::bits(uint32_t value, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    pending_ |= ((value >> i) & 1) << pending_bits_;
    if (++pending_bits_ == 8) {
      out_.push_back(uint8_t(pending_));
      pending_ = 0;
      pending_bits_ = 0;
    }
  }
}

void DeflateWriter::code(uint32_t value, unsigned length) {
  for (unsigned i = length; i-- > 0;) bits((value >> i) & 1, 1);
}

void DeflateWriter::align() {
  // Without the test, an already aligned stream would gain a whole zero byte.
  if (pending_bits_ != 0) bits(0, 8 - pending_bits_);
}

void DeflateWriter::bytes(const std::vector<uint8_t>& data) {
  for (const uint8_t b : data) bits(b, 8);
}

std::vector<uint8_t> DeflateWriter::finish() {
  align();
  return out_;
}

// For example, symbol 65 becomes 0x71 in 8 bits, 200 becomes 0x1C8 in 9, and the end-of-block
// symbol 256 is seven zero bits.
void DeflateWriter::fixed_literal_length(unsigned symbol) {
  if (symbol < 144) {
    code(0x30 + symbol, 8);
  } else if (symbol < 256) {
    code(0x190 + symbol - 144, 9);
  } else if (symbol < 280) {
    code(symbol - 256, 7);
  } else {
    code(0xC0 + symbol - 280, 8);
  }
}

void DeflateWriter::stored_block(bool final_block, uint16_t length, uint16_t inverted,
                                 const std::vector<uint8_t>& data) {
  block_header(final_block, 0);
  align();
  bits(length, 16);
  bits(inverted, 16);
  bytes(data);
}

// Lengths must not exceed 15. Lengths {2, 1, 3, 3} give first codes 0, 2 and 6 for lengths 1, 2
// and 3, and so the codes {2, 0, 6, 7}.
std::vector<uint32_t> canonical_codes(const std::vector<uint8_t>& lengths) {
  unsigned count[16] = {};
  for (const uint8_t len : lengths) ++count[len];
  // Unused symbols must not shift the first code of length 1.
  count[0] = 0;
  uint32_t next[16] = {};
  for (unsigned len = 1, code = 0; len < 16; ++len) {
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t s = 0; s < lengths.size(); ++s)
    if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
  return codes;
}

void write_dynamic_header(DeflateWriter& out, bool final_block, unsigned literal_count,
                          unsigned distance_count, const std::vector<uint8_t>& code_length_lengths,
                          const std::vector<CodeLengthStep>& steps) {
  out.block_header(final_block, 2);
  // The counts are sent less their minimum, so 257 literal lengths are written as 0.
  out.bits(literal_count - 257, 5);
  out.bits(distance_count - 1, 5);
  out.bits(19 - 4, 4);
  for (const unsigned symbol : kCodeLengthOrder) out.bits(code_length_lengths[symbol], 3);
  const std::vector<uint32_t> codes = canonical_codes(code_length_lengths);
  for (const auto& [symbol, extra] : steps) {
    out.code(codes[symbol], code_length_lengths[symbol]);
    out.bits(extra, kCodeLengthExtraBits[symbol]);
  }
}

DynamicCodes write_dynamic_header(DeflateWriter& out, bool final_block, const std::vector<uint8_t>& literal_lengths,
                                  const std::vector<uint8_t>& distance_lengths) {
  // 0 to 15 at 5 bits, 16 and 17 at 3, 18 at 2: a complete code.
  std::vector<uint8_t> code_length_lengths(19, 5);
  // The shares add up to exactly one: 16/32 + 2/8 + 1/4.
  code_length_lengths[16] = code_length_lengths[17] = 3;
  code_length_lengths[18] = 2;
  std::vector<CodeLengthStep> steps;
  // A length from 0 to 15 is its own symbol; the repeat symbols 16 to 18 are not used here.
  for (const uint8_t len : literal_lengths) steps.push_back({len, 0});
  for (const uint8_t len : distance_lengths) steps.push_back({len, 0});
  write_dynamic_header(out, final_block, unsigned(literal_lengths.size()), unsigned(distance_lengths.size()),
                       code_length_lengths, steps);
  return {literal_lengths, distance_lengths, canonical_codes(literal_lengths), canonical_codes(distance_lengths)};
}

}  // namespace VarnlodeV4::modpkg_test
