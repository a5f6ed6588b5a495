// Instruction fetch in translated code and the start of a block's general
// code: the cached-line test inline, misses and precise slices out of line.
// Each unit carries its own copies (recompiled/inline_paths.h).
#pragma once

#include <cstdint>

#include "core/exec/translated_words.h"
#include "core/run/guest_context.h"
#include "core/timing/cpu_stalls.h"
#include "recompiled/unit/inline.h"

namespace {

// A fetch whose line is cached costs nothing: only misses reach the model.
const uint32_t* const rec_unit_icache_tags = psx_icache_tags();

REC_INLINE bool rec_unit_fetch_cached(uint32_t pc) { return rec_unit_icache_tags[(pc & 0xFFC) / 4] == pc; }

REC_INLINE void rec_unit_fetch(GuestContext* ctx, uint32_t pc) {
  if (!rec_unit_fetch_cached(pc)) psx_icache_fetch(ctx, pc);
}

// The start of a game block of the general code: its precise slice, true
// when that ran the block; else the fetch of its first instruction.
[[gnu::cold, gnu::noinline]] inline bool rec_unit_block_start_slow(GuestContext* ctx, uint32_t pc, uint32_t count) {
  if (psx_exec_precise_slice_enabled && psx_exec_precise_slice(ctx, pc, count, 0)) return true;
  rec_unit_fetch(ctx, pc);
  return false;
}
// Inline only the common case, slices off and the line cached: the rest
// of it in every block would make units slow to compile.
REC_INLINE bool rec_unit_block_start(GuestContext* ctx, uint32_t pc, uint32_t count) {
  if (psx_exec_precise_slice_enabled || !rec_unit_fetch_cached(pc)) [[unlikely]] {
    return rec_unit_block_start_slow(ctx, pc, count);
  }
  return false;
}
// The statement that starts a game block's general code: it leaves the
// function when the precise slice ran the block.
#define REC_BLOCK_START(pc, count) \
  if (rec_unit_block_start(ctx, pc, count)) goto rec_exit
// The same under the label S_<pc> of the block's general code, for a block
// whose label names its own address.
#define REC_BLOCK(pc, count) \
  S_##pc:                    \
  REC_BLOCK_START(0x##pc, count)

}  // namespace
