// Defined with the interpreter that reads it; the widescreen engine fills it.
#include "core/exec/ws_site_filter.h"

uint64_t gpu_ws_site_filter[1024];
