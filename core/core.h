// Guest machine core: what other subsystems may use.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- CRC-32 (reflected polynomial 0xEDB88320, same value as zlib's crc32) ----

// Continues the CRC register over the bytes with no inversion at either end.
// A CRC computed in pieces starts at 0xFFFFFFFF and inverts the last result.
uint32_t psx_crc32_update(uint32_t crc, const uint8_t* data, uint64_t length);
uint32_t psx_crc32(const uint8_t* data, uint64_t length);

// ---- SHA-256 (FIPS 180-4) ----

struct Sha256State {
  uint32_t state[8];
  uint64_t total_length;
  uint8_t block[64];
  uint64_t block_used;
};

void psx_sha256_init(Sha256State* s);
void psx_sha256_update(Sha256State* s, const uint8_t* data, uint64_t length);
void psx_sha256_final(Sha256State* s, uint8_t out[32]);
void psx_sha256_block(Sha256State* s, const uint8_t block[64]);
void psx_sha256(const uint8_t* data, uint64_t length, uint8_t out[32]);

// The identity of a code image: SHA-256 of its physical load address (four
// bytes, little-endian) followed by its bytes.
void psx_code_image_digest(uint32_t load_address, const uint8_t* text, uint32_t bytes, uint8_t out[32]);

// ---- State records: the one serializer of every save record ----

#include "core/state/state_record.h"

// ---- Guest machine: context, memory bus, timing ----

#include "core/run/guest_context.h"
#include "core/run/run.h"
#include "core/run/psx_exe.h"
#include "core/run/bios_module.h"
#include "core/mem/mem.h"
#include "core/mem/ram_store.h"
#include "core/mem/timed_read.h"
#include "core/timing/timing.h"
#include "core/timing/timing_records.h"
#include "core/timing/irq_service.h"
#include "core/exec/exec.h"
#include "core/exec/interp.h"

// ---- Mod policies of the guest machine ----

// Precision geometry (PGXP), with a mod's request for it.
#include "core/pgxp/pgxp.h"

// ---- GTE ----

#include "core/gte/gte.h"
