// The compiler's output as the reader thread sees it: lines of at most 1023
// characters, the result line and the publication lines; everything else is
// ordinary compiler output.
#include <cstring>

#include "overlay/autocompile.h"

namespace {

constexpr char kPublishPrefix[] = "PSX_SHARD_PUBLISHED ";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_name(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// A decimal number as sscanf's %u reads it: leading white space and a sign
// allowed, the value wrapping modulo 2^32.
bool scan_unsigned(const char* text, size_t length, size_t& at, uint32_t& out) {
  while (at < length && is_space(text[at])) ++at;
  bool negative = false;
  if (at < length && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at >= length || !is_digit(text[at])) return false;
  uint32_t v = 0;
  while (at < length && is_digit(text[at])) v = v * 10 + uint32_t(text[at++] - '0');
  out = negative ? 0u - v : v;
  return true;
}

// Matches as a scanf format without conversions: a space takes any run of
// white space, including none; every other character itself.
bool literal(const char* text, size_t length, size_t& at, const char* format) {
  for (const char* f = format; *f; ++f) {
    if (*f == ' ') {
      while (at < length && is_space(text[at])) ++at;
    } else if (at < length && text[at] == *f) {
      ++at;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int32_t overlay_compile_parse_result(const char* line, size_t length, uint32_t* ok, uint32_t* failed,
                                     uint32_t* skipped) {
  size_t at = 0;
  uint32_t values[3];
  if (!literal(line, length, at, "PSX_SHARD_RESULT ok=") || !scan_unsigned(line, length, at, values[0]) ||
      !literal(line, length, at, " failed=") || !scan_unsigned(line, length, at, values[1]) ||
      !literal(line, length, at, " skipped=") || !scan_unsigned(line, length, at, values[2]))
    return 0;
  // Only white space and name=digits fields may follow.
  while (at < length) {
    const char c = line[at];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++at;
      continue;
    }
    const size_t name = at;
    while (at < length && is_name(line[at])) ++at;
    if (at == name || at >= length || line[at] != '=') return 0;
    const size_t digits = ++at;
    while (at < length && is_digit(line[at])) ++at;
    if (at == digits || (at < length && line[at] != ' ' && line[at] != '\t' && line[at] != '\r')) return 0;
  }
  *ok = values[0];
  *failed = values[1];
  *skipped = values[2];
  return 1;
}

void OverlayCompileLineParser::feed(const char* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const char c = bytes[i];
    if (c == '\r') continue;
    if (c == '\n') {
      end_line();
      continue;
    }
    if (length_ < kOverlayLineMaxChars) {
      line_[length_++] = c;
    } else {
      overflow_ = true;
    }
  }
}

void OverlayCompileLineParser::finish() {
  if (length_ > 0 || overflow_) sink_.malformed();
  length_ = 0;
  overflow_ = false;
}

void OverlayCompileLineParser::end_line() {
  const size_t length = length_;
  const bool overflow = overflow_;
  length_ = 0;
  overflow_ = false;
  if (overflow) {
    sink_.malformed();
    return;
  }
  uint32_t ok, failed, skipped;
  if (overlay_compile_parse_result(line_, length, &ok, &failed, &skipped)) {
    sink_.result(ok, failed, skipped);
    return;
  }
  const size_t prefix = sizeof kPublishPrefix - 1;
  if (length > prefix && std::memcmp(line_, kPublishPrefix, prefix) == 0) {
    if (length - prefix > kOverlayPublishPathMaxChars) {
      sink_.malformed();
    } else {
      sink_.published(std::string(line_ + prefix, length - prefix));
    }
  }
}

uint64_t overlay_autocompile_retry_delay_ms(uint32_t consecutive) {
  const uint32_t doublings = consecutive == 0 ? 0 : consecutive - 1 > 18 ? 18 : consecutive - 1;
  const uint64_t delay = 1000ull << doublings;
  return delay < 300000 ? delay : 300000;
}
