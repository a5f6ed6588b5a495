// What the GPU asks of the OpenGL renderer, which sits above it: the
// renderer's backend table and whether the software rasteriser stays
// authoritative beside it. The renderer fills the table at start-up; until
// then no OpenGL device exists.
#pragma once

struct RendererBackend;

struct RenderGlHooks {
  // The direct backend table while the device is ready, else null.
  const RendererBackend* (*gl_select_ops)();
  // Whether the software rasteriser stays authoritative beside OpenGL.
  int (*gl_hires_path_available)();
};
extern RenderGlHooks render_gl_hooks;
