/*
 * Builds report text in a buffer owned by the caller, formatting each number on the stack first.
 * The pieces go through append, which drops one that does not fit and leaves the size alone, so a
 * shorter piece may still fit later. with_tail instead writes into the room held back by the
 * constructor.
 */
#include "diag/report_text.h"

#include <cstring>

namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";
constexpr char kHexLower[] = "0123456789abcdef";

}  // namespace

void ReportText::append(const char* piece, size_t length) {
  // size_ stays within capacity_, so this subtraction cannot wrap, whereas size_ + length could.
  if (length > capacity_ - size_) return;
  std::memcpy(buffer_ + size_, piece, length);
  size_ += length;
}

void ReportText::text(const char* piece) { append(piece, std::strlen(piece)); }

void ReportText::number(uint64_t value) {
  // Twenty digits hold the largest uint64_t. They come out lowest first, so the array is filled
  // from its end.
  char digits[20];
  size_t count = 0;
  do {
    digits[sizeof digits - 1 - count++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  append(digits + sizeof digits - count, count);
}

void ReportText::signed_number(int64_t value) {
  if (value >= 0) return number(uint64_t(value));
  char digits[21];
  // Negating as unsigned also works for the lowest int64_t, whose magnitude does not fit the
  // signed type.
  uint64_t magnitude = 0 - uint64_t(value);
  size_t count = 0;
  do {
    digits[sizeof digits - 1 - count++] = char('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  digits[sizeof digits - 1 - count++] = '-';
  append(digits + sizeof digits - count, count);
}

void ReportText::guest_hex(uint32_t value) {
  char piece[] = "\"0x00000000\"";
  // Index 10 is the last digit, just before the closing quote.
  for (int i = 0; i < 8; ++i) piece[10 - i] = kHexUpper[(value >> (4 * i)) & 0xF];
  append(piece, sizeof piece - 1);
}

void ReportText::guest_hex16(uint16_t value) {
  char piece[] = "\"0x0000\"";
  for (int i = 0; i < 4; ++i) piece[6 - i] = kHexUpper[(value >> (4 * i)) & 0xF];
  append(piece, sizeof piece - 1);
}

void ReportText::host_hex(uint64_t value) {
  char piece[20];
  size_t count = 0;
  piece[count++] = '"';
  piece[count++] = '0';
  piece[count++] = 'x';
  // Leading zeros are skipped down to shift 0, so 0x1F2 starts at shift 8 and zero still prints
  // one digit.
  int shift = 60;
  while (shift > 0 && ((value >> shift) & 0xF) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) piece[count++] = kHexUpper[(value >> shift) & 0xF];
  piece[count++] = '"';
  append(piece, count);
}

void ReportText::host_hex_wide(uint64_t value) {
  char piece[] = "\"0x0000000000000000\"";
  for (int i = 0; i < 16; ++i) piece[18 - i] = kHexUpper[(value >> (4 * i)) & 0xF];
  append(piece, sizeof piece - 1);
}

void ReportText::quoted(const char* value, size_t field, const char* fallback) {
  char escaped[640];
  if (field > sizeof escaped) field = sizeof escaped;
  size_t count = 0;
  for (const char* at = value ? value : ""; *at != '\0'; ++at) {
    const unsigned char byte = static_cast<unsigned char>(*at);
    if (byte < 0x20) continue;
    const bool escape = byte == '\\' || byte == '"';
    // A backslash and its byte go in together or not at all. field must be at least 1, since field
    // - 1 would wrap at 0.
    if (count + (escape ? 2 : 1) > field - 1) break;
    if (escape) escaped[count++] = '\\';
    escaped[count++] = char(byte);
  }
  append("\"", 1);
  // The fallback is written unescaped, so it must already be valid inside a JSON string.
  if (count == 0) {
    text(fallback);
  } else {
    append(escaped, count);
  }
  append("\"", 1);
}

void ReportText::hex_bytes(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const char pair[2] = {kHexLower[bytes[i] >> 4], kHexLower[bytes[i] & 0xF]};
    append(pair, 2);
  }
}

size_t ReportText::with_tail(const char* tail) {
  const size_t length = std::strlen(tail);
  std::memcpy(buffer_ + size_, tail, length < kTailRoom ? length : kTailRoom);
  return size_ + (length < kTailRoom ? length : kTailRoom);
}
