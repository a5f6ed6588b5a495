// The self-check's digests of the machine: CRC-32 of each part, so two
// passes over the same frames can be compared part by part. The records come
// from the device table's list; a record whose entry names a digest of its
// own is compared under that name after the fixed parts.
#pragma once

#include <cstddef>
#include <cstdint>

struct GuestContext;

struct SaveStateCoreDigest {
  uint32_t cpu, clk, tim, ram, dirty, title, core;
};

struct NamedRecordDigest {
  const char* name;
  uint32_t crc;
};
constexpr size_t kMostNamedRecordDigests = 8;

struct SelfCheckDigests {
  SaveStateCoreDigest core;
  uint32_t av, aux, cd, spad, dma;
  uint32_t sio[5];  // sioR, sioP, sioM, sioT and the rest, which no comparison uses
  NamedRecordDigest named[kMostNamedRecordDigests];  // in the list's order
  uint32_t named_count;
};

void savestate_digest_core(const GuestContext* ctx, SaveStateCoreDigest* out);
uint32_t savestate_digest_gpu();
uint32_t savestate_digest_spu();
uint32_t savestate_digest_aux();
uint32_t savestate_digest_cdrom();
uint32_t savestate_digest_scratchpad();
uint32_t savestate_digest_dma();
void savestate_digest_sio_parts(uint32_t out[5]);
// The records whose entries name their digest, into out->named.
void savestate_digest_named_records(const GuestContext* ctx, SelfCheckDigests* out);
void savestate_selfcheck_digest(const GuestContext* ctx, SelfCheckDigests* out);

// The digests no comparison uses, for looking at a machine by hand: the
// SPU, MDEC and SIO records alone (SIO up to the end of its third part, or
// whole when its layout does not match), the core digest alone, the device
// parts together (aux, cd, spad, dma and SIO) and the core with the CD-ROM.
uint32_t savestate_digest_spu_record();
uint32_t savestate_digest_mdec();
uint32_t savestate_digest_sio();
uint32_t savestate_digest_core_total(const GuestContext* ctx);
uint32_t savestate_digest_devices();
uint32_t savestate_digest_core_cd(const GuestContext* ctx);

// The names of the parts that differ, joined by ",", into parts (128 bytes);
// their number.
int savestate_selfcheck_compare(const SelfCheckDigests& a, const SelfCheckDigests& b, char* parts, size_t capacity);
