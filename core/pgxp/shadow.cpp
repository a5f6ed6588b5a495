// The precision shadow: records beside RAM, the extra region, EXP1 and the
// scratchpad, the generation, the hold and the render-pass checkpoint.
#include <cstdlib>
#include <cstring>

#include "core/exec/interp.h"
#include "core/exec/translated_words.h"
#include "core/growable_log.h"
#include "core/mem/mem.h"
#include "core/mem/memory_map.h"
#include "core/pgxp/pgxp_internal.h"

namespace VarnlodeV4 {

// Keeps a precision record beside each covered memory word and decides which records still count.
// A record is live only while its generation equals the current one, so advancing the counter
// drops them all without touching the table. Tracking runs while it is enabled and no hold is
// open. Writers fetch records through pgxp_shadow_record, which logs the old content while a
// checkpoint is open, and the outermost pgxp_checkpoint_end puts that content back. Readers use
// pgxp_shadow_slot, which logs nothing.
PgxpShadowState pgxp_state;

namespace {

// The table holds RAM from record 0, the extra region from 0x200000 and EXP1 from 0x400000 up to
// 0x440000. Scratchpad records live in an array of their own but take the next 256 bitmap bits, so
// index 0x440005 means scratch[5].
constexpr uint32_t kExtraRecords = 0x200000;
constexpr uint32_t kExp1Records = 0x400000;
constexpr uint32_t kScratchBit = kPgxpShadowRecords;
constexpr uint32_t kBitmapBits = kPgxpShadowRecords + kPgxpScratchRecords;
constexpr uint32_t kUndoFirstCapacity = 0x10000;

// `bit` is the record's index, kept so that the end can clear just the bitmap bits that were set.
struct UndoEntry {
  PgxpRecord* record;
  uint64_t bit;
  PgxpRecord before;
};

// The bitmap and undo buffers outlive a checkpoint and are reused by the next. `failed` means the
// log no longer covers every change.
struct Checkpoint {
  uint64_t* bitmap;
  UndoEntry* undo;
  uint32_t count, capacity;
  bool failed;
  const PgxpRecord* table;
  PgxpRegisterSets sets;
  uint32_t generation;
  int32_t hold_depth;
  uint32_t deferred;
};
Checkpoint checkpoint;

// The interpreter keeps decoded words with or without their precision hooks.
void recompute_active() {
  // pgxp_cpu_tracking caches a result of `enabled` and hold_depth, so this must run after either
  // changes.
  const bool was = pgxp_cpu_tracking;
  pgxp_cpu_tracking = pgxp_state.enabled && pgxp_state.hold_depth == 0;
  psx_exec_set_fast_off(kFastOffTracking, pgxp_cpu_tracking);
  if (pgxp_cpu_tracking != was) psx_interp_redecode_words();
}

// Record index in the shadow table, kScratchBit + index for the scratchpad,
// or -1.
int64_t record_index(uint32_t address) {
  // Dropping the top three bits makes the address segments share records: 0x80800010 gives p =
  // 0x800010 and index 0x200000 + 4.
  const uint32_t p = address & 0x1FFFFFFF;
  if (p < 0x800000) return pgxp_state.table ? int64_t((p & psx_memory_map.ram_mask) >> 2) : -1;
  if (p < 0x1000000) return pgxp_state.table ? int64_t(kExtraRecords + ((p - 0x800000) >> 2)) : -1;
  if (p >= 0x1F000000 && p < 0x1F100000) return pgxp_state.table ? int64_t(kExp1Records + ((p - 0x1F000000) >> 2)) : -1;
  // Needs no table, since these records are part of pgxp_state.
  if ((address & 0x1FFFFC00) == 0x1F800000) return int64_t(kScratchBit + ((address >> 2) & 0xFF));
  return -1;
}

PgxpRecord* record_at(int64_t index) {
  if (index < 0) return nullptr;
  if (index >= kScratchBit) return &pgxp_state.scratch[index - kScratchBit];
  return &pgxp_state.table[index];
}

// Logs the record into the open checkpoint; false when that failed.
bool log_record(PgxpRecord* record, uint64_t bit) {
  if (pgxp_state.checkpoint_depth == 0) return true;
  // A table allocated since the checkpoint began differs from the one noted there, which also
  // counts as failure.
  if (!checkpoint.bitmap || checkpoint.failed || checkpoint.table != pgxp_state.table) {
    checkpoint.failed = true;
    return false;
  }
  uint64_t& word = checkpoint.bitmap[bit >> 6];
  const uint64_t mask = uint64_t{1} << (bit & 63);
  // Only the first change is logged: a later copy would hold a value from inside the checkpoint.
  if (word & mask) return true;
  if (checkpoint.count == checkpoint.capacity &&
      !psx_grow_log(checkpoint.undo, checkpoint.capacity, kUndoFirstCapacity)) {
    checkpoint.failed = true;
    return false;
  }
  // Marked only once there is room, so a set bit always has its entry.
  word |= mask;
  checkpoint.undo[checkpoint.count++] = {record, bit, *record};
  return true;
}

void clear_everything() {
  if (pgxp_state.table) std::memset(pgxp_state.table, 0, sizeof(PgxpRecord) * size_t(kPgxpShadowRecords));
  std::memset(pgxp_state.scratch, 0, sizeof pgxp_state.scratch);
  std::memset(&pgxp_state.sets, 0, sizeof pgxp_state.sets);
}

bool in_word_range(uint32_t address) {
  if ((address & 3) != 0 || address > 0xBFFFFFFF) return false;
  const uint32_t p = address & 0x1FFFFFFF;
  if (p < 0x800000 || (address & 0x1FFFFC00) == 0x1F800000) return true;
  const ExpansionRegions& x = psx_expansion;
  // The whole word must fit: with extra_length 0x10, offset 0xC passes (0xC + 4 = 0x10) and 0x10
  // does not.
  if (p >= 0x800000 && p < 0x1000000) return p - 0x800000 + 4 <= x.extra_length;
  return p >= 0x1F000000 && p - 0x1F000000 + 4 <= x.exp1_length;
}

// Gives RAM mirrors and segments one common address, so that export and import can compare them.
uint32_t exported_address(uint32_t address) {
  const uint32_t p = address & 0x1FFFFFFF;
  return p < 0x800000 ? p & psx_memory_map.ram_mask : p;
}

int import_word(uint32_t address, uint32_t expected, const PgxpExportedWord* in, bool moved) {
  // Only accepted inside a checkpoint, whose end undoes the import.
  if (!in || pgxp_state.checkpoint_depth == 0 || checkpoint.failed || !in_word_range(address)) return 0;
  if ((in->address & 3) != 0 || in->address > 0xBFFFFFFF || exported_address(in->address) != in->address) return 0;
  if (!moved && in->address != exported_address(address)) return 0;
  // Compared with the generation at the checkpoint's start, as the current one may have moved on
  // since; the record written below is stamped with the current one.
  if (in->value != expected || in->live > 1 || in->generation != checkpoint.generation) return 0;
  if (in->live && !pgxp_state.enabled) return 0;
  const int64_t index = record_index(address);
  PgxpRecord* record = record_at(index);
  // With no record to fill, a word that was not live is already represented, but a live one would
  // be lost.
  if (!record) return in->live ? 0 : 1;
  if (!log_record(record, uint64_t(index))) return 0;
  *record = PgxpRecord{};
  if (in->live) {
    record->x = in->x;
    record->y = in->y;
    record->z = in->z;
    record->flags = in->flags;
    std::memcpy(record->view, in->view, sizeof record->view);
    record->value = in->value;
    record->generation = pgxp_state.generation;
  }
  return 1;
}

}  // namespace

bool pgxp_checkpoint_is_open() { return pgxp_state.checkpoint_depth != 0; }

void pgxp_new_generation() {
  // Several requests during a hold collapse into one, made by the last release.
  if (pgxp_state.hold_depth != 0) {
    pgxp_state.deferred = 1;
    return;
  }
  // After a wrap, old records could match the counter again, so all are erased and 0 is skipped,
  // being the mark of a dead record. The erasure bypasses the undo log, hence the failed
  // checkpoint.
  if (++pgxp_state.generation == 0) {
    if (pgxp_state.checkpoint_depth) checkpoint.failed = true;
    clear_everything();
    pgxp_state.generation = 1;
  }
}

}  // namespace VarnlodeV4

using namespace VarnlodeV4;

bool pgxp_cpu_tracking = false;

int pgxp_shadow_enable(int on) {
  if (on) pgxp_store_ring_allocate();
  bool allocated = false;
  if (on && !pgxp_state.table) {
    pgxp_state.table = static_cast<PgxpRecord*>(std::calloc(kPgxpShadowRecords, sizeof(PgxpRecord)));
    if (pgxp_state.table) {
      allocated = true;
    } else {
      // A failed allocation turns the request into switching off.
      on = 0;
    }
  }
  // The result says whether tracking runs, not whether it is enabled: under a hold it is 0.
  if (!allocated && pgxp_state.enabled == uint32_t(on != 0)) return pgxp_cpu_tracking;
  pgxp_state.enabled = on != 0;
  pgxp_new_generation();
  recompute_active();
  return pgxp_cpu_tracking;
}

int pgxp_shadow_enabled() { return int(pgxp_state.enabled); }
int pgxp_shadow_active() { return pgxp_cpu_tracking; }
void pgxp_shadow_invalidate_all() { pgxp_new_generation(); }

void pgxp_shadow_hold() {
  ++pgxp_state.hold_depth;
  recompute_active();
}

void pgxp_shadow_release() {
  if (pgxp_state.hold_depth == 0) return;
  // The depth must reach 0 first, or pgxp_new_generation would only defer again.
  if (--pgxp_state.hold_depth == 0 && pgxp_state.deferred) {
    pgxp_state.deferred = 0;
    pgxp_new_generation();
  }
  recompute_active();
}

void pgxp_shadow_invalidate_word(uint32_t address) {
  if (!pgxp_cpu_tracking) return;
  if (PgxpRecord* r = pgxp_shadow_record(address)) r->generation = 0;
}

// Null where no record exists. A failed log still returns the record, but marks the checkpoint as
// failed.
PgxpRecord* pgxp_shadow_record(uint32_t address) {
  const int64_t index = record_index(address);
  PgxpRecord* record = record_at(index);
  if (record) log_record(record, uint64_t(index));
  return record;
}

// A change made through this pointer would not be undone by a checkpoint.
PgxpRecord* pgxp_shadow_slot(uint32_t address) { return record_at(record_index(address)); }

void pgxp_checkpoint_begin() {
  // Nested checkpoints only count; the outermost takes the snapshot.
  if (pgxp_state.checkpoint_depth++ != 0) return;
  if (!checkpoint.bitmap) {
    checkpoint.bitmap = static_cast<uint64_t*>(std::calloc(kBitmapBits / 64 + 1, sizeof(uint64_t)));
    if (!checkpoint.bitmap) checkpoint.failed = true;
  }
  checkpoint.table = pgxp_state.table;
  checkpoint.count = 0;
  checkpoint.sets = pgxp_state.sets;
  checkpoint.generation = pgxp_state.generation;
  checkpoint.hold_depth = pgxp_state.hold_depth;
  checkpoint.deferred = pgxp_state.deferred;
}

void pgxp_checkpoint_end() {
  if (pgxp_state.checkpoint_depth == 0 || --pgxp_state.checkpoint_depth != 0) return;
  for (uint32_t i = checkpoint.count; i-- > 0;) {
    const UndoEntry& e = checkpoint.undo[i];
    *e.record = e.before;
    checkpoint.bitmap[e.bit >> 6] &= ~(uint64_t{1} << (e.bit & 63));
  }
  checkpoint.count = 0;
  // Registers come back whole, without a log. `enabled` is not in the snapshot, so a switch made
  // inside the checkpoint stays.
  pgxp_state.sets = checkpoint.sets;
  pgxp_state.generation = checkpoint.generation;
  pgxp_state.hold_depth = checkpoint.hold_depth;
  pgxp_state.deferred = checkpoint.deferred;
  recompute_active();
  // An incomplete log cannot put everything back, so a new generation is requested.
  if (!checkpoint.failed && checkpoint.table == pgxp_state.table) return;
  checkpoint.failed = false;
  pgxp_new_generation();
}

int pgxp_shadow_export_word(uint32_t address, uint32_t expected, PgxpExportedWord* out) {
  if (!out || !in_word_range(address)) return 0;
  *out = PgxpExportedWord{};
  out->address = exported_address(address);
  out->value = expected;
  out->generation = pgxp_state.generation;
  const PgxpRecord* r = pgxp_shadow_slot(address);
  // A record whose value differs from `expected` no longer describes the word, which is then
  // exported as not live, still returning 1.
  if (pgxp_state.enabled && r && pgxp_live(*r) && r->value == expected) {
    out->live = 1;
    out->x = r->x;
    out->y = r->y;
    out->z = r->z;
    out->flags = r->flags;
    std::memcpy(out->view, r->view, sizeof out->view);
  }
  return 1;
}

int pgxp_shadow_import_word(uint32_t address, uint32_t expected, const PgxpExportedWord* in) {
  return import_word(address, expected, in, false);
}

// Drops the address match only: a word exported from 0x1000 may land at 0x2000, but its value must
// still equal `expected`.
int pgxp_shadow_import_word_moved(uint32_t address, uint32_t expected, const PgxpExportedWord* in) {
  return import_word(address, expected, in, true);
}

// Space 0 takes a guest address, 1 a general register (32 HI, 33 LO), 2 an entry of the data set.
// It returns 1 for dead records too, so check `live`.
int pgxp_shadow_inspect(uint32_t space, uint32_t index, uint32_t* live, uint32_t* value, uint32_t* flags, int32_t* x,
                        int32_t* y, int32_t* z) {
  const PgxpRecord* r = nullptr;
  if (space == 0) {
    r = pgxp_shadow_slot(index);
  } else if (space == 1 && index < 34) {
    r = &pgxp_state.sets.gpr[index];
  } else if (space == 2 && index < 32) {
    r = &pgxp_state.sets.data[index];
  }
  if (!r) return 0;
  if (live) *live = pgxp_live(*r);
  if (value) *value = r->value;
  if (flags) *flags = r->flags;
  if (x) *x = r->x;
  if (y) *y = r->y;
  if (z) *z = r->z;
  return 1;
}

uint32_t pgxp_generation() { return pgxp_state.generation; }
// Bypasses the hold and wrap handling; records stamped with this number count as live again.
void pgxp_set_generation(uint32_t value) { pgxp_state.generation = value; }
int32_t pgxp_hold_depth() { return pgxp_state.hold_depth; }
