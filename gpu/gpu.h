// GPU: what other subsystems may use, one focused header per area.
#pragma once

#include "gpu/backdrop_stretch.h"        // backdrop stretch into the native-wide margins
#include "gpu/backend.h"                 // renderer backend table and its wrappers
#include "gpu/diagnostics.h"             // debug counters, histories, precision switches
#include "gpu/display.h"                 // display geometry, VBlank, readout and colour model
#include "gpu/gpu_record.h"              // save record, checkpoint and hash
#include "gpu/install_hooks.h"           // start-up: the ports' table entry, the machine's hooks
#include "gpu/ports.h"                   // video memory, reset, GP0/GP1 ports
#include "gpu/soft_raster_api.h"         // software rasteriser and dirty rows
#include "gpu/widescreen/widescreen.h"   // widescreen engine, as the GTE uses it
