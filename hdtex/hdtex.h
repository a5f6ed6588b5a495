// HD texture replacement: what other subsystems may use.
#pragma once

// What the GPU tells it (video-memory changes and texture uses) is the table
// there, which a loaded texture pack fills.
#include "gpu/hooks/hdtex.h"
