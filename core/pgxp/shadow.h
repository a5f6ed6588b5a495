// Precision geometry (PGXP): the precision record of each 32-bit word and
// register, the shadow tables over guest memory, the generation that outdates
// them all at once, the hold that defers that, and the render-pass checkpoint.
#pragma once

#include <cstdint>

struct PgxpRecord {
  int32_t x;  // low halfword, 16.16 (a screen vertex's X)
  int32_t y;  // high halfword, 16.16 (a screen vertex's Y)
  int16_t z;
  uint16_t flags;  // kPgxp* bits
  uint32_t value;  // the word x, y, z and view describe
  uint32_t generation;  // 0: never written or dropped
  float view[4];
};

constexpr uint16_t kPgxpValidX = 0x01;
constexpr uint16_t kPgxpValidY = 0x02;
constexpr uint16_t kPgxpValidZ = 0x04;
constexpr uint16_t kPgxpValidView = 0x08;
// The half's integer may have been raised to the next whole number: x lies
// from one unit below to two units above it.
constexpr uint16_t kPgxpInexactX = 0x10;
constexpr uint16_t kPgxpInexactY = 0x20;

// One record copied out of a checkpoint and back.
struct PgxpExportedWord {
  uint32_t address;  // physical, word-aligned, RAM addresses masked
  uint32_t value;
  uint32_t generation;
  uint32_t live;
  int32_t x, y;
  int16_t z;
  uint16_t flags;
  float view[4];
};

// Switches tracking on while the GPU needs it; the answer is the active flag.
int pgxp_shadow_enable(int on);
int pgxp_shadow_enabled();
int pgxp_shadow_active();
void pgxp_shadow_invalidate_all();
void pgxp_shadow_hold();
void pgxp_shadow_release();
// A word written by DMA or by host code loses its record.
void pgxp_shadow_invalidate_word(uint32_t address);
// The word's record (null when it has none); the first form logs it into an
// open checkpoint, as every writer must.
PgxpRecord* pgxp_shadow_record(uint32_t address);
PgxpRecord* pgxp_shadow_slot(uint32_t address);
void pgxp_checkpoint_begin();
void pgxp_checkpoint_end();
int pgxp_shadow_export_word(uint32_t address, uint32_t expected, PgxpExportedWord* out);
int pgxp_shadow_import_word(uint32_t address, uint32_t expected, const PgxpExportedWord* in);
int pgxp_shadow_import_word_moved(uint32_t address, uint32_t expected, const PgxpExportedWord* in);
// Space 0: the word at memory address `index`; 1: register record (r0-r31,
// HI, LO); 2: GTE data register record. 0 for anything else.
int pgxp_shadow_inspect(uint32_t space, uint32_t index, uint32_t* live, uint32_t* value, uint32_t* flags,
                        int32_t* x, int32_t* y, int32_t* z);
uint32_t pgxp_generation();
void pgxp_set_generation(uint32_t value);
int32_t pgxp_hold_depth();
