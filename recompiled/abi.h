// The translated-code interface: the one header generated units include.
// runtime_interface.h declares what they call and read of the runtime,
// inline_paths.h holds the hot paths inline in every unit. The BIOS and
// overlay toolchain ships this header with the pieces it includes, found by
// following its includes (cmake/Recompiler.cmake).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "recompiled/runtime_interface.h"
#include "recompiled/inline_paths.h"
