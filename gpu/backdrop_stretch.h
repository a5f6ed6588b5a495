// Backdrop stretching into the native-wide margins, as both renderers draw
// it: on or off, and its factor in percent (0 or below: the plane's width
// over the picture's).
#pragma once

#include <cstdint>

extern int32_t gl_backdrop_stretch_on;
extern int32_t gl_backdrop_stretch_pct;
