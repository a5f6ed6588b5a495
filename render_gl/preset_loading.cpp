/*
 * Supplies the parser with preset text and shader bodies, from constants or from disk. A loader
 * picks the text and hands the parser a resolver, which the parser calls back for each shader
 * directive: the built-in loader's resolver refuses file names, while the file loader's accepts
 * both kinds and looks beside the preset. Text and bodies are allocated with malloc, because both
 * the file loader and the preset release them with std::free.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "render_gl/preset_format.h"

namespace {

// Applies to preset and shader files alike, as both go through gl_read_preset_file; a file of
// exactly this size still loads.
constexpr long kPresetFileLimit = 1048576;
// An array, not a pointer, so that sizeof gives the length: 9 with the NUL, hence the - 1 for the
// 8 characters compared or skipped.
constexpr char kBuiltinPrefix[] = "builtin:";

char* copy_text(const char* text) {
  const size_t length = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

bool is_builtin_name(const char* argument) {
  return std::strncmp(argument, kBuiltinPrefix, sizeof kBuiltinPrefix - 1) == 0;
}

// The argument must already have passed is_builtin_name, since the prefix is skipped unchecked.
char* resolve_builtin(const char* argument, char* error, size_t error_size) {
  const char* name = argument + sizeof kBuiltinPrefix - 1;
  const char* body = gl_builtin_postfx_shader(name);
  if (body == nullptr) {
    std::snprintf(error, error_size, "unknown built-in shader '%s'", name);
    return nullptr;
  }
  // The pass will free its shader, so it gets a copy and not the literal.
  char* copy = copy_text(body);
  if (copy == nullptr) std::snprintf(error, error_size, "out of memory");
  return copy;
}

// Each blur reads the pass before it, so the order of passes matters. The pairs step 1, 2 and then
// 3 texels, widening the glow at quarter scale without more fetches per pass. The half-float
// format keeps values above 1 until the composite clamps them.
constexpr const char* kBloomText =
    "pfx 1\n"
    "pass bright\n shader builtin:bloom_bright\n input u_tex source_down\n input u_mask mask\n"
    " scale 0.25\n format rgba16f\n uniform u_thr 0.55\n generated reuse\n"
    "pass h1\n shader builtin:blur\n input u_tex previous\n scale 0.25\n format rgba16f\n uniform u_dir 1 0\n"
    " generated reuse\n"
    "pass v1\n shader builtin:blur\n input u_tex previous\n scale 0.25\n format rgba16f\n uniform u_dir 0 1\n"
    " generated reuse\n"
    "pass h2\n shader builtin:blur\n input u_tex previous\n scale 0.25\n format rgba16f\n uniform u_dir 2 0\n"
    " generated reuse\n"
    "pass v2\n shader builtin:blur\n input u_tex previous\n scale 0.25\n format rgba16f\n uniform u_dir 0 2\n"
    " generated reuse\n"
    "pass h3\n shader builtin:blur\n input u_tex previous\n scale 0.25\n format rgba16f\n uniform u_dir 3 0\n"
    " generated reuse\n"
    "pass v3\n shader builtin:blur\n input u_tex previous\n scale 0.25\n format rgba16f\n uniform u_dir 0 3\n"
    " generated reuse\n"
    "pass composite\n shader builtin:bloom_composite\n input u_bloom previous\n input u_mask mask\n"
    " blend screen\n uniform u_strength 1.0\n";

constexpr const char* kFxaaText = "pfx 1\npass fxaa\n shader builtin:fxaa\n input u_tex source\n uniform u_quality 0\n";
constexpr const char* kFxaaHqText =
    "pfx 1\npass fxaa\n shader builtin:fxaa\n input u_tex source\n uniform u_quality 1\n";

}  // namespace

char* gl_builtin_shader_resolver(const char* argument, const void*, char* error, size_t error_size) {
  if (!is_builtin_name(argument)) {
    std::snprintf(error, error_size, "built-in presets take built-in shaders only: '%s'", argument);
    return nullptr;
  }
  return resolve_builtin(argument, error, error_size);
}

char* gl_file_shader_resolver(const char* argument, const void* folder, char* error, size_t error_size) {
  if (is_builtin_name(argument)) return resolve_builtin(argument, error, error_size);
  // The context is the preset's folder: with "fx", the argument "a.glsl" becomes "fx/a.glsl". An
  // absolute argument, or a null or empty folder, leaves the path as written.
  const char* base = static_cast<const char*>(folder);
  char path[1024];
  if (argument[0] == '/' || base == nullptr || base[0] == '\0')
    std::snprintf(path, sizeof path, "%s", argument);
  else
    std::snprintf(path, sizeof path, "%s/%s", base, argument);
  return gl_read_preset_file(path, error, error_size);
}

char* gl_read_preset_file(const char* path, char* error, size_t error_size) {
  // Binary mode keeps the size from ftell equal to the bytes fread delivers, with no line-end
  // translation.
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::snprintf(error, error_size, "cannot open '%s'", path);
    return nullptr;
  }
  // Stays -1 when the seek fails, so one test below covers both a failed seek and a failed ftell.
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    std::snprintf(error, error_size, "cannot open '%s'", path);
    return nullptr;
  }
  if (size > kPresetFileLimit) {
    std::fclose(file);
    std::snprintf(error, error_size, "'%s' too large", path);
    return nullptr;
  }
  // The extra byte holds the NUL, so an empty file gives an empty string and not null; the parser
  // then reports "empty preset".
  char* text = static_cast<char*>(std::malloc(size_t(size) + 1));
  if (text == nullptr) {
    std::fclose(file);
    std::snprintf(error, error_size, "out of memory");
    return nullptr;
  }
  const size_t read = std::fread(text, 1, size_t(size), file);
  std::fclose(file);
  text[read] = '\0';
  return text;
}

int gl_load_postfx_preset_file(const char* path, PostFxPreset* out, char* error, size_t error_size) {
  *out = PostFxPreset{};
  char* text = gl_read_preset_file(path, error, error_size);
  if (text == nullptr) return 0;
  const std::string whole(path);
  // Accepts both separators. A path without one gives an empty folder, and shader paths are then
  // used as written.
  const size_t slash = whole.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? std::string() : whole.substr(0, slash);
  // The folder string must live through this call, as the resolver reads it. The text can be freed
  // afterwards because the preset keeps copies.
  const int ok = gl_parse_postfx_preset(text, path, gl_file_shader_resolver, folder.c_str(), out, error, error_size);
  std::free(text);
  return ok;
}

int gl_load_builtin_postfx_preset(const char* name, PostFxPreset* out, char* error, size_t error_size) {
  const char* text = nullptr;
  if (std::strcmp(name, "bloom") == 0) text = kBloomText;
  else if (std::strcmp(name, "fxaa") == 0) text = kFxaaText;
  else if (std::strcmp(name, "fxaa_hq") == 0) text = kFxaaHqText;
  if (text == nullptr) {
    *out = PostFxPreset{};
    std::snprintf(error, error_size, "unknown preset '%s'", name);
    return 0;
  }
  return gl_parse_postfx_preset(text, name, gl_builtin_shader_resolver, nullptr, out, error, error_size);
}
