/*
 * Fills the shared gl table by passing each listed name, prefixed with "gl", to the caller's
 * lookup, and counts the required and base entries that came back null.
 */
#include "render_gl/gl_functions.h"

GlFunctions gl;

namespace {
#define VARNLODE_GL_COUNT(name) +1
// Every listed name expands to +1, so the counts follow the lists.
constexpr int kRequired = 0 VARNLODE_GL_REQUIRED(VARNLODE_GL_COUNT);
constexpr int kOptional = 0 VARNLODE_GL_OPTIONAL(VARNLODE_GL_COUNT);
#undef VARNLODE_GL_COUNT
}  // namespace

int gl_load_functions(void* (*lookup)(const char* name)) {
  int missing = 0;
#define VARNLODE_GL_LOAD(name) gl.name = reinterpret_cast<decltype(gl.name)>(lookup("gl" #name));
#define VARNLODE_GL_LOAD_COUNTED(name) \
  VARNLODE_GL_LOAD(name)               \
  missing += gl.name == nullptr;
  VARNLODE_GL_REQUIRED(VARNLODE_GL_LOAD_COUNTED)
  VARNLODE_GL_OPTIONAL(VARNLODE_GL_LOAD)
  VARNLODE_GL_BASE(VARNLODE_GL_LOAD_COUNTED)
#undef VARNLODE_GL_LOAD_COUNTED
#undef VARNLODE_GL_LOAD
  return missing;
}

int gl_required_function_count() { return kRequired; }
int gl_optional_function_count() { return kOptional; }
