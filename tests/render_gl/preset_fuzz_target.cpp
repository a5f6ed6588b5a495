// Fuzz entry over the "pfx 1" preset reader (players share preset files): a
// preset that reads keeps every bound the chain executor relies on; one that
// does not is emptied and names its line, or the pass that breaks a rule over
// the whole preset.
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "render_gl/render_gl.h"
#include "tests/support/fuzz_entry.h"

namespace {

bool terminated(const char (&text)[32]) { return std::memchr(text, '\0', sizeof text) != nullptr; }

// The first bound the parsed preset breaks, or "".
std::string check_preset(const PostFxPreset& preset) {
#define require(holds) \
  if (!(holds)) return "preset accepted, but not " #holds
  require(preset.pass_count >= 1 && preset.pass_count <= kPostFxMaxPasses);
  require(terminated(preset.name));
  for (int p = 0; p < preset.pass_count; ++p) {
    const PostFxPass& pass = preset.passes[p];
    require(terminated(pass.name) && pass.shader != nullptr);
    require(pass.scale > 0.0f && pass.scale <= 4.0f);
    require(pass.format >= 0 && pass.format <= 1 && pass.filter >= 0 && pass.filter <= 1);
    require(pass.generated >= 0 && pass.generated <= 1 && pass.blend >= 0 && pass.blend <= 1);
    require(pass.blend == 0 || p + 1 == preset.pass_count);
    require(pass.input_count >= 0 && pass.input_count <= kPostFxMaxInputs);
    require(pass.uniform_count >= 0 && pass.uniform_count <= kPostFxMaxUniforms);
    for (int i = 0; i < pass.input_count; ++i) {
      require(terminated(pass.inputs[i].sampler));
      require(pass.inputs[i].source >= kPostFxSourceDown && pass.inputs[i].source < p);
    }
    for (int u = 0; u < pass.uniform_count; ++u) {
      const PostFxUniform& uniform = pass.uniforms[u];
      require(terminated(uniform.name) && uniform.value_count >= 1 && uniform.value_count <= 4);
    }
  }
#undef require
  return "";
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// "line N: what", or "pass 'name'" and the rule over the whole preset it breaks.
bool names_line_or_pass(std::string_view error) {
  if (error.starts_with("line ")) {
    const size_t digits = error.find_first_not_of("0123456789", 5);
    return digits > 5 && digits != std::string_view::npos && error.substr(digits).starts_with(": ") &&
           error.size() > digits + 2;
  }
  if (!error.starts_with("pass '")) return false;
  for (std::string_view rule : {"' has no shader", "': only the last pass may blend"})
    if (ends_with(error, rule) && error.size() > 6 + rule.size()) return true;
  return false;
}

}  // namespace

std::string fuzz_check(std::span<const uint8_t> input) {
  const std::string text(input.begin(), input.end());  // the reader sees the text up to its first NUL
  PostFxPreset preset;
  char error[256] = {};
  const int ok = gl_parse_postfx_preset(text.c_str(), "fuzz", gl_builtin_shader_resolver, nullptr, &preset, error,
                                        sizeof error);
  std::string broken;
  if (ok) {
    broken = check_preset(preset);
    if (broken.empty() && error[0] != '\0') broken = "preset accepted with a message: " + std::string(error);
  } else {
    if (!names_line_or_pass(error)) broken = "refusal names neither its line nor its pass: " + std::string(error);
    if (preset.pass_count != 0) broken = "refused preset keeps its passes";
  }
  gl_free_postfx_preset(&preset);
  return broken;
}
