// The state-record serializer every save record goes through. A record's
// layout is one function over its fields in wire order, run by the writer,
// the size query and the reader alike, so each layout exists once:
//
//   constexpr auto kFields = [](auto& s, auto& v) { return v(s.mode) && v(s.regs) && v(s.count); };
//   uint32_t dev_state_size() { return uint32_t(state_record::size(dev, kFields)); }
//   void dev_save_state(uint8_t* out) { state_record::save(dev, kFields, out, dev_state_size()); }
//   int dev_load_state(const uint8_t* in, uint32_t n) { return state_record::load(dev, kFields, in, n, dev_valid); }
//
// A field is an integer, an enum or a fixed array of them and travels as its
// host bytes, which on the little-endian hosts we build for are the wire's
// little-endian bytes. A byte block whose length an earlier field gives is
// visited with v.block(pointer, length); the reader points it into the input.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

static_assert(std::endian::native == std::endian::little, "records are little-endian on the wire");

namespace state_record {

template <class T>
concept Field = std::is_integral_v<std::remove_all_extents_t<T>> || std::is_enum_v<std::remove_all_extents_t<T>>;

// Writes each field at the cursor and fails once the next one does not fit.
// Without a buffer it only adds up the widths.
class Writer {
 public:
  Writer() = default;
  Writer(uint8_t* begin, size_t capacity) : p_(begin), end_(begin + capacity) {}

  template <Field T>
  bool operator()(const T& field) {
    return put(&field, sizeof field);
  }
  bool block(const uint8_t* data, size_t length) { return put(data, length); }

  size_t size() const { return size_; }
  // Just past the last whole field written; null when only counting.
  uint8_t* position() const { return p_; }

 private:
  bool put(const void* data, size_t n) {
    size_ += n;
    if (!p_) return true;
    if (size_t(end_ - p_) < n) return false;
    if (n) std::memcpy(p_, data, n);
    p_ += n;
    return true;
  }

  uint8_t* p_ = nullptr;
  const uint8_t* end_ = nullptr;
  size_t size_ = 0;
};

// Reads each field from [begin, end) and fails before one that would run past
// the end.
class Reader {
 public:
  Reader(const uint8_t* begin, size_t size) : p_(begin), end_(begin + size) {}

  template <Field T>
  bool operator()(T& field) {
    if (size_t(end_ - p_) < sizeof field) return false;
    std::memcpy(&field, p_, sizeof field);
    p_ += sizeof field;
    return true;
  }
  bool block(const uint8_t*& data, size_t length) {
    if (size_t(end_ - p_) < length) return false;
    data = p_;
    p_ += length;
    return true;
  }

  bool at_end() const { return p_ == end_; }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// The validation of a record whose every value is acceptable.
struct AnyValue {
  template <class Record>
  bool operator()(const Record&) const {
    return true;
  }
};

// Bytes of the record: the layout run without a buffer.
template <class Record, class Layout>
size_t size(const Record& record, Layout layout) {
  Writer w;
  layout(record, w);
  return w.size();
}

// Writes the record into [out, out + capacity); false when it does not fit.
template <class Record, class Layout>
bool save(const Record& record, Layout layout, uint8_t* out, size_t capacity) {
  if (!out) return false;
  Writer w(out, capacity);
  return layout(record, w);
}

// Reads a whole record into `copy`: true only when every field lay inside the
// input, the input holds nothing more, and `valid` accepts the copy. Nothing
// but `copy` is written, so a caller that applies only on true applies only
// checked records.
template <class Record, class Layout, class Valid = AnyValue>
bool read(Record& copy, Layout layout, const uint8_t* in, size_t size, Valid valid = {}) {
  if (!in) return false;
  Reader r(in, size);
  return layout(copy, r) && r.at_end() && valid(std::as_const(copy));
}

// Loads into a copy of the live record, checks the copy whole, and only then
// replaces the live record with it; a refused record leaves it untouched.
template <class Record, class Layout, class Valid = AnyValue>
bool load(Record& live, Layout layout, const uint8_t* in, size_t size, Valid valid = {}) {
  Record copy = live;
  if (!read(copy, layout, in, size, valid)) return false;
  live = copy;
  return true;
}

}  // namespace state_record
