// LSB-first bit reader over a DEFLATE stream. Past the end of the input it
// feeds zero bits and counts them, so the decoder runs without bounds checks
// and asks overran() at the points where it decides something.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace VarnlodeV4 {

class InflateBitReader {
 public:
  InflateBitReader(const uint8_t* data, size_t size) : next_(data), end_(data + size) {}

  // Makes at least 56 bits available.
  void refill() {
    if (end_ - next_ >= 8) {
      // Loads a whole word; the bits above count_ repeat the bytes at next_,
      // so the next load ORs the same values into them.
      buffer_ |= load_le64(next_) << count_;
      next_ += (63 - count_) >> 3;
      count_ |= 56;
      return;
    }
    while (count_ <= 56) {
      uint64_t byte = 0;
      if (next_ != end_) {
        byte = *next_++;
      } else {
        padding_ += 8;
      }
      buffer_ |= byte << count_;
      count_ += 8;
    }
  }

  uint64_t peek() const { return buffer_; }
  void consume(unsigned n) {
    buffer_ >>= n;
    count_ -= n;
  }
  uint32_t take(unsigned n) {
    const uint32_t value = uint32_t(buffer_ & ((uint64_t{1} << n) - 1));
    consume(n);
    return value;
  }

  // True once a bit past the end of the input has been consumed.
  bool overran() const { return padding_ > count_; }

  // Drops the bits up to the next byte boundary and hands the position back
  // to byte reads. Fails when that position lies past the input.
  bool to_byte_boundary() {
    consume(count_ & 7);
    if (overran()) return false;
    next_ -= (count_ - padding_) >> 3;
    buffer_ = 0;
    count_ = 0;
    padding_ = 0;
    return true;
  }
  const uint8_t* cursor() const { return next_; }
  size_t bytes_left() const { return size_t(end_ - next_); }
  void skip_bytes(size_t n) { next_ += n; }

 private:
  static uint64_t load_le64(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
  }

  const uint8_t* next_;
  const uint8_t* end_;
  uint64_t buffer_ = 0;
  unsigned count_ = 0;    // bits in buffer_, the zero padding included
  size_t padding_ = 0;    // zero bits fed past the end so far
};

}  // namespace VarnlodeV4
