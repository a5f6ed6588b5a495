// Stand-ins for the guest machine's mod policies until memory mapping and
// precision geometry land: the requests are accepted and change nothing.
#include "core/core.h"

int psx_mem_set_8mb_ram(int) { return 1; }
void pgxp_mod_request(int, int, int) {}
