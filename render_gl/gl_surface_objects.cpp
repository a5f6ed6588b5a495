/*
 * Wraps the GL calls that create textures, renderbuffers and framebuffers, and hands back bare
 * object names that the caller must keep and delete. A framebuffer is put together from a texture
 * and a renderbuffer made beforehand, then tested for completeness.
 */
#include "render_gl/gl_surface_objects.h"

#include "platform/print.h"

GLuint gl_make_texture(GLint internal, int32_t w, int32_t h, GLenum format, GLenum type) {
  GLuint t = 0;
  gl.GenTextures(1, &t);
  gl.BindTexture(GL_TEXTURE_2D, t);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Without storage the texture has only its name and parameters, and needs an image before it can
  // be attached or sampled. The null data pointer leaves new texels undefined.
  if (w > 0) gl.TexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format, type, nullptr);
  gl.BindTexture(GL_TEXTURE_2D, 0);
  return t;
}

GLuint gl_make_depth_stencil(int32_t w, int32_t h) {
  GLuint d = 0;
  gl.GenRenderbuffers(1, &d);
  gl.BindRenderbuffer(GL_RENDERBUFFER, d);
  gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
  gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
  return d;
}

GLuint gl_framebuffer_on(GLuint colour, GLuint depth_stencil) {
  GLuint f = 0;
  gl.GenFramebuffers(1, &f);
  gl.BindFramebuffer(GL_FRAMEBUFFER, f);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
  if (depth_stencil)
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_stencil);
  return f;
}

bool gl_framebuffer_complete(GLuint f) {
  gl.BindFramebuffer(GL_FRAMEBUFFER, f);
  const GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  if (status == GL_FRAMEBUFFER_COMPLETE) return true;
  platform_print_stdout("varnlode: GL FBO incomplete (0x%X)\n", status);
  return false;
}

void gl_drain_errors() {
  // GL can hold several error flags and each call returns and clears one, so a single call would
  // not be enough.
  while (gl.GetError() != GL_NO_ERROR) {
  }
}
