// A run of a game block's general code while precision tracking is on, made
// by the runtime: each instruction's step as the unit helpers make it, with
// the precision hook of its operation inline (recompiled/tracked_run.cpp).
// Translated units call it from their runs.
#pragma once

#include <cstdint>

struct GuestContext;

void rec_unit_run_tracked(GuestContext* ctx, const uint32_t* words, uint32_t pc, uint32_t from, uint32_t count,
                          bool fetch_first);
