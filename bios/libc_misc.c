/* Number conversion, rand, abs, qsort and bsearch of the A table. */
#include "kernel.h"

/* Above the highest base, 36, so the `d >= base` test in strtol also stops at characters that are
   no digit. */
#define NOT_A_DIGIT 0x0098967F

int todigit(int c) {
  c &= 0xFF;
  if (c >= '0' && c <= '9') return c - '0';
  c = tolower(c);
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return NOT_A_DIGIT;
}

long strtol(const char* s, char** end, int base) {
  if (!s) return 0;
  while (*s == ' ' || (*s >= 0x09 && *s <= 0x0D)) ++s;
  int negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  if (base < 2 || base > 36) base = 10;
  /* A prefix overrides the base passed in: "0x1F" with base 10 gives 31. */
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s += 2;
  } else if (s[0] == '0' && (s[1] == 'b' || s[1] == 'B')) {
    base = 2;
    s += 2;
  } else if (s[0] == 'o' || s[0] == 'O') {
    base = 8;
    ++s;
  }
  uint32_t value = 0;
  for (;; ++s) {
    int d = todigit(*s);
    if (d >= base) break;
    /* Wraps modulo 2^32 on long input; there is no clamping. */
    value = value * (uint32_t)base + (uint32_t)d;
  }
  if (end) *end = (char*)s;
  return negative ? -(long)value : (long)value;
}

unsigned long strtoul(const char* s, char** end, int base) { return (unsigned long)strtol(s, end, base); }

int atoi(const char* s) {
  if (!s) return 0;
  while (*s == ' ' || (*s >= 0x09 && *s <= 0x0D)) ++s;
  /* The sign is skipped before the base is chosen so that a leading 0 behind it is seen: "-010"
     gives -8. */
  int negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  /* A leading 0 means octal unless a prefix names the base. */
  int base = (s[0] == '0' && s[1] != 'x' && s[1] != 'X' && s[1] != 'b' && s[1] != 'B') ? 8 : 10;
  long value = strtol(s, 0, base);
  return negative ? -value : value;
}

int abs(int v) { return v < 0 ? -v : v; }

static uint32_t rand_state = 1;

int rand(void) {
  /* Wraps modulo 2^32. From state 1 the new state is 0x41C67EA6, and its upper half gives 0x41C6,
     16838. Results lie in 0 to 32767. */
  rand_state = rand_state * 0x41C64E6D + 0x3039;
  return (rand_state >> 16) & 0x7FFF;
}

void srand(uint32_t seed) { rand_state = seed; }

static void swap_bytes(uint8_t* a, uint8_t* b, uint32_t width) {
  for (uint32_t i = 0; i < width; ++i) {
    uint8_t t = a[i];
    a[i] = b[i];
    b[i] = t;
  }
}

/* An insertion sort: in place, no temporary block needed. */
void qsort(void* base, uint32_t count, uint32_t width, int (*compare)(const void*, const void*)) {
  uint8_t* items = base;
  for (uint32_t i = 1; i < count; ++i) {
    /* Items before i are already sorted; item i sinks until its left neighbour is not greater.
       Equal items never swap, so they keep their order. */
    for (uint32_t j = i; j > 0 && compare(items + (j - 1) * width, items + j * width) > 0; --j) {
      swap_bytes(items + (j - 1) * width, items + j * width, width);
    }
  }
}

void* bsearch(const void* key, const void* base, uint32_t count, uint32_t width,
              int (*compare)(const void*, const void*)) {
  const uint8_t* items = base;
  /* The match, if there is one, lies in lo up to but not including hi. With duplicates, whichever
     is probed first is returned. */
  uint32_t lo = 0, hi = count;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    int order = compare(key, items + mid * width);
    if (order == 0) return (void*)(items + mid * width);
    if (order < 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return 0;
}
