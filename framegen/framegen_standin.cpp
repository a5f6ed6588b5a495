// Neutral dynamic resolution until the real one lands: the scale stays fixed.
#include "framegen/framegen.h"

int dynres_get_ceiling() { return 0; }
int dynres_apply_scale(int32_t) { return 0; }
