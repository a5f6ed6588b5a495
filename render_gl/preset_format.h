// Post-processing presets: the parsed "pfx 1" text and its loaders.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kPostFxMaxPasses = 16;
constexpr int kPostFxMaxInputs = 4;
constexpr int kPostFxMaxUniforms = 8;

// Input sources other than an earlier pass's index.
constexpr int32_t kPostFxSourceImage = -1;
constexpr int32_t kPostFxSourceMask = -2;
constexpr int32_t kPostFxSourceDown = -3;

struct PostFxInput {
  char sampler[32];
  int32_t source;
};

struct PostFxUniform {
  char name[32];
  int32_t value_count;
  float values[4];
};

struct PostFxPass {
  char name[32];
  char* shader;  // owned fragment body; null until a shader directive succeeds
  float scale;
  int32_t format;     // 0 rgba8, 1 rgba16f
  int32_t filter;     // 0 linear, 1 nearest
  int32_t generated;  // 0 run, 1 reuse on generated frames
  int32_t blend;      // 0 replace, 1 screen
  int32_t input_count;
  int32_t uniform_count;
  PostFxInput inputs[kPostFxMaxInputs];
  PostFxUniform uniforms[kPostFxMaxUniforms];
};

struct PostFxPreset {
  char name[32];
  int32_t pass_count;
  int32_t uses_mask;
  PostFxPass passes[kPostFxMaxPasses];
};

// Turns a shader argument into owned text (free with std::free), or null
// with a message in the buffer.
using PostFxShaderResolver = char* (*)(const char* argument, const void* context, char* error, size_t error_size);

// 1 on success; 0 with the preset emptied and a one-line message.
int gl_parse_postfx_preset(const char* text, const char* preset_name, PostFxShaderResolver resolver,
                           const void* resolver_context, PostFxPreset* out, char* error, size_t error_size);
// Only "builtin:" names.
char* gl_builtin_shader_resolver(const char* argument, const void* context, char* error, size_t error_size);
// "builtin:" names, or files relative to the folder given as context.
char* gl_file_shader_resolver(const char* argument, const void* folder, char* error, size_t error_size);
// The built-in pass bodies: "fxaa", "bloom_bright", "blur", "bloom_composite".
const char* gl_builtin_postfx_shader(const char* name);
// "bloom", "fxaa" or "fxaa_hq".
int gl_load_builtin_postfx_preset(const char* name, PostFxPreset* out, char* error, size_t error_size);
int gl_load_postfx_preset_file(const char* path, PostFxPreset* out, char* error, size_t error_size);
// The whole file with a NUL appended (free with std::free), or null with a message.
char* gl_read_preset_file(const char* path, char* error, size_t error_size);
void gl_free_postfx_preset(PostFxPreset* preset);
// Sets every uniform of that name in every pass; the number changed.
int gl_postfx_set_uniform(PostFxPreset* preset, const char* name, int count, const float* values);
