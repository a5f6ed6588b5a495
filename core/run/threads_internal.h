// What the thread-switch files of the run loop share.
#pragma once

#include <cstdint>

#include "core/run/run.h"

// The fiber-mode ChangeThread from cur to target (both valid TCBs).
int32_t psx_fiber_change_thread(GuestContext* ctx, uint32_t cur, uint32_t target);
// The return of a refused or in-handler ChangeThread to the current thread.
int32_t psx_change_thread_return(GuestContext* ctx);
