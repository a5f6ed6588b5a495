// Precision geometry (PGXP): the tracker that follows the GTE's unrounded
// screen positions through registers and memory to the GPU.
#pragma once

#include "core/pgxp/alu_hooks.h"
#include "core/pgxp/cpu_hooks.h"
#include "core/pgxp/diagnostics.h"
#include "core/pgxp/gte_inputs.h"
#include "core/pgxp/lookup.h"
#include "core/pgxp/settings.h"
#include "core/pgxp/shadow.h"

int pgxp_geometry_correction_enabled();
