// VSync query replacement.
#pragma once

#include <cstdint>

#include "core/run/guest_context.h"

// 1 when pc is the registered VSync query routine and its replacement ran (the
// return address is then in the context pc): the call's translated code must
// not run.
int psx_vsync_query_try(GuestContext* ctx, uint32_t pc);
