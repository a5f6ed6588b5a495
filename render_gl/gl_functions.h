// The OpenGL entry points, loaded by name once into one table that the whole
// renderer shares.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

// Required: start-up fails when one is missing.
#define VARNLODE_GL_REQUIRED(X)                                                                            \
  X(CreateShader)                                                                                          \
  X(ShaderSource) X(CompileShader) X(GetShaderiv) X(GetShaderInfoLog) X(DeleteShader) X(CreateProgram)     \
      X(AttachShader) X(LinkProgram) X(GetProgramiv) X(GetProgramInfoLog) X(UseProgram)                    \
          X(GetUniformLocation) X(Uniform1i) X(Uniform1f) X(Uniform2i) X(Uniform4i) X(Uniform2f)           \
              X(Uniform4f) X(Uniform3f) X(Uniform4fv) X(BlendColor) X(BlendFuncSeparate)                   \
                  X(BlendEquationSeparate) X(GenVertexArrays) X(BindVertexArray) X(ActiveTexture)          \
                      X(GenBuffers) X(DeleteBuffers) X(DeleteVertexArrays) X(BindBuffer) X(BufferData)     \
                          X(VertexAttribPointer) X(EnableVertexAttribArray) X(BindFragDataLocationIndexed) \
                              X(GenFramebuffers) X(BindFramebuffer) X(DeleteFramebuffers)                  \
                                  X(FramebufferTexture2D) X(CheckFramebufferStatus) X(BlitFramebuffer)     \
                                      X(GenRenderbuffers) X(DeleteRenderbuffers) X(BindRenderbuffer)       \
                                          X(RenderbufferStorage) X(FramebufferRenderbuffer)

// Optional: null is allowed; their users test first.
#define VARNLODE_GL_OPTIONAL(X)                                                                         \
  X(GenQueries)                                                                                         \
  X(DeleteQueries) X(BeginQuery) X(EndQuery) X(GetQueryObjectui64v) X(GetQueryObjectiv) X(QueryCounter) \
      X(DeleteProgram) X(MapBuffer) X(UnmapBuffer) X(FenceSync) X(WaitSync) X(DeleteSync) \
          X(TextureBarrier)

// The GL 1.1 core every context carries (textures, viewport, clears, reads,
// draws, state).
#define VARNLODE_GL_BASE(X)                                                                               \
  X(Enable)                                                                                               \
  X(Disable) X(Clear) X(ClearColor) X(ClearStencil) X(ClearDepth) X(Viewport) X(Scissor) X(StencilFunc)   \
      X(StencilOp) X(StencilMask) X(ColorMask) X(DepthMask) X(DepthFunc) X(GenTextures) X(DeleteTextures) \
          X(BindTexture) X(TexImage2D) X(TexSubImage2D) X(TexParameteri) X(PixelStorei) X(ReadPixels)     \
              X(DrawArrays) X(GetError) X(GetString) X(GetIntegerv) X(Finish) X(Flush) X(LineWidth)       \
                  X(ReadBuffer) X(ClearBufferuiv) X(IsEnabled)

struct GlFunctions {
#define VARNLODE_GL_MEMBER(name) decltype(&::gl##name) name;
  VARNLODE_GL_REQUIRED(VARNLODE_GL_MEMBER)
  VARNLODE_GL_OPTIONAL(VARNLODE_GL_MEMBER)
  VARNLODE_GL_BASE(VARNLODE_GL_MEMBER)
#undef VARNLODE_GL_MEMBER
};

extern GlFunctions gl;

// Loads every entry point through lookup; returns how many required or base
// ones are missing (0 when the table is usable).
int gl_load_functions(void* (*lookup)(const char* name));
// The required entry points in load order, for start-up and its tests.
int gl_required_function_count();
int gl_optional_function_count();
