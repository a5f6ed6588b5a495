// The self-check's digests of the machine: CRC-32 of each part, so two
// passes over the same frames can be compared part by part.
#pragma once

#include <cstddef>
#include <cstdint>

struct GuestContext;

struct SaveStateCoreDigest {
  uint32_t cpu, clk, tim, ram, dirty, title, core;
};

struct SelfCheckDigests {
  SaveStateCoreDigest core;
  uint32_t av, aux, cd, spad, dma;
  uint32_t sio[5];  // sioR, sioP, sioM, sioT and the rest, which no comparison uses
};

void savestate_digest_core(const GuestContext* ctx, SaveStateCoreDigest* out);
uint32_t savestate_digest_gpu();
uint32_t savestate_digest_spu();
uint32_t savestate_digest_aux();
uint32_t savestate_digest_cdrom();
uint32_t savestate_digest_scratchpad();
uint32_t savestate_digest_dma();
void savestate_digest_sio_parts(uint32_t out[5]);
void savestate_selfcheck_digest(const GuestContext* ctx, SelfCheckDigests* out);

// The names of the parts that differ, joined by ",", into parts (128 bytes);
// their number.
int savestate_selfcheck_compare(const SelfCheckDigests& a, const SelfCheckDigests& b, char* parts, size_t capacity);
