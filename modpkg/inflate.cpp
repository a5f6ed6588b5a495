// Raw DEFLATE decoding into a buffer of the declared size.
#include "modpkg/inflate.h"

#include <array>
#include <cstring>
#include <memory>

#include "modpkg/inflate_bits.h"
#include "modpkg/inflate_huffman.h"

namespace VarnlodeV4 {

namespace {

constexpr unsigned kLiteralLengthSymbols = 288;
constexpr unsigned kDistanceSymbols = 32;
constexpr unsigned kUsableLiteralLengthSymbols = 286;
constexpr unsigned kUsableDistanceSymbols = 30;
constexpr unsigned kCodeLengthSymbols = 19;
constexpr unsigned kLiteralLengthPrimaryBits = 10;
constexpr unsigned kDistancePrimaryBits = 8;
constexpr unsigned kCodeLengthBits = 7;
constexpr unsigned kEndOfBlock = 256;

// Indexed by symbol minus 257; the stream adds the extra bits to the base. Symbol 266 is index 9,
// base 13 with one extra bit, so it means length 13 or 14.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Index 10 starts at 33 and takes 4 extra bits, reaching 48, just below the next base of 49. The
// last index tops out at 24577 + 8191 = 32768.
constexpr uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,
                                        33,   49,   65,   97,   129,  193,   257,   385,   513,   769,
                                        1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// A header sends 4 to 19 lengths in this order; with 4, only symbols 16, 17, 18 and 0 can get one
// and the rest keep length 0.
constexpr uint8_t kCodeLengthOrder[kCodeLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

// Worst-case sizes are 1024 + 288 * 32 = 10240 and 256 + 32 * 128 = 4352 entries, so a subtable's
// start index fits the 16 bits a link has for it.
struct CodeTables {
  std::array<uint32_t, huffman_table_size(kLiteralLengthSymbols, kLiteralLengthPrimaryBits)> literal_length;
  std::array<uint32_t, huffman_table_size(kDistanceSymbols, kDistancePrimaryBits)> distance;
};

// Built on the first fixed block and shared from then on; the language runs the initialiser once
// even when threads race to it. Both codes are complete, so neither build can fail.
const CodeTables& fixed_tables() {
  static const CodeTables tables = [] {
    CodeTables t;
    uint8_t lengths[kLiteralLengthSymbols];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    build_huffman_table(lengths, kLiteralLengthSymbols, kLiteralLengthPrimaryBits, t.literal_length.data());
    // Reuses the front of the buffer. All 32 distance symbols get 5 bits to complete the code; 30
    // and 31 decode but are refused by the index test in decode_symbols.
    std::memset(lengths, 5, kDistanceSymbols);
    build_huffman_table(lengths, kDistanceSymbols, kDistancePrimaryBits, t.distance.data());
    return t;
  }();
  return tables;
}

// Copies a match of checked distance and length to out, advancing it.
inline void copy_match(uint8_t*& out, const uint8_t* out_end, size_t distance, size_t length) {
  const uint8_t* from = out - distance;
  uint8_t* to = out;
  out += length;
  // out already stands at the end of the match, so this measures the room after it, which must
  // hold a spill of up to 7 bytes. Distance 8 with length 10 copies two words and spills 6 bytes.
  if (distance >= 8 && size_t(out_end - out) >= 8) {
    // Whole words, each read from bytes already written; the last word may
    // spill past the match into room that later output overwrites.
    do {
      std::memcpy(to, from, 8);
      to += 8;
      from += 8;
    } while (to < out);
  } else if (distance == 1) {
    // Distance 1 repeats one byte. Other short distances go byte by byte because the source
    // overlaps the output: distance 3 after abc with length 7 yields abcabca.
    std::memset(to, *from, length);
  } else {
    while (to != out) *to++ = *from++;
  }
}

// Decodes the symbols of one Huffman-coded block up to its end code.
[[gnu::always_inline]] inline bool decode_symbols(const CodeTables& tables, InflateBitReader& in, const uint8_t* out_begin,
                                             uint8_t*& out, uint8_t* out_end) {
  const uint32_t* const literal_length = tables.literal_length.data();
  for (;;) {
    // A refill covers two codes of up to 15 bits, or one length code, its
    // extra bits, a distance code and its extra bits: 15 + 5 + 15 + 13.
    in.refill();
    // Ends the loop on truncated input, where the zero padding could otherwise go on decoding as
    // symbols.
    if (in.overran()) return false;
    uint32_t entry = huffman_decode(literal_length, kLiteralLengthPrimaryBits, in);
    if (entry < kEndOfBlock << 16) {
      if (out == out_end) return false;
      *out++ = uint8_t(entry >> 16);
      entry = huffman_decode(literal_length, kLiteralLengthPrimaryBits, in);
      if (entry < kEndOfBlock << 16) {
        if (out == out_end) return false;
        *out++ = uint8_t(entry >> 16);
        continue;
      }
      // Two codes may have used 30 of the 56 bits, while extra bits and a distance code can still
      // need 33. The entry is already decoded and stays valid.
      in.refill();
    }
    if (entry & kHuffmanUnowned) return false;
    const unsigned symbol = entry >> 16;
    // The end code itself may have been read from padding, so success depends on the reader too.
    if (symbol == kEndOfBlock) return !in.overran();
    // Literals and 256 are gone by now, so this cannot wrap; symbols 286 and 287 of the fixed code
    // give 29 and 30 and fail the test below.
    const unsigned length_index = symbol - 257;
    if (length_index >= std::size(kLengthBase)) return false;
    const size_t length = kLengthBase[length_index] + in.take(kLengthExtra[length_index]);

    entry = huffman_decode(tables.distance.data(), kDistancePrimaryBits, in);
    if (entry & kHuffmanUnowned) return false;
    const unsigned distance_index = entry >> 16;
    if (distance_index >= std::size(kDistanceBase)) return false;
    const size_t distance = kDistanceBase[distance_index] + in.take(kDistanceExtra[distance_index]);
    // copy_match relies on both limits: a match may not start before the output nor run past its
    // end. Padding consumed by this match is caught by the next round's overran().
    if (distance > size_t(out - out_begin) || length > size_t(out_end - out)) return false;
    copy_match(out, out_end, distance, length);
  }
}

// Decodes one stream. Blocks share the reader and the output position, so matches may reach back
// into earlier blocks, and dynamic_ is kept between blocks to be refilled rather than reallocated.
class Inflater {
 public:
  Inflater(std::span<const uint8_t> compressed, std::span<uint8_t> out)
      : in_(compressed.data(), compressed.size()),
        out_begin_(out.data()),
        out_(out.data()),
        out_end_(out.data() + out.size()) {}

  bool run() {
    for (;;) {
      in_.refill();
      const bool final_block = in_.take(1);
      const unsigned type = in_.take(2);
      if (in_.overran()) return false;
      bool ok = false;
      switch (type) {
        case 0: ok = stored_block(); break;
        case 1: ok = huffman_block(fixed_tables()); break;
        case 2: ok = read_dynamic_tables() && huffman_block(*dynamic_); break;
        default: return false;
      }
      if (!ok) return false;
      if (final_block) return out_ == out_end_;
    }
  }

 private:
  size_t room() const { return size_t(out_end_ - out_); }

  bool stored_block() {
    if (!in_.to_byte_boundary() || in_.bytes_left() < 4) return false;
    const uint8_t* header = in_.cursor();
    // Bytes 05 00 FA FF give length 5 and inverted 0xFFFA, whose complement cut to 16 bits is 5
    // again.
    const unsigned length = header[0] | header[1] << 8;
    const unsigned inverted = header[2] | header[3] << 8;
    if (length != (~inverted & 0xFFFFu)) return false;
    in_.skip_bytes(4);
    if (length > in_.bytes_left() || length > room()) return false;
    if (length == 0) return true;  // out_ may be null when nothing is declared
    std::memcpy(out_, in_.cursor(), length);
    out_ += length;
    in_.skip_bytes(length);
    return true;
  }

  bool read_dynamic_tables() {
    if (!dynamic_) dynamic_ = std::make_unique_for_overwrite<CodeTables>();
    in_.refill();
    const unsigned literal_count = in_.take(5) + 257;
    const unsigned distance_count = in_.take(5) + 1;
    const unsigned code_length_count = in_.take(4) + 4;
    // Symbols 286, 287 and distances 30, 31 never occur in data: a header
    // that gives them lengths is refused, as zlib refuses it.
    if (literal_count > kUsableLiteralLengthSymbols || distance_count > kUsableDistanceSymbols) return false;
    uint8_t code_lengths[kCodeLengthSymbols] = {};
    for (unsigned i = 0; i < code_length_count; ++i) {
      // Nineteen lengths of 3 bits are 57 bits, one more than a refill promises.
      in_.refill();
      code_lengths[kCodeLengthOrder[i]] = uint8_t(in_.take(3));
    }
    if (in_.overran()) return false;
    uint32_t code_length_table[huffman_table_size(kCodeLengthSymbols, kCodeLengthBits, kCodeLengthBits)];
    if (!build_huffman_table(code_lengths, kCodeLengthSymbols, kCodeLengthBits, code_length_table))
      return false;

    // Repeats may run from the literal/length lengths into the distance ones.
    uint8_t lengths[kLiteralLengthSymbols + kDistanceSymbols];
    const unsigned total = literal_count + distance_count;
    for (unsigned n = 0; n < total;) {
      in_.refill();
      if (in_.overran()) return false;
      const uint32_t entry = huffman_decode(code_length_table, kCodeLengthBits, in_);
      if (entry & kHuffmanUnowned) return false;
      const unsigned symbol = entry >> 16;
      if (symbol < 16) {
        lengths[n++] = uint8_t(symbol);
        continue;
      }
      uint8_t value = 0;
      unsigned repeat;
      if (symbol == 16) {
        if (n == 0) return false;
        value = lengths[n - 1];
        repeat = 3 + in_.take(2);
      } else if (symbol == 17) {
        repeat = 3 + in_.take(3);
      } else {
        repeat = 11 + in_.take(7);
      }
      // With 5 lengths left a repeat of 6 fails, which keeps memset inside the lengths the header
      // announced.
      if (repeat > total - n) return false;
      std::memset(lengths + n, value, repeat);
      n += repeat;
    }
    // Covers the last symbol, whose bits the loop has not checked.
    if (in_.overran()) return false;
    return build_huffman_table(lengths, literal_count, kLiteralLengthPrimaryBits,
                               dynamic_->literal_length.data()) &&
           build_huffman_table(lengths + literal_count, distance_count, kDistancePrimaryBits,
                               dynamic_->distance.data());
  }

  bool huffman_block(const CodeTables& tables) {
    // The loop runs on local copies: a store through the output pointer may
    // alias any member, which would keep the bit buffer in memory.
    InflateBitReader in = in_;
    uint8_t* out = out_;
    const bool ok = decode_symbols(tables, in, out_begin_, out, out_end_);
    in_ = in;
    out_ = out;
    return ok;
  }

  InflateBitReader in_;
  uint8_t* const out_begin_;
  uint8_t* out_;
  uint8_t* const out_end_;
  std::unique_ptr<CodeTables> dynamic_;
};

}  // namespace

bool inflate_raw(std::span<const uint8_t> compressed, std::span<uint8_t> out) {
  return Inflater(compressed, out).run();
}

}  // namespace VarnlodeV4
