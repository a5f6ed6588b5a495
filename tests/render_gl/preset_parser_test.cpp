// The "pfx 1" preset text, its loaders and the built-in presets.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "render_gl/render_gl.h"
#include "tests/platform/scratch.h"

namespace {

// After a successful parse the test owns the preset and frees it with gl_free_postfx_preset.
struct Parsed {
  int ok;
  PostFxPreset preset;
  std::string error;
};

// Parses with the built-in resolver, so a shader line naming a file is refused here. The preset
// starts zeroed, and the message is copied out of the local buffer before that goes away.
Parsed parse(const std::string& text) {
  Parsed out{};
  char error[256] = {};
  out.ok = gl_parse_postfx_preset(text.c_str(), "test", gl_builtin_shader_resolver, nullptr, &out.preset, error,
                                  sizeof error);
  out.error = error;
  return out;
}

const std::string kHead = "pfx 1\npass a\nshader builtin:fxaa\n";

TEST(PresetParser, EveryMessageNamesItsLine) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"empty text", "", "line 0: empty preset"},
      {"comments only", "# nothing\n\n", "line 2: empty preset"},
      {"version 2", "pfx 2\n", "line 1: expected 'pfx 1' first"},
      {"no passes", "pfx 1\n# x\n", "line 2: no passes"},
      {"directive before a pass", "pfx 1\nscale 2\n", "line 2: 'scale' outside a pass"},
      {"pass without name", "pfx 1\npass\n", "line 2: pass needs a name"},
      {"duplicate pass", kHead + "pass a\n", "line 4: duplicate pass 'a'"},
      {"shader without argument", "pfx 1\npass a\nshader\n", "line 3: shader needs an argument"},
      {"not built-in", "pfx 1\npass a\nshader x.glsl\n",
       "line 3: built-in presets take built-in shaders only: 'x.glsl'"},
      {"unknown built-in", "pfx 1\npass a\nshader builtin:nope\n", "line 3: unknown built-in shader 'nope'"},
      {"input missing a word", kHead + "input u_tex\n", "line 4: input <sampler> <source>"},
      {"fifth input", kHead + "input a source\ninput b source\ninput c source\ninput d source\ninput e source\n",
       "line 8: more than 4 inputs"},
      {"first pass previous", kHead + "input u_tex previous\n", "line 4: the first pass has no previous"},
      {"later pass as input", kHead + "input u_tex b\npass b\nshader builtin:blur\n",
       "line 4: unknown input 'b' (source, mask, previous or an earlier pass)"},
      {"scale 0", kHead + "scale 0\n", "line 4: scale must be in (0, 4]"},
      {"scale 4.5", kHead + "scale 4.5\n", "line 4: scale must be in (0, 4]"},
      {"format", kHead + "format rgb\n", "line 4: format must be rgba8 or rgba16f"},
      {"filter", kHead + "filter cubic\n", "line 4: filter must be linear or nearest"},
      {"blend", kHead + "blend add\n", "line 4: blend must be replace or screen"},
      {"generated", kHead + "generated\n", "line 4: generated must be reuse or run"},
      {"uniform without name", kHead + "uniform\n", "line 4: uniform needs a name"},
      {"uniform without values", kHead + "uniform u_k\n", "line 4: uniform 'u_k' needs 1..4 values"},
      {"bad number", kHead + "uniform u_k 1z\n", "line 4: bad number '1z'"},
      {"ninth uniform",
       kHead + "uniform a 1\nuniform b 1\nuniform c 1\nuniform d 1\nuniform e 1\nuniform f 1\nuniform g 1\n"
               "uniform h 1\nuniform i 1\n",
       "line 12: more than 8 uniforms"},
      {"unknown directive", kHead + "colour red\n", "line 4: unknown directive 'colour'"},
      {"pass without shader", "pfx 1\npass a\npass b\nshader builtin:blur\n", "pass 'a' has no shader"},
      {"screen before the last pass", kHead + "blend screen\npass b\nshader builtin:blur\n",
       "pass 'a': only the last pass may blend"},
  };
  for (const Case& c : cases) {
    const Parsed parsed = parse(c.text);
    EXPECT_EQ(parsed.ok, 0) << c.name;
    EXPECT_EQ(parsed.error, c.error) << c.name;
    // Holds even where pass a had already been read before the bad line, so a refused preset never
    // exposes a partial chain.
    EXPECT_EQ(parsed.preset.pass_count, 0) << c.name;
  }
  std::string seventeen = "pfx 1\n";
  for (int i = 0; i < 17; ++i) seventeen += "pass p" + std::to_string(i) + "\nshader builtin:blur\n";
  EXPECT_EQ(parse(seventeen).error, "line 34: more than 16 passes");
}

TEST(PresetParser, AcceptsWhatTheFormatAllows) {
  // The smallest preset, without a newline at its end; the checks below pin the defaults for scale
  // and generated.
  Parsed three = parse("pfx 1\npass a\nshader builtin:fxaa");
  ASSERT_EQ(three.ok, 1) << three.error;
  EXPECT_EQ(three.preset.pass_count, 1);
  EXPECT_EQ(three.preset.passes[0].scale, 1.0f);
  EXPECT_EQ(three.preset.passes[0].generated, 0);
  EXPECT_STREQ(three.preset.passes[0].shader, gl_builtin_postfx_shader("fxaa"));
  gl_free_postfx_preset(&three.preset);

  // The upper bound 4 is itself allowed. For "2x" the leading number counts and the rest is
  // ignored, just as std::stof reads it, whereas a uniform value such as "1z" is refused. Pass b
  // follows because the last pass has its scale forced to 1, which would hide the value under
  // test.
  for (const char* scale : {"4", "0.25", "2x"}) {
    Parsed p = parse("pfx 1\npass a\nshader builtin:blur\nscale " + std::string(scale) +
                     "\npass b\nshader builtin:blur\n");
    ASSERT_EQ(p.ok, 1) << scale << ": " << p.error;
    EXPECT_EQ(p.preset.passes[0].scale, std::stof(scale)) << scale;
    gl_free_postfx_preset(&p.preset);
  }

  Parsed rich = parse(
      "  pfx 1   # a comment after the version\n"
      "pass first# the name ends at the comment\n"
      "\tshader builtin:bloom_bright\n"
      "input u_tex source_down extra words\n"
      "input u_mask mask\n"
      "uniform u_v 1 2 3 4 5\n"
      "scale 8 # out of range, but only in the comment: 0.5\n");
  // The scale 8 fails: comments never rescue a bad argument.
  EXPECT_EQ(rich.ok, 0);
  EXPECT_EQ(rich.error, "line 7: scale must be in (0, 4]");

  // Two passes that use most directives. The second one asks for scale 2 and reuse to show that
  // the last pass overrides both.
  Parsed good = parse(
      "pfx 1 # version\n"
      "pass first# named before the comment\n"
      "\tshader builtin:bloom_bright\n"
      "input u_tex source_down extra\n"
      "input u_mask mask\n"
      "uniform u_v 1 2 3 4 5\n"
      "format rgba16f\nfilter nearest\ngenerated reuse\nscale 0.5\n"
      "pass second\nshader builtin:blur\ninput u_a previous\ninput u_b first\ninput u_c source\nblend screen\n"
      "scale 2\ngenerated reuse\n");
  ASSERT_EQ(good.ok, 1) << good.error;
  const PostFxPreset& p = good.preset;
  // Set because one input reads the mask.
  EXPECT_EQ(p.uses_mask, 1);
  EXPECT_STREQ(p.passes[0].name, "first");
  EXPECT_EQ(p.passes[0].inputs[0].source, kPostFxSourceDown);
  EXPECT_EQ(p.passes[0].inputs[1].source, kPostFxSourceMask);
  ASSERT_EQ(p.passes[0].uniform_count, 1);
  // Five values were written; the first four are kept and the fifth is dropped without an error.
  EXPECT_EQ(p.passes[0].uniforms[0].value_count, 4);
  EXPECT_EQ(p.passes[0].uniforms[0].values[3], 4.0f);
  EXPECT_EQ(p.passes[0].format, 1);
  EXPECT_EQ(p.passes[0].filter, 1);
  EXPECT_EQ(p.passes[0].generated, 1);
  // The words previous and first both resolve to pass index 0, since second is the pass right
  // after first. Real passes use their index as the source; the image, mask and down sources have
  // constants of their own.
  EXPECT_EQ(p.passes[1].inputs[0].source, 0);
  EXPECT_EQ(p.passes[1].inputs[1].source, 0);
  EXPECT_EQ(p.passes[1].inputs[2].source, kPostFxSourceImage);
  EXPECT_EQ(p.passes[1].blend, 1);
  EXPECT_EQ(p.passes[1].scale, 1.0f);    // the last pass draws at the image size
  EXPECT_EQ(p.passes[1].generated, 0);  // and always runs
  const float strength = 0.75f;
  // Setting one value replaces the whole uniform, so its count falls from 4 to 1 instead of
  // keeping the old tail.
  EXPECT_EQ(gl_postfx_set_uniform(&good.preset, "u_v", 1, &strength), 1);
  EXPECT_EQ(good.preset.passes[0].uniforms[0].value_count, 1);
  EXPECT_EQ(good.preset.passes[0].uniforms[0].values[0], 0.75f);
  gl_free_postfx_preset(&good.preset);
  // Freeing also empties the preset, so its pass count can be read afterwards.
  EXPECT_EQ(good.preset.pass_count, 0);
}

TEST(PresetParser, BuiltInPresets) {
  char error[256] = {};
  PostFxPreset bloom{};
  ASSERT_EQ(gl_load_builtin_postfx_preset("bloom", &bloom, error, sizeof error), 1) << error;
  ASSERT_EQ(bloom.pass_count, 8);
  EXPECT_EQ(bloom.uses_mask, 1);
  const char* names[] = {"bright", "h1", "v1", "h2", "v2", "h3", "v3", "composite"};
  for (int i = 0; i < 8; ++i) {
    EXPECT_STREQ(bloom.passes[i].name, names[i]);
    // The first seven passes run at quarter scale and may be reused on generated frames; the
    // composite, being last, draws at full size and always runs.
    EXPECT_EQ(bloom.passes[i].scale, i < 7 ? 0.25f : 1.0f) << names[i];
    EXPECT_EQ(bloom.passes[i].generated, i < 7 ? 1 : 0) << names[i];
  }
  EXPECT_EQ(bloom.passes[7].blend, 1);
  EXPECT_EQ(bloom.passes[6].uniforms[0].values[1], 3.0f);
  gl_free_postfx_preset(&bloom);
  for (const char* name : {"fxaa", "fxaa_hq"}) {
    PostFxPreset fxaa{};
    ASSERT_EQ(gl_load_builtin_postfx_preset(name, &fxaa, error, sizeof error), 1) << error;
    EXPECT_EQ(fxaa.pass_count, 1);
    // The character at index 4 tells the two names apart: it is the terminator in "fxaa", giving
    // 0, and an underscore in "fxaa_hq", giving 1.
    EXPECT_EQ(fxaa.passes[0].uniforms[0].values[0], name[4] == '\0' ? 0.0f : 1.0f) << name;
    gl_free_postfx_preset(&fxaa);
  }
  PostFxPreset none{};
  EXPECT_EQ(gl_load_builtin_postfx_preset("glow", &none, error, sizeof error), 0);
  EXPECT_STREQ(error, "unknown preset 'glow'");
}

TEST(PresetParser, FilesReadTheirShadersBesideThem) {
  ScratchDir dir;
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // loader opens it.
  std::ofstream(dir.path() / "invert.glsl") << "void main() { o = vec4(1.0); }\n";
  std::ofstream(dir.path() / "look.pfx") << "pfx 1\npass a\nshader invert.glsl\npass b\nshader builtin:blur\n";
  char error[256] = {};
  PostFxPreset preset{};
  const std::string path = (dir.path() / "look.pfx").string();
  ASSERT_EQ(gl_load_postfx_preset_file(path.c_str(), &preset, error, sizeof error), 1) << error;
  // The shader text arrives unchanged, including its final newline.
  EXPECT_STREQ(preset.passes[0].shader, "void main() { o = vec4(1.0); }\n");
  gl_free_postfx_preset(&preset);

  std::ofstream(dir.path() / "missing.pfx") << "pfx 1\npass a\nshader gone.glsl\n";
  const std::string missing = (dir.path() / "missing.pfx").string();
  EXPECT_EQ(gl_load_postfx_preset_file(missing.c_str(), &preset, error, sizeof error), 0);
  // The message joins the preset's own directory to the shader name and still gives the preset's
  // line.
  EXPECT_EQ(std::string(error), "line 3: cannot open '" + (dir.path() / "gone.glsl").string() + "'");

  // 1 MiB is still read; one byte more is refused.
  for (const auto& [size, ok] : {std::pair{1048576, true}, std::pair{1048577, false}}) {
    const std::string big = (dir.path() / "big.txt").string();
    // Opening the stream truncates the file, so the second round holds exactly 1048577 bytes and
    // nothing from the first.
    std::ofstream(big, std::ios::binary) << std::string(size_t(size), 'x');
    // Returns a terminated buffer that the caller releases with std::free, or null with the
    // message filled in.
    char* text = gl_read_preset_file(big.c_str(), error, sizeof error);
    EXPECT_EQ(text != nullptr, ok) << size;
    if (text != nullptr) {
      EXPECT_EQ(std::strlen(text), size_t(size));
    }
    else EXPECT_EQ(std::string(error), "'" + big + "' too large");
    std::free(text);
  }
}

TEST(PostSettings, BloomFromTheEnvironmentIsClamped) {
  for (const auto& [value, strength] : {std::pair{"3", 2.0f}, std::pair{"-1", 0.0f}, std::pair{"0.5", 0.5f}}) {
    ScopedEnv bloom("PSX_BLOOM", value);
    // The environment wins over the 1.0 passed in: "3" is lowered to 2, "-1" is raised to 0, and
    // "0.5" is used as it stands. The result is 1 only when the final strength is above zero.
    EXPECT_EQ(set_bloom(1.0f), strength > 0.0f ? 1 : 0) << value;
    EXPECT_EQ(gl_get_bloom(), strength) << value;
  }
  // The strength outlives the test, so it is set back to zero for whatever runs next.
  set_bloom(0.0f);
}

}  // namespace
