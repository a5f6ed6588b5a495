/*
 * Turns preset text into a PostFxPreset and later edits its uniforms. The parse loop cuts each
 * line into words, demands the version line first, and passes later lines to Parser, where a pass
 * directive opens a pass and the following directives fill the newest one. The first failure stops
 * the loop, leaving its message in the parser for the caller's buffer. Whole-preset rules run
 * after the last line, and a failure at either stage frees the shaders gathered so far and empties
 * the preset.
 */
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "render_gl/preset_format.h"

namespace {

// One less than the 32-byte name fields, leaving room for the NUL.
constexpr size_t kWordLimit = 31;
constexpr size_t kShaderArgLimit = 511;
constexpr size_t kValueLimit = 15;

// A '#' ends a word even without a space before it, so "blur#soft" reads as "blur".
bool ends_word(char c) { return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#'; }

// The words of one line up to its end or a comment.
std::vector<std::string> split_words(const char* line, const char* end) {
  std::vector<std::string> words;
  const char* p = line;
  while (p < end) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (p >= end || *p == '#') break;
    const char* start = p;
    while (p < end && !ends_word(*p)) ++p;
    // Without this break the loop would not advance past such a character and would spin forever.
    if (p == start) break;  // a carriage return or NUL ends the line
    words.emplace_back(start, size_t(p - start));
  }
  return words;
}

// Overlong words are shortened without an error, so two pass names that share their first 31
// characters count as duplicates.
std::string cut(const std::string& word, size_t limit) { return word.substr(0, limit); }

void copy_name(char (&dest)[32], const std::string& word) {
  std::snprintf(dest, sizeof dest, "%s", cut(word, kWordLimit).c_str());
}

// Writes straight into the caller's preset, so a failed directive may leave it half filled;
// gl_parse_postfx_preset cleans up.
struct Parser {
  PostFxPreset* preset;
  PostFxShaderResolver resolver;
  const void* context;
  char message[200] = {};

  // Returns false so that callers can record the message and fail in one return statement.
  bool fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    return false;
  }

  // Searches the passes below the given index, so an input can name an earlier pass but not its
  // own or a later one.
  int find_pass(const std::string& name, int before) const {
    for (int i = 0; i < before; ++i)
      if (name == preset->passes[i].name) return i;
    return -1;
  }

  bool start_pass(const std::vector<std::string>& w) {
    if (preset->pass_count == kPostFxMaxPasses) return fail("more than %d passes", kPostFxMaxPasses);
    if (w.size() < 2) return fail("pass needs a name");
    const std::string name = cut(w[1], kWordLimit);
    if (find_pass(name, preset->pass_count) >= 0) return fail("duplicate pass '%s'", name.c_str());
    PostFxPass& pass = preset->passes[preset->pass_count++];
    // Zeroes give the defaults: rgba8, linear, run, replace and a null shader. Scale is set apart
    // because 0 is not a valid scale.
    pass = PostFxPass{};
    copy_name(pass.name, name);
    pass.scale = 1.0f;
    return true;
  }

  bool add_input(PostFxPass& pass, int index, const std::vector<std::string>& w) {
    if (w.size() < 3) return fail("input <sampler> <source>");
    if (pass.input_count == kPostFxMaxInputs) return fail("more than %d inputs", kPostFxMaxInputs);
    const std::string source = cut(w[2], kWordLimit);
    int32_t id;
    if (source == "source") {
      id = kPostFxSourceImage;
    } else if (source == "source_down") {
      id = kPostFxSourceDown;
    } else if (source == "mask") {
      id = kPostFxSourceMask;
      // Set for the whole preset as soon as one pass reads the mask.
      preset->uses_mask = 1;
    } else if (source == "previous") {
      if (index == 0) return fail("the first pass has no previous");
      id = index - 1;
    } else {
      id = find_pass(source, index);
      if (id < 0) return fail("unknown input '%s' (source, mask, previous or an earlier pass)", source.c_str());
    }
    // The slot is taken after the source has resolved, so a failed line adds no input.
    PostFxInput& input = pass.inputs[pass.input_count++];
    copy_name(input.sampler, w[1]);
    input.source = id;
    return true;
  }

  bool add_uniform(PostFxPass& pass, const std::vector<std::string>& w) {
    if (pass.uniform_count == kPostFxMaxUniforms) return fail("more than %d uniforms", kPostFxMaxUniforms);
    if (w.size() < 2) return fail("uniform needs a name");
    const std::string name = cut(w[1], kWordLimit);
    if (w.size() < 3) return fail("uniform '%s' needs 1..4 values", name.c_str());
    // Built aside and stored once every number has parsed. "uniform u_dir 1 0" gives value_count 2
    // and values 1, 0, with the rest zero.
    PostFxUniform uniform{};
    copy_name(uniform.name, name);
    // Words after the fourth value are ignored, not even checked as numbers.
    for (size_t i = 2; i < w.size() && uniform.value_count < 4; ++i) {
      const std::string word = cut(w[i], kWordLimit);
      char* end = nullptr;
      const float value = std::strtof(word.c_str(), &end);
      // The whole word must be a number: "abc" fails the first test and "1.0x" the second.
      if (end == word.c_str() || *end != '\0') return fail("bad number '%s'", word.c_str());
      uniform.values[uniform.value_count++] = value;
    }
    pass.uniforms[pass.uniform_count++] = uniform;
    return true;
  }

  // Picks one of two values by word; false when the word is neither.
  static bool choose(const std::vector<std::string>& w, const char* zero, const char* one, int32_t* out) {
    // A missing value becomes an empty string, which matches neither word and so fails like a
    // wrong one.
    const std::string value = w.size() < 2 ? std::string() : cut(w[1], kValueLimit);
    if (value == zero) *out = 0;
    else if (value == one) *out = 1;
    else return false;
    return true;
  }

  // Apart from "pass", a directive applies to the most recently opened pass and is refused before
  // the first.
  bool directive(const std::vector<std::string>& w) {
    const std::string word = cut(w[0], kWordLimit);
    if (word == "pass") return start_pass(w);
    if (preset->pass_count == 0) return fail("'%s' outside a pass", word.c_str());
    const int index = preset->pass_count - 1;
    PostFxPass& pass = preset->passes[index];
    if (word == "shader") {
      if (w.size() < 2) return fail("shader needs an argument");
      // The resolver writes its error into the parser's own message, so returning false is enough
      // to report it.
      char* text = resolver(cut(w[1], kShaderArgLimit).c_str(), context, message, sizeof message);
      if (text == nullptr) return false;
      // A repeated shader directive replaces the first; the old body is freed after the new one
      // has resolved.
      std::free(pass.shader);
      pass.shader = text;
      return true;
    }
    if (word == "input") return add_input(pass, index, w);
    if (word == "uniform") return add_uniform(pass, w);
    if (word == "scale") {
      const float scale = w.size() < 2 ? 0.0f : std::strtof(cut(w[1], kWordLimit).c_str(), nullptr);
      // Written as a negated range so that NaN fails too. A missing or non-numeric word gives 0
      // and is refused here as well.
      if (!(scale > 0.0f && scale <= 4.0f)) return fail("scale must be in (0, 4]");
      pass.scale = scale;
      return true;
    }
    if (word == "format")
      return choose(w, "rgba8", "rgba16f", &pass.format) || fail("format must be rgba8 or rgba16f");
    if (word == "filter")
      return choose(w, "linear", "nearest", &pass.filter) || fail("filter must be linear or nearest");
    if (word == "blend") return choose(w, "replace", "screen", &pass.blend) || fail("blend must be replace or screen");
    if (word == "generated")
      return choose(w, "run", "reuse", &pass.generated) || fail("generated must be reuse or run");
    return fail("unknown directive '%s'", word.c_str());
  }

  // Whole-preset rules checked once every line is read; the message has no line.
  bool finish() {
    for (int i = 0; i < preset->pass_count; ++i)
      if (preset->passes[i].shader == nullptr) return fail("pass '%s' has no shader", preset->passes[i].name);
    // Needs at least one pass, or the index would be -1; the caller checks pass_count first.
    PostFxPass& last = preset->passes[preset->pass_count - 1];
    // The last pass runs at full scale on every frame, whatever its own scale and generated lines
    // said.
    last.scale = 1.0f;
    last.generated = 0;
    for (int i = 0; i + 1 < preset->pass_count; ++i)
      if (preset->passes[i].blend == 1)
        return fail("pass '%s': only the last pass may blend", preset->passes[i].name);
    return true;
  }
};

}  // namespace

// Covers all slots, not just pass_count of them, and nulls each pointer, so a second call does no
// harm. The preset must be zeroed or parsed beforehand, since the pointers are freed as found.
void gl_free_postfx_preset(PostFxPreset* preset) {
  for (PostFxPass& pass : preset->passes) {
    std::free(pass.shader);
    pass.shader = nullptr;
  }
  preset->pass_count = 0;
}

int gl_parse_postfx_preset(const char* text, const char* preset_name, PostFxShaderResolver resolver,
                           const void* resolver_context, PostFxPreset* out, char* error, size_t error_size) {
  *out = PostFxPreset{};
  std::snprintf(out->name, sizeof out->name, "%s", preset_name != nullptr ? preset_name : "");
  // Later members keep their defaults, so the message starts empty.
  Parser parser{out, resolver, resolver_context};
  bool seen_version = false;
  int line_number = 0;
  bool ok = true;
  for (const char* line = text; ok && *line != '\0';) {
    const char* end = std::strchr(line, '\n');
    if (end == nullptr) end = line + std::strlen(line);
    ++line_number;
    const std::vector<std::string> words = split_words(line, end);
    if (!words.empty()) {
      if (!seen_version) {
        // Words after the "1" are ignored. Blank and comment lines may come before this one, as
        // they yield no words.
        seen_version = cut(words[0], kWordLimit) == "pfx" && words.size() >= 2 && cut(words[1], kValueLimit) == "1";
        ok = seen_version || parser.fail("expected 'pfx 1' first");
      } else {
        ok = parser.directive(words);
      }
    }
    // Steps over the newline, or stops on the final NUL, which ends the loop for text without a
    // trailing newline.
    line = *end == '\n' ? end + 1 : end;
  }
  // These two checks report the number of the last line read, or 0 for empty text.
  if (ok && !seen_version) ok = parser.fail("empty preset");
  if (ok && out->pass_count == 0) ok = parser.fail("no passes");
  if (!ok) {
    std::snprintf(error, error_size, "line %d: %s", line_number, parser.message);
  } else if (!parser.finish()) {
    std::snprintf(error, error_size, "%s", parser.message);
    ok = false;
  }
  if (!ok) {
    // Must come before the reset below, which would otherwise drop the pointers and leak the
    // shaders.
    gl_free_postfx_preset(out);
    *out = PostFxPreset{};
  }
  return ok ? 1 : 0;
}

// Edits the parsed values in place. On the bloom preset, "u_strength" changes one pass, while
// "u_dir" changes all six blurs and returns 6.
int gl_postfx_set_uniform(PostFxPreset* preset, const char* name, int count, const float* values) {
  int changed = 0;
  // A count above 4 is cut to the size of the values array.
  const int kept = count < 4 ? count : 4;
  for (int p = 0; p < preset->pass_count; ++p) {
    PostFxPass& pass = preset->passes[p];
    for (int u = 0; u < pass.uniform_count; ++u) {
      PostFxUniform& uniform = pass.uniforms[u];
      if (std::strcmp(uniform.name, name) != 0) continue;
      // The new count replaces the parsed one, so setting one value on a two-value uniform leaves
      // it with one.
      uniform.value_count = kept;
      for (int i = 0; i < kept; ++i) uniform.values[i] = values[i];
      ++changed;
    }
  }
  return changed;
}
