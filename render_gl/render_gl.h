// OpenGL renderer: what other subsystems may use.
#pragma once

#include <cstdint>

struct RendererBackend;

// The OpenGL backend's operations, or null when OpenGL cannot be used.
const RendererBackend* gl_select_ops();
// Whether the raised-resolution path can be offered.
int gl_hires_path_available();

// Backdrop stretching into the native-wide margins: on or off, and its
// factor in percent (0 or below: the plane's width over the picture's).
extern int32_t gl_backdrop_stretch_on;
extern int32_t gl_backdrop_stretch_pct;
