// The neighbouring subsystems whose services the GPU calls.
#pragma once

#include "core/core.h"
#include "core/hooks/mods.h"
#include "core/hooks/netplay.h"
#include "core/pgxp/pgxp.h"
#include "gpu/hooks/hdtex.h"
#include "gpu/hooks/render_gl.h"
