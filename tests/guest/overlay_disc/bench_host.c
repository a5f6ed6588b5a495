/* The overlay disc's program for the benchmark: heavy calls back to back. */
#define OVERLAY_PASSES 64
#include "host_program.h"
