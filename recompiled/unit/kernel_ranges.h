// Guarded kernel ranges: whether a patchable range still holds the words it
// was translated from.
// Each unit carries its own copies (recompiled/inline_paths.h).
#pragma once

#include <cstdint>

#include "core/run/guest_context.h"

namespace {

// Whether the words of a patchable range still hold what was translated.
inline bool rec_unit_range_intact(GuestContext* ctx, uint32_t start, const uint32_t* words, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (ctx->read32(start + i * 4) != words[i]) return false;
  }
  return true;
}

}  // namespace
