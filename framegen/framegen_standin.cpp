// Neutral dynamic resolution until the real one lands: the scale stays fixed.
#include "framegen/framegen.h"

int dynres_get_ceiling() { return 0; }
