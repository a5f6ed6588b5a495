/* The overlay the overlay disc's programs load from their disc: integer work
   over the caller's state, split into functions that call each other, the
   way code a game loads at run time is. Built for its own load address and
   entered at its first word. */
#include <stdint.h>

// Register work on one word: two xorshift rounds and a rotation.
static inline uint32_t mix(uint32_t x, uint32_t key) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  x += key;
  x ^= x << 7;
  x ^= x >> 9;
  x ^= x << 8;
  return (x << 11 | x >> 21) + key;
}

__attribute__((noinline)) static void stir(uint32_t* state, uint32_t round) {
  for (uint32_t i = 0; i < 256; ++i) state[i] = mix(state[i] ^ state[(i + round) & 255], i + round);
}

__attribute__((noinline)) static uint32_t fold(const uint32_t* state) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < 256; ++i) sum = (sum << 1 | sum >> 31) ^ state[i];
  return sum;
}

__attribute__((section(".text.start"))) uint32_t overlay_step(uint32_t* state, uint32_t round, uint32_t passes) {
  uint32_t result = 0;
  for (uint32_t pass = 0; pass < passes; ++pass) {
    stir(state, round + pass);
    result ^= fold(state);
  }
  state[0] ^= result;
  return result;
}
