/* The overlay disc's program for comparing runs: a light call every frame. */
#define OVERLAY_PASSES 4
#define OVERLAY_EVERY_FRAME 1
#include "host_program.h"
