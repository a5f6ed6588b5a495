// Work for the recompiler: loops, calls and recursion, a jump table, multiply
// and divide of every sign, loads and stores of every width, unaligned words.
// Results go to 0x80100000 onwards, where the tests read them.
#define RESULTS ((volatile unsigned*)0x80100000)

// The value this returns and the bytes it stores are reported separately, in RESULTS[5] and
// RESULTS[6].
unsigned unaligned_copy(const unsigned char* from, unsigned char* to);
unsigned sum_to(unsigned n);
unsigned sum_more(unsigned n, unsigned start);

static unsigned char buffer[256];

// Reflected CRC-32, one bit at a time: negating the low bit gives a mask of all ones or zero, so
// the polynomial is applied without a branch.
static unsigned crc32(const unsigned char* data, unsigned length) {
  unsigned crc = 0xFFFFFFFFu;
  for (unsigned i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & -(crc & 1));
  }
  return ~crc;
}

static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

// Kept out of line so that each use stays a real call; the seven consecutive selectors suit a jump
// table.
static __attribute__((noinline)) int pick(int selector, int value) {
  switch (selector) {
    case 0: return value + 11;
    case 1: return value * 3;
    case 2: return value - 7;
    case 3: return value ^ 0x55;
    case 4: return value << 2;
    case 5: return -value;
    case 6: return value / 5;
    default: return 0;
  }
}

// The low product word is the same signed or unsigned, so it enters once, while both high words
// count. Callers must pass a nonzero b and avoid the most negative a with b = -1. Signed division
// truncates toward zero: -123457 by 321 gives -384, remainder -193.
static unsigned muldiv(int a, int b) {
  long long product = (long long)a * b;
  unsigned long long uproduct = (unsigned long long)(unsigned)a * (unsigned)b;
  return (unsigned)(product >> 32) ^ (unsigned)product ^ (unsigned)(uproduct >> 32) ^ (unsigned)(a / b) ^
         (unsigned)(a % b) ^ ((unsigned)a / (unsigned)b) ^ ((unsigned)a % (unsigned)b);
}

int workload_main(void) {
  // Wraps modulo 256; as 7 is odd, each byte value occurs exactly once.
  for (unsigned i = 0; i < sizeof buffer; ++i) buffer[i] = (unsigned char)(i * 7 + 3);
  RESULTS[0] = crc32(buffer, sizeof buffer);
  RESULTS[1] = (unsigned)fib(15);
  int sum = 0;
  // Selector 7 takes the default; the sum is 111 + 303 + 95 + 50 + 416 - 105 + 21 + 0 = 891.
  for (int i = 0; i < 8; ++i) sum += pick(i, 100 + i);
  RESULTS[2] = (unsigned)sum;
  RESULTS[3] = muldiv(-123457, 321) ^ muldiv(0x7FFFFFFF, -3) ^ muldiv(99991, 7);
  volatile short halves[4] = {-2, 3, -4, 5};
  volatile signed char bytes[4] = {-1, 2, -3, 4};
  // Volatile forces real sign-extending loads: -9 ^ 7 gives 0xFFFFFFF0.
  RESULTS[4] = (unsigned)(halves[0] + halves[1] * halves[2] + halves[3]) ^ (unsigned)(bytes[0] * bytes[2] + bytes[3]);
  unsigned char copied[8] = {0};
  RESULTS[5] = unaligned_copy(buffer + 1, copied + 2);
  // Reassembled from single bytes, lowest first, so this check needs no unaligned load of its own.
  RESULTS[6] = (unsigned)copied[2] | (unsigned)copied[3] << 8 | (unsigned)copied[4] << 16 | (unsigned)copied[5] << 24;
  unsigned long long wide = 0;
  for (int i = 0; i < 1000; ++i) wide += (unsigned long long)(unsigned)i * 0x9E3779B9u;
  // Folds in the upper word, so a carry lost between the halves of the sum shows.
  RESULTS[7] = (unsigned)wide ^ (unsigned)(wide >> 32);
  // The shift binds tighter than the XOR: only sum_more's result moves up 8 bits.
  RESULTS[8] = sum_to(10) ^ sum_more(5, 1000) << 8;
  return 0x600D;
}
