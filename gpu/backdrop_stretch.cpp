/*
 * Holds the start values: stretching on, with the automatic factor.
 */
#include "gpu/backdrop_stretch.h"

int32_t gl_backdrop_stretch_on = 1;
int32_t gl_backdrop_stretch_pct = 0;
