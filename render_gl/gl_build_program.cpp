/*
 * Compiles a vertex and a fragment shader, links them into a program and returns its name, or 0
 * once the driver's log has gone to stderr.
 */
#include <vector>

#include "platform/print.h"
#include "render_gl/gl_programs.h"

namespace {
GLuint compile(GLenum stage, const char* text) {
  const GLuint shader = gl.CreateShader(stage);
  gl.ShaderSource(shader, 1, &text, nullptr);
  gl.CompileShader(shader);
  GLint ok = 0;
  gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok) return shader;
  GLint length = 0;
  gl.GetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  // The reported length counts the terminator and is 0 when there is no log; one zeroed byte at
  // least keeps %s on a valid string.
  std::vector<char> log(size_t(length > 1 ? length : 1), '\0');
  gl.GetShaderInfoLog(shader, GLsizei(log.size()), nullptr, log.data());
  platform_print_stderr("varnlode: GL shader compile failed: %s\n", log.data());
  gl.DeleteShader(shader);
  return 0;
}
}  // namespace

GLuint gl_build_program(const char* vertex_text, const char* fragment_text, int dual_source) {
  const GLuint vs = compile(GL_VERTEX_SHADER, vertex_text);
  if (!vs) return 0;
  const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment_text);
  if (!fs) {
    gl.DeleteShader(vs);
    return 0;
  }
  const GLuint program = gl.CreateProgram();
  gl.AttachShader(program, vs);
  gl.AttachShader(program, fs);
  if (dual_source) {
    // Output bindings take effect only at link time, so they come before LinkProgram. Both outputs
    // share colour number 0; index 1 is the second blend source.
    gl.BindFragDataLocationIndexed(program, 0, 0, "frag");
    gl.BindFragDataLocationIndexed(program, 0, 1, "blend_factor");
  }
  gl.LinkProgram(program);
  // Attached shaders are only flagged here and go away with the program, so this suits both link
  // outcomes.
  gl.DeleteShader(vs);
  gl.DeleteShader(fs);
  GLint ok = 0;
  gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok) return program;
  GLint length = 0;
  gl.GetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  std::vector<char> log(size_t(length > 1 ? length : 1), '\0');
  gl.GetProgramInfoLog(program, GLsizei(log.size()), nullptr, log.data());
  platform_print_stderr("varnlode: GL program link failed: %s\n", log.data());
  if (gl.DeleteProgram) gl.DeleteProgram(program);
  return 0;
}
