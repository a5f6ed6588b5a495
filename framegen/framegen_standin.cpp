// Neutral render passes and dynamic resolution until the real ones land: no
// pass ever runs, so reads proceed, and the scale stays fixed.
#include "framegen/framegen.h"

int renderpass_check_device_read(uint32_t, uint32_t) { return 1; }

int dynres_get_ceiling() { return 0; }
