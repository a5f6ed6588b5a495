// The neighbouring subsystems whose services the GPU calls.
#pragma once

#include "core/core.h"
#include "core/hooks/mods.h"
#include "core/pgxp/pgxp.h"
#include "hdtex/hdtex.h"
#include "render_gl/render_gl.h"
#include "savestate/savestate.h"
#include "shell/shell.h"
