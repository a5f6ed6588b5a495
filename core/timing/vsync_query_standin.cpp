// The VSync query replacement is not built yet: no routine is ever registered,
// so no call is taken over.
#include "core/timing/timing.h"

int psx_vsync_query_try(GuestContext*, uint32_t) { return 0; }
