// Debug command server: what other subsystems may use. What the machine
// reports to it is core/hooks/debug.h; the RAM-read trace word the memory
// fast paths check is core/mem/access_watch.h.
#pragma once

#include "core/hooks/debug.h"
#include "core/mem/access_watch.h"
