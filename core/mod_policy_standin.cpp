// Stand-in for the precision-geometry mod request until PGXP lands: the
// request is accepted and changes nothing.
#include "core/core.h"

void pgxp_mod_request(int, int, int) {}
