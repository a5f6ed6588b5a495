// The frame of a translated function and its block ends as the generated
// code writes them: one macro each, to keep the text short.
// Each unit carries its own copies (recompiled/inline_paths.h).
#pragma once

#include <cstdint>

#include "core/exec/translated_words.h"
#include "core/timing/event_scheduler.h"
#include "recompiled/unit/block_ends.h"

namespace {

// The frame of a translated function as the generated code writes it: its
// locals (each body uses those it needs), the generated-code depth, the resume
// switch on the context pc (cleared) with its REC_CASEs, and the common
// exit at rec_exit and, after a quiet block end, at rec_quiet. A shared
// body leaves the depth to its entry wrappers: REC_BODY_LOCALS and
// REC_BODY_LEAVE.
#define REC_BODY_LOCALS              \
  uint32_t* const r = ctx->gpr;      \
  [[maybe_unused]] RecCalm calm = 0;  \
  [[maybe_unused]] uint32_t turns = 0; \
  [[maybe_unused]] uint32_t span_page = 0; \
  [[maybe_unused]] uintptr_t range_at = 0; \
  [[maybe_unused]] bool taken;       \
  [[maybe_unused]] uint32_t gi;      \
  [[maybe_unused]] uint32_t target;  \
  [[maybe_unused]] bool clean;       \
  [[maybe_unused]] uint8_t* span = nullptr
#define REC_ENTER  \
  REC_BODY_LOCALS; \
  ++psx_scheduler.unit_depth
#define REC_RESUME                \
  if (const uint32_t k = ctx->pc) \
    if (ctx->pc = 0, true)        \
      switch (k)
#define REC_LEAVE             \
  rec_exit:                   \
  rec_unit_leave();           \
  return;                     \
  rec_quiet:                  \
  rec_unit_leave_quiet()
#define REC_BODY_LEAVE \
  rec_exit:            \
  rec_quiet:           \
  return

// A resume case of a function's switch: the block at label L_<pc>.
#define REC_CASE(pc) \
  case 0x##pc:       \
    goto L_##pc

// Block ends as the generated code writes them, for the block at label
// L_<pc> of the same function at the address <pc>: the block end of the
// general code, or of a fast path with `owed` cycles not yet in the batch,
// then the jump to that block; REC_INTO goes on into its fast path past its
// guard when the block end was quiet (a third argument `true`: the block's
// own stores left in the sink what that path's first commit stores there).
// REC_EXIT and REC_EXIT_PLAIN leave the function for `target`.
#define REC_END(pc)         \
  do {                      \
    rec_unit_end(ctx, 0x##pc); \
    goto L_##pc;            \
  } while (0)
#define REC_END_PLAIN(owed, pc)                     \
  do {                                              \
    rec_unit_end_plain(ctx, owed, 0x##pc, calm);    \
    goto L_##pc;                                    \
  } while (0)
#define REC_INTO(owed, pc, ...)                                                 \
  do {                                                                          \
    if (rec_unit_end_into<__VA_ARGS__>(ctx, owed, 0x##pc, calm)) goto F_##pc; \
    goto L_##pc;                                                                \
  } while (0)
#define REC_EXIT(target)            \
  do {                              \
    rec_unit_end_exit(ctx, target); \
    goto rec_exit;                  \
  } while (0)
#define REC_EXIT_PLAIN(owed, target)                                  \
  do {                                                                \
    if (rec_unit_end_plain_exit(ctx, owed, target, calm)) goto rec_quiet; \
    goto rec_exit;                                                    \
  } while (0)

// A call of `target`, a function of the module, from a fast path whose
// return lands at label L_<ret> of the same function: the block end, then
// the call made quietly when the dispatch loop would only pass it on, and
// its return continued at that label when the loop would only pass that on
// too; otherwise the function leaves as REC_EXIT_PLAIN does.
#define REC_CALL(owed, target, ret)                                            \
  do {                                                                         \
    if (!rec_unit_end_plain_exit(ctx, owed, target, calm)) goto rec_exit;      \
    if (psx_exec_quiet.open)                                                   \
      if (const int32_t quiet = psx_exec_quiet_call(ctx, target, 0x##ret)) {   \
        if (quiet == kRecQuietBack) goto L_##ret;                              \
        return;                                                                \
      }                                                                        \
    goto rec_quiet;                                                            \
  } while (0)

// A fast path that runs on into the next block's fast path, at label
// F_<pc>, without a block end between: past its guard, with that path's
// first commit store.
#define REC_ON(pc)                \
  do {                            \
    rec_unit_sink_latency(ctx);   \
    goto F_##pc;                  \
  } while (0)

}  // namespace
