/* Memory functions of the A table, with the console's argument checks. */
#include "kernel.h"

/* Larger counts are negative as signed numbers: -1 arrives as 0xFFFFFFFF and nothing is copied or
   filled. */
#define TOO_LONG 0x7FFFFFFFu

void* memcpy(void* dst, const void* src, uint32_t n) {
  if (!dst || n > TOO_LONG) return dst;
  uint8_t* d = dst;
  const uint8_t* s = src;
  while (n--) *d++ = *s++;
  return dst;
}

void* memset(void* dst, int byte, uint32_t n) {
  /* A zero count gives 0 here, while memcpy still returns dst. */
  if (!dst || n == 0 || n > TOO_LONG) return 0;
  uint8_t* d = dst;
  while (n--) *d++ = (uint8_t)byte;
  return dst;
}

void* memmove(void* dst, const void* src, uint32_t n) {
  if (!dst || n > TOO_LONG) return dst;
  uint8_t* d = dst;
  const uint8_t* s = src;
  /* Forward copying works if dst starts below src or past its end. Otherwise the copy runs from
     the last byte down, so overlapping source bytes are read before they are overwritten. */
  if (d <= s || d >= s + n) return memcpy(dst, src, n);
  while (n--) d[n] = s[n];
  return dst;
}

int memcmp(const void* a, const void* b, uint32_t n) {
  /* Null on either side counts as equal. */
  if (!a || !b) return 0;
  const uint8_t* x = a;
  const uint8_t* y = b;
  for (uint32_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return x[i] - y[i];
  }
  return 0;
}

void* memchr(const void* s, int byte, uint32_t n) {
  const uint8_t* p = s;
  for (uint32_t i = 0; i < n; ++i) {
    if (p[i] == (uint8_t)byte) return (void*)(p + i);
  }
  return 0;
}

const void* bcopy(const void* src, void* dst, uint32_t n) {
  if (src) memcpy(dst, src, n);
  return src;
}

void* bzero(void* dst, uint32_t n) { return memset(dst, 0, n); }

int bcmp(const void* a, const void* b, uint32_t n) { return memcmp(a, b, n); }
