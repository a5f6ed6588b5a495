// OpenGL renderer: what other subsystems may use.
#pragma once

struct RendererBackend;

// The OpenGL backend's operations, or null when OpenGL cannot be used.
const RendererBackend* gl_select_ops();
// Whether the raised-resolution path can be offered.
int gl_hires_path_available();
