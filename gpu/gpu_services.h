// The neighbouring subsystems whose services the GPU calls.
#pragma once

#include "core/core.h"
#include "core/hooks/netplay.h"
#include "core/pgxp/pgxp.h"
#include "hdtex/hdtex.h"
#include "modrt/modrt.h"
#include "render_gl/render_gl.h"
