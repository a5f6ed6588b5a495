// A record's fields visited in order by one of three visitors: one adds up
// the widths, one writes little-endian bytes into a bounded buffer, one reads
// them back and checks every bound.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Lets one field-visiting routine measure, write or read a record, because the three classes share
// the same field and bytes calls. Measuring comes first to size the buffer. Errors are not
// returned per field, so the caller asks ok or consumed after the last one.
static_assert(std::endian::native == std::endian::little, "records are stored as the host lays them out");

class RecordMeasure {
 public:
  template <class T>
  void field(T&) {
    size_ += sizeof(T);
  }
  void bytes(uint8_t*, size_t n) { size_ += n; }
  size_t size() const { return size_; }

 private:
  size_t size_ = 0;
};

class RecordWriter {
 public:
  RecordWriter(uint8_t* begin, size_t size) : cursor_(begin), end_(begin + size) {}
  template <class T>
  void field(T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    bytes(reinterpret_cast<uint8_t*>(&value), sizeof(T));
  }
  void bytes(uint8_t* data, size_t n) {
    // A failure sticks: once a field does not fit, even a smaller later one is refused, so nothing
    // lands at a wrong offset.
    if (!ok_ || size_t(end_ - cursor_) < n) {
      ok_ = false;
      return;
    }
    std::memcpy(cursor_, data, n);
    cursor_ += n;
  }
  bool ok() const { return ok_; }

 private:
  uint8_t* cursor_;
  uint8_t* end_;
  bool ok_ = true;
};

class RecordReader {
 public:
  RecordReader(const uint8_t* begin, size_t size) : cursor_(begin), end_(begin + size) {}
  template <class T>
  void field(T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    bytes(reinterpret_cast<uint8_t*>(&value), sizeof(T));
  }
  void bytes(uint8_t* data, size_t n) {
    if (!ok_ || size_t(end_ - cursor_) < n) {
      ok_ = false;
      return;
    }
    std::memcpy(data, cursor_, n);
    cursor_ += n;
  }
  bool ok() const { return ok_; }
  // True only if the fields used up the record exactly; leftover bytes count as a failure too.
  bool consumed() const { return ok_ && cursor_ == end_; }

 private:
  const uint8_t* cursor_;
  const uint8_t* end_;
  bool ok_ = true;
};
