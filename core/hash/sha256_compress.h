// The SHA-256 compression function over whole 64-byte blocks. Uses the CPU's
// SHA extensions when it has them, the portable rounds otherwise.
#pragma once

#include <cstdint>

void sha256_compress_blocks(uint32_t state[8], const uint8_t* blocks, uint64_t count);
void sha256_compress_portable(uint32_t state[8], const uint8_t* blocks, uint64_t count);
bool sha256_cpu_extensions_available();
