// Text built in a fixed buffer without the C library's formatting, which may
// allocate or lock: the post-mortem writers run inside signal handlers.
#pragma once

#include <cstddef>
#include <cstdint>

class ReportText {
 public:
  // The last kTailRoom bytes are kept for with_tail, so a full buffer still
  // ends in a closed object.
  static constexpr size_t kTailRoom = 64;
  ReportText(char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity - kTailRoom) {}

  // Each piece is appended whole or not at all, so a full buffer cuts the
  // text between pieces, never inside one.
  void text(const char* piece);
  void number(uint64_t value);
  void signed_number(int64_t value);
  // "0x%08X", quoted: guest values.
  void guest_hex(uint32_t value);
  // "0x%04X", quoted: 16-bit device registers.
  void guest_hex16(uint16_t value);
  // "0x%llX", quoted: host values.
  void host_hex(uint64_t value);
  // "0x%016llX", quoted: native stack frames.
  void host_hex_wide(uint64_t value);
  // A quoted JSON string of at most field - 1 bytes: backslash and quote
  // escaped, control bytes dropped; an empty result prints the fallback.
  void quoted(const char* value, size_t field, const char* fallback = "");
  // Lowercase hex pairs of bytes, as far as they fit.
  void hex_bytes(const uint8_t* bytes, size_t count);

  size_t size() const { return size_; }
  void truncate(size_t size) { size_ = size < size_ ? size : size_; }
  const char* data() const { return buffer_; }
  // Places tail (shorter than kTailRoom) after the text without advancing
  // and returns the length of text and tail together.
  size_t with_tail(const char* tail);

 private:
  void append(const char* piece, size_t length);

  char* buffer_;
  size_t capacity_;
  size_t size_ = 0;
};
