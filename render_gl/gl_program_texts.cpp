// Texts of the built-in programs. Colours on the video-memory surface are
// 5-bit values k stored as k*8/255 (accurate blending) or k/31; alpha carries
// the mask bit.
#include <array>
#include <string>

#include "render_gl/gl_programs.h"

namespace {

// The attribute-less triangle that covers the whole target.
constexpr const char* kFullTargetVertex = R"(#version 330
uniform vec4 u_uv_rect;  // left, top, right, bottom of the source
out vec2 v_uv;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.w, u_uv_rect.y, p.y));
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Scanlines and gamma, the last step of both the present and the blend
// programs, so a blended frame looks like a plain one.
constexpr const char* kScanlinesAndGamma = R"(uniform float u_gamma;
uniform int u_scanline;
uniform float u_scanline_strength;
uniform float u_scanline_lines;
uniform float u_scanline_scale;
vec3 scanlines_and_gamma(vec3 c, float v) {
  if (u_scanline != 0) {
    float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);
    float beam = sin(3.14159265 * fract(v * u_scanline_lines));
    c *= 1.0 - u_scanline_strength * gate * (1.0 - beam);
  }
  if (u_gamma > 0.0 && u_gamma != 1.0) c = pow(max(c, vec3(0.0)), vec3(1.0 / u_gamma));
  return c;
}
)";

// Resample (plain, sharp bilinear, bicubic or area mean), FMV chroma, scanlines, gamma.
const std::string kPresentFragment = std::string("#version 330\n") + kScanlinesAndGamma + R"(uniform sampler2D u_tex;
uniform vec4 u_uv_rect;
uniform vec2 u_tex_size;
uniform vec2 u_sharp_scale;
in vec2 v_uv;
out vec4 o;
vec2 clamp_box(vec2 uv) {
  return clamp(uv, min(u_uv_rect.xy, u_uv_rect.zw), max(u_uv_rect.xy, u_uv_rect.zw));
}
vec3 sharp_bilinear(vec2 uv) {
  vec2 scale = max(u_sharp_scale, vec2(1.0));
  vec2 t = uv * u_tex_size;
  vec2 base = floor(t);
  vec2 f = t - base - 0.5;
  vec2 limit = 0.5 - 0.5 / scale;
  vec2 inside = clamp(f, -limit, limit);
  f = (f - inside) * scale + 0.5;
  return texture(u_tex, clamp_box((base + f) / u_tex_size)).rgb;
}
vec3 bicubic(vec2 uv) {
  vec2 t = uv * u_tex_size - 0.5;
  vec2 c = floor(t);
  vec2 f = t - c;
  vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
  vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
  vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
  vec2 w3 = f * f * (-0.5 + 0.5 * f);
  vec2 w12 = w1 + w2;
  vec2 p0 = (c - 0.5) / u_tex_size;
  vec2 p12 = (c + 0.5 + w2 / w12) / u_tex_size;
  vec2 p3 = (c + 2.5) / u_tex_size;
  vec3 r = vec3(0.0);
  r += (texture(u_tex, vec2(p0.x, p0.y)).rgb * w0.x + texture(u_tex, vec2(p12.x, p0.y)).rgb * w12.x +
        texture(u_tex, vec2(p3.x, p0.y)).rgb * w3.x) * w0.y;
  r += (texture(u_tex, vec2(p0.x, p12.y)).rgb * w0.x + texture(u_tex, vec2(p12.x, p12.y)).rgb * w12.x +
        texture(u_tex, vec2(p3.x, p12.y)).rgb * w3.x) * w12.y;
  r += (texture(u_tex, vec2(p0.x, p3.y)).rgb * w0.x + texture(u_tex, vec2(p12.x, p3.y)).rgb * w12.x +
        texture(u_tex, vec2(p3.x, p3.y)).rgb * w3.x) * w3.y;
  return r;
}
vec3 area_mean(vec2 uv) {
  vec2 footprint = 1.0 / u_sharp_scale;
  ivec2 n = ivec2(clamp(ceil(footprint * 0.5), vec2(1.0), vec2(8.0)));
  vec2 spacing = footprint / vec2(n);
  vec2 start = uv * u_tex_size - 0.5 * footprint + 0.5 * spacing;
  vec3 sum = vec3(0.0);
  for (int j = 0; j < n.y; ++j)
    for (int i = 0; i < n.x; ++i)
      sum += texture(u_tex, clamp_box((start + vec2(i, j) * spacing) / u_tex_size)).rgb;
  return sum / float(n.x * n.y);
}
vec3 smooth_chroma(vec2 uv, vec3 rgb) {
  vec2 centre = (floor(uv * u_tex_size) + 0.5) / u_tex_size;
  float cb = 0.0, cr = 0.0;
  for (int j = -1; j <= 1; ++j)
    for (int i = -1; i <= 1; ++i) {
      vec3 c = texture(u_tex, centre + vec2(i, j) / u_tex_size).rgb;
      float w = float((2 - abs(i)) * (2 - abs(j))) / 16.0;
      cb += w * dot(c, vec3(-0.168736, -0.331264, 0.5));
      cr += w * dot(c, vec3(0.5, -0.418688, -0.081312));
    }
  float y = dot(rgb, vec3(0.299, 0.587, 0.114));
  return clamp(vec3(y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb), 0.0, 1.0);
}
void main() {
#if RESAMPLE == 1
  vec3 c = sharp_bilinear(v_uv);
#elif RESAMPLE == 2
  vec3 c = bicubic(v_uv);
#elif RESAMPLE == 3
  vec3 c = area_mean(v_uv);
#else
  vec3 c = texture(u_tex, v_uv).rgb;
#endif
#ifdef SMOOTH_CHROMA
  c = smooth_chroma(v_uv, c);
#endif
#ifdef SCANLINES_OR_GAMMA
  c = scanlines_and_gamma(c, v_uv.y);
#endif
  o = vec4(c, 1.0);
}
)";

// Mixes the previous and the current frame by u_alpha: 0 shows the previous one, 1 the current. In
// mode 1 the largest channel difference pulls t to the nearer frame, so strongly changed pixels do
// not show as a double image. A difference up to 0.08 leaves t alone and 0.20 or more snaps it;
// 0.14 gives k 0.5, so t 0.3 becomes 0.15. Scanlines and gamma come after the mix and do nothing
// with u_scanline 0 and u_gamma 0 or 1.
const std::string kBlendFragment = std::string("#version 330\n") + kScanlinesAndGamma + R"(uniform sampler2D u_prev;
uniform sampler2D u_curr;
uniform float u_alpha;
uniform int u_blend_mode;
in vec2 v_uv;
out vec4 o;
void main() {
  vec3 a = texture(u_prev, v_uv).rgb;
  vec3 b = texture(u_curr, v_uv).rgb;
  float t = u_alpha;
  if (u_blend_mode == 1) {
    vec3 d = abs(a - b);
    float k = smoothstep(0.08, 0.20, max(d.r, max(d.g, d.b)));
    t = mix(t, t < 0.5 ? 0.0 : 1.0, k);
  }
  vec3 c = mix(a, b, t);
  o = vec4(scanlines_and_gamma(c, v_uv.y), 1.0);
}
)";

// Placement shared by both polygon programs: native VRAM pixels to clip
// space, with the native-wide stretch and the precision depth.
#define VARNLODE_PLACEMENT                                                    \
  "uniform float u_shift; uniform float u_xoff; uniform float u_xhalf;\n"     \
  "uniform float u_xscale; uniform float u_xcenter; uniform float u_zbias;\n" \
  "float place_x(float x) {\n"                                                \
  "  if (u_xscale < 0.0) {\n"                                                 \
  "    float s = -u_xscale; float h = u_xhalf / s;\n"                         \
  "    float l = u_xcenter - h; float r = u_xcenter + h;\n"                   \
  "    if (x < l) return l + (x - l) * s;\n"                                  \
  "    if (x > r) return r + (x - r) * s;\n"                                  \
  "    return x;\n"                                                           \
  "  }\n"                                                                     \
  "  return (x - u_xcenter) * u_xscale + u_xcenter;\n"                        \
  "}\n"                                                                       \
  "float depth_of(float sz) {\n"                                              \
  "  if (sz <= 0.5) return 0.0;\n"                                            \
  "  float b = u_zbias > 0.0 ? 48.0 : 0.0;\n"                                 \
  "  return 1.0 - 512.0 / (max(sz * (1.0 - u_zbias) - b, 1.0) + 256.0);\n"    \
  "}\n"                                                                       \
  "vec4 clip_of(vec2 p, float zn, float w) {\n"                               \
  "  float x = (place_x(p.x) + u_shift + u_xoff) / u_xhalf - 1.0;\n"          \
  "  float y = (p.y + u_shift) / 256.0 - 1.0;\n"                              \
  "  return vec4(x, y, zn, 1.0) * w;\n"                                       \
  "}\n"

// The 16-bit word a surface texel holds: each channel rounded to 8 bits and
// shifted to 5, the mask bit from alpha.
#define VARNLODE_SURFACE_WORD                                             \
  "uint surface_word(vec4 c) {\n"                                         \
  "  uvec3 k = uvec3(floor(c.rgb * 255.0 + 0.5)) >> 3u;\n"                \
  "  return k.r | (k.g << 5u) | (k.b << 10u) | (c.a >= 0.5 ? 0x8000u : 0u);\n" \
  "}\n"

// The console's ordered dither: cell from native or window pixels.
#define VARNLODE_DITHER                                                                \
  "uniform int u_dither; uniform int u_accurate;\n"                                    \
  "const float kDither[16] = float[16](-4.0, 0.0, -3.0, 1.0, 2.0, -2.0, 3.0, -1.0,\n"  \
  "                                    -3.0, 1.0, -4.0, 0.0, 3.0, -1.0, 2.0, -2.0);\n" \
  "vec3 dither(vec3 c, vec2 native) {\n"                                               \
  "  ivec2 p = (u_dither == 2 ? ivec2(gl_FragCoord.xy) : ivec2(floor(native))) & 3;\n" \
  "  float m = kDither[p.y * 4 + p.x];\n"                                              \
  "  vec3 k = clamp(floor((c * 255.0 + m) / 8.0), 0.0, 31.0);\n"                       \
  "  return u_accurate != 0 ? k * 8.0 / 255.0 : k / 31.0;\n"                           \
  "}\n"

// a_col.a packs four values as d * 262144 + cp * 131072 + sz * 2 + mask; d 1, cp 1, sz 1000 and
// mask 1 give 395217. The sum stays under 2^24, so a float holds it exactly while sz is a whole
// number below 65536. With cp set and sz not 0, w becomes sz / 1024 and clip_of multiplies the
// whole position by it: the point does not move on screen, but the smooth v_pcol turns
// perspective-correct. sz 0 marks a vertex without depth.
constexpr const char* kFlatVertex =
    "#version 330\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "layout(location = 1) in vec4 a_col;\n" VARNLODE_PLACEMENT
    "noperspective out vec3 v_col;\n"
    "smooth out vec3 v_pcol;\n"
    "noperspective out vec2 v_native;\n"
    "flat out float v_mask;\n"
    "flat out float v_cp;\n"
    "flat out float v_dith;\n"
    "flat out float v_3d;\n"
    "void main() {\n"
    "  float code = a_col.a;\n"
    "  float mask = 0.0, sz = 0.0, cp = 0.0, d = 0.0, zn = 0.0;\n"
    "  if (code < 0.0) {\n"
    "    zn = 0.9999;\n"
    "  } else {\n"
    "    float c = floor(code + 0.5);\n"
    "    d = floor(c / 262144.0); c -= d * 262144.0;\n"
    "    mask = mod(c, 2.0); c = (c - mask) * 0.5;\n"
    "    cp = floor(c / 65536.0); sz = c - cp * 65536.0;\n"
    "    zn = depth_of(sz);\n"
    "  }\n"
    "  float w = (cp > 0.5 && sz > 0.5) ? sz / 1024.0 : 1.0;\n"
    "  gl_Position = clip_of(a_pos, zn, w);\n"
    "  v_col = a_col.rgb; v_pcol = a_col.rgb; v_native = a_pos;\n"
    "  v_mask = mask; v_cp = cp; v_dith = d; v_3d = sz > 0.5 ? 1.0 : 0.0;\n"
    "}\n";

// v_cp picks between two copies of one colour, perspective-correct or linear on screen. Dithering
// needs both the vertex flag and u_dither; it adds the cell's offset and cuts to 5 bits, so a
// channel of 102 gives 13 where the offset is 3 (105 / 8) and 12 where it is -4 (98 / 8). With
// u_dither 2 the cell follows the target's own pixels, otherwise the native position, which keeps
// the pattern as coarse as at 1x.
constexpr const char* kFlatFragment =
    "#version 330\n"
    "noperspective in vec3 v_col;\n"
    "smooth in vec3 v_pcol;\n"
    "noperspective in vec2 v_native;\n"
    "flat in float v_mask;\n"
    "flat in float v_cp;\n"
    "flat in float v_dith;\n"
    "flat in float v_3d;\n"
    "uniform int u_bcls; uniform int u_badd;\n" VARNLODE_DITHER
    "out vec4 o;\n"
    "void main() {\n"
    "  if (u_bcls == 1 && v_3d < 0.5 && u_badd == 0) discard;\n"
    "  vec3 c = v_cp > 0.5 ? v_pcol : v_col;\n"
    "  if (v_dith > 0.5 && u_dither != 0) c = dither(c, v_native);\n"
    "  o = vec4(c, v_mask);\n"
    "}\n";

// Here a_col.a holds the depth as a negative number, -(cp * 65536 + sz): -66536 means cp 1 and sz
// 1000, and 0 or more means no depth. A positive a_q gives w = 1 / a_q and takes precedence over
// sz / 1024; v_persp then makes the fragment program read v_puv in place of v_uv. Colour follows
// cp alone, so texture and colour can interpolate differently. Flat outputs come from one vertex
// of the triangle, so all three must carry the same page, palette, limits and modes.
constexpr const char* kTexturedVertex =
    "#version 330\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "layout(location = 1) in vec2 a_uv;\n"
    "layout(location = 2) in vec4 a_col;\n"
    "layout(location = 3) in vec2 a_tpage;\n"
    "layout(location = 4) in vec2 a_clut;\n"
    "layout(location = 5) in float a_depth;\n"
    "layout(location = 6) in float a_raw;\n"
    "layout(location = 7) in vec4 a_limits;\n"
    "layout(location = 8) in float a_semi;\n"
    "layout(location = 9) in float a_q;\n"
    "layout(location = 10) in float a_twin;\n"
    "layout(location = 11) in vec4 a_hd_source;\n"
    "layout(location = 12) in float a_hd_mode;\n"
    "layout(location = 13) in float a_filter;\n" VARNLODE_PLACEMENT
    "noperspective out vec2 v_uv;\n"
    "smooth out vec2 v_puv;\n"
    "noperspective out vec3 v_col;\n"
    "smooth out vec3 v_pcol;\n"
    "noperspective out vec2 v_native;\n"
    "flat out ivec2 v_tpage;\n"
    "flat out ivec2 v_clut;\n"
    "flat out int v_depth;\n"
    "flat out int v_raw;\n"
    "flat out ivec4 v_limits;\n"
    "flat out int v_semi;\n"
    "flat out int v_twin;\n"
    "flat out int v_persp;\n"
    "flat out int v_cp;\n"
    "flat out int v_3d;\n"
    "flat out int v_filter;\n"
    "void main() {\n"
    "  float sz = 0.0, cp = 0.0;\n"
    "  if (a_col.a < 0.0) { float c = -a_col.a; cp = floor(c / 65536.0); sz = c - cp * 65536.0; }\n"
    "  float w = 1.0;\n"
    "  if (a_q > 0.0) w = 1.0 / a_q; else if (cp > 0.5 && sz > 0.5) w = sz / 1024.0;\n"
    "  gl_Position = clip_of(a_pos, depth_of(sz), w);\n"
    "  v_uv = a_uv; v_puv = a_uv; v_col = a_col.rgb; v_pcol = a_col.rgb; v_native = a_pos;\n"
    "  v_tpage = ivec2(round(a_tpage)); v_clut = ivec2(round(a_clut));\n"
    "  v_depth = int(round(a_depth)); v_raw = int(round(a_raw));\n"
    "  v_limits = ivec4(round(a_limits)); v_semi = int(round(a_semi));\n"
    "  v_twin = int(round(a_twin)); v_persp = a_q > 0.0 ? 1 : 0;\n"
    "  v_cp = cp > 0.5 ? 1 : 0; v_3d = sz > 0.5 ? 1 : 0;\n"
    "  v_filter = int(round(a_filter));\n"
    "}\n";

// texel_at applies the texture window or the limits, then finds the word: for u 5, 4-bit texels
// read column v_tpage.x + 1 from bit 4, 8-bit ones column v_tpage.x + 2 from bit 8. A window
// replaces bits: mask 1 and offset 1 turn 20 into 28. Word 0 is discarded whatever the filter.
// Bilinear may change stp, so the class and pass tests come after the filters. With u_semimode 4
// one draw mixes blend kinds: frag is already scaled and blend_factor.a is the destination's
// share, 0 for opaque texels.
constexpr const char* kTexturedFragment =
    "#version 330\n"
    "noperspective in vec2 v_uv;\n"
    "smooth in vec2 v_puv;\n"
    "noperspective in vec3 v_col;\n"
    "smooth in vec3 v_pcol;\n"
    "noperspective in vec2 v_native;\n"
    "flat in ivec2 v_tpage;\n"
    "flat in ivec2 v_clut;\n"
    "flat in int v_depth;\n"
    "flat in int v_raw;\n"
    "flat in ivec4 v_limits;\n"
    "flat in int v_semi;\n"
    "flat in int v_twin;\n"
    "flat in int v_persp;\n"
    "flat in int v_cp;\n"
    "flat in int v_3d;\n"
    "flat in int v_filter;\n"
    "uniform usampler2D u_vram;\n"
    "uniform usampler2D u_palette;\n"
    "uniform sampler2D u_hd_texture;\n"
    "#ifdef FROM_SURFACE\n"
    "uniform sampler2D u_surface; uniform int u_surface_scale;\n" VARNLODE_SURFACE_WORD
    "#endif\n"
    "uniform int u_semipass; uniform int u_semimode; uniform int u_maskset;\n"
    "uniform int u_aniso; uniform int u_bcls;\n" VARNLODE_DITHER
    "out vec4 frag;\n"
    "out vec4 blend_factor;\n"
    "uint word_at(usampler2D t, int x, int y) {\n"
    "  ivec2 p = ivec2(x & 1023, y & 511);\n"
    "#ifdef FROM_SURFACE\n"
    "  return surface_word(texelFetch(u_surface, p * u_surface_scale, 0));\n"
    "#else\n"
    "  return texelFetch(t, p, 0).r;\n"
    "#endif\n"
    "}\n"
    "int window_axis(int t, int mask, int off, int lo, int hi) {\n"
    "  t &= 255;\n"
    "  if (mask != 0) return (t & ~(mask * 8)) | ((off & mask) * 8);\n"
    "  return clamp(t, lo, hi);\n"
    "}\n"
    "uint texel_at(ivec2 uv) {\n"
    "  int u = window_axis(uv.x, v_twin & 31, (v_twin >> 10) & 31, v_limits.x, v_limits.z);\n"
    "  int v = window_axis(uv.y, (v_twin >> 5) & 31, (v_twin >> 15) & 31, v_limits.y, v_limits.w);\n"
    "  if (v_depth == 0) {\n"
    "    uint h = word_at(u_vram, v_tpage.x + (u >> 2), v_tpage.y + v);\n"
    "    int index = int((h >> uint((u & 3) * 4)) & 15u);\n"
    "    return word_at(u_palette, v_clut.x + index, v_clut.y);\n"
    "  }\n"
    "  if (v_depth == 1) {\n"
    "    uint h = word_at(u_vram, v_tpage.x + (u >> 1), v_tpage.y + v);\n"
    "    int index = int((h >> uint((u & 1) * 8)) & 255u);\n"
    "    return word_at(u_palette, v_clut.x + index, v_clut.y);\n"
    "  }\n"
    "  return word_at(u_vram, v_tpage.x + u, v_tpage.y + v);\n"
    "}\n"
    "vec3 basis(uint t) {\n"
    "  vec3 k = vec3(float(t & 31u), float((t >> 5) & 31u), float((t >> 10) & 31u));\n"
    "  return u_accurate != 0 ? k * 8.0 / 255.0 : k / 31.0;\n"
    "}\n"
    "#ifdef TEXTURE_FILTERS\n"
    "// Bilinear over the four texels around the sample; transparent ones weigh\n"
    "// nothing, the texel under the sample decides the cut-out.\n"
    "vec4 bilinear(vec2 uv) {\n"
    "  vec2 p = uv - 0.5;\n"
    "  ivec2 b = ivec2(floor(p));\n"
    "  vec2 f = p - vec2(b);\n"
    "  vec3 sum = vec3(0.0); float weight = 0.0; float stp = 0.0;\n"
    "  for (int k = 0; k < 4; ++k) {\n"
    "    ivec2 o = ivec2(k & 1, k >> 1);\n"
    "    uint t = texel_at(b + o);\n"
    "    float w = (o.x == 1 ? f.x : 1.0 - f.x) * (o.y == 1 ? f.y : 1.0 - f.y);\n"
    "    if (t == 0u) continue;\n"
    "    sum += basis(t) * w; weight += w;\n"
    "    if ((t & 0x8000u) != 0u) stp += w;\n"
    "  }\n"
    "  if (weight <= 0.0) return vec4(0.0);\n"
    "  return vec4(sum / weight, stp / weight >= 0.5 ? 1.0 : 0.0);\n"
    "}\n"
    "// Bilinear counting only opaque texels of one STP kind: weight and sum.\n"
    "vec4 bilinear_kind(vec2 uv, bool stp, inout float weight) {\n"
    "  vec2 p = uv - 0.5;\n"
    "  ivec2 b = ivec2(floor(p));\n"
    "  vec2 f = p - vec2(b);\n"
    "  vec3 sum = vec3(0.0); float wsum = 0.0;\n"
    "  for (int k = 0; k < 4; ++k) {\n"
    "    ivec2 o = ivec2(k & 1, k >> 1);\n"
    "    uint t = texel_at(b + o);\n"
    "    if (t == 0u || ((t & 0x8000u) != 0u) != stp) continue;\n"
    "    float w = (o.x == 1 ? f.x : 1.0 - f.x) * (o.y == 1 ? f.y : 1.0 - f.y);\n"
    "    sum += basis(t) * w; wsum += w;\n"
    "  }\n"
    "  weight += wsum;\n"
    "  return vec4(sum, wsum);\n"
    "}\n"
    "vec2 shortened(vec2 d, float most) { float l = length(d); return l > most ? d * (most / l) : d; }\n"
    "// Stable: up to 4 x 4 bilinear sub-samples over the pixel's footprint.\n"
    "vec3 stable(vec2 uv, bool stp, vec3 base) {\n"
    "  vec2 dx = shortened(dFdx(uv), 8.0), dy = shortened(dFdy(uv), 8.0);\n"
    "  int n = clamp(int(ceil(max(length(dx), length(dy)))), 1, 4);\n"
    "  vec3 sum = vec3(0.0); float weight = 0.0;\n"
    "  for (int j = 0; j < n; ++j)\n"
    "    for (int i = 0; i < n; ++i) {\n"
    "      vec2 p = uv + dx * ((float(i) + 0.5) / float(n) - 0.5) + dy * ((float(j) + 0.5) / float(n) - "
    "0.5);\n"
    "      sum += bilinear_kind(p, stp, weight).rgb;\n"
    "    }\n"
    "  return weight > 0.0 ? sum / weight : base;\n"
    "}\n"
    "float luma_distance(uint a, uint b) {\n"
    "  vec3 ca = basis(a), cb = basis(b);\n"
    "  mat3 yuv = mat3(0.299, -0.169, 0.5, 0.587, -0.331, -0.419, 0.114, 0.5, -0.081);\n"
    "  vec3 d = abs(yuv * (ca - cb));\n"
    "  float extra = ((a == 0u) != (b == 0u)) ? 64.0 / 255.0 : 0.0;\n"
    "  return 48.0 * d.x + 7.0 * d.y + 6.0 * d.z + extra;\n"
    "}\n"
    "// Edge-directed: above 2x magnification a texel blends toward the nearer\n"
    "// of its two neighbours across an edge that runs through its quadrant.\n"
    "vec3 edge_directed(vec2 uv, uint e, vec3 base) {\n"
    "  vec2 fw = fwidth(uv);\n"
    "  if (max(fw.x, fw.y) >= 0.5) return base;\n"
    "  ivec2 c = ivec2(floor(uv));\n"
    "  vec2 f = uv - vec2(c);\n"
    "  ivec2 s = ivec2(f.x < 0.5 ? -1 : 1, f.y < 0.5 ? -1 : 1);\n"
    "  uint F = texel_at(c + ivec2(s.x, 0)), H = texel_at(c + ivec2(0, s.y));\n"
    "  if (F == e || H == e) return base;\n"
    "  uint I = texel_at(c + s), B = texel_at(c - ivec2(0, s.y)), C = texel_at(c + ivec2(s.x, -s.y));\n"
    "  uint D = texel_at(c - ivec2(s.x, 0)), G = texel_at(c + ivec2(-s.x, s.y));\n"
    "  uint F4 = texel_at(c + ivec2(2 * s.x, 0)), I4 = texel_at(c + ivec2(2 * s.x, s.y));\n"
    "  uint H5 = texel_at(c + ivec2(0, 2 * s.y)), I5 = texel_at(c + ivec2(s.x, 2 * s.y));\n"
    "  float across = luma_distance(e, C) + luma_distance(e, G) + luma_distance(I, H5) + luma_distance(I, "
    "F4)\n"
    "                 + 4.0 * luma_distance(H, F);\n"
    "  float along = luma_distance(H, D) + luma_distance(H, I5) + luma_distance(F, I4) + luma_distance(F, "
    "B)\n"
    "                + 4.0 * luma_distance(e, I);\n"
    "  if (across >= along) return base;\n"
    "  uint near = luma_distance(e, F) <= luma_distance(e, H) ? F : H;\n"
    "  if (near == 0u) return base;\n"
    "  vec2 l = vec2(s.x > 0 ? f.x : 1.0 - f.x, s.y > 0 ? f.y : 1.0 - f.y);\n"
    "  float t = clamp((l.x + l.y - 1.5) / max(fw.x + fw.y, 0.001) + 0.5, 0.0, 1.0);\n"
    "  return mix(base, basis(near), t);\n"
    "}\n"
    "// Texture LOD: boxes along the footprint's major axis average a\n"
    "// minified texture.\n"
    "vec3 lod(vec2 uv, bool stp, vec3 c) {\n"
    "  vec2 dx = dFdx(uv), dy = dFdy(uv);\n"
    "  float lx = length(dx), ly = length(dy);\n"
    "  float major = max(lx, ly), minor = max(min(lx, ly), 1e-6);\n"
    "  if (major <= 1.0) return c;\n"
    "  vec2 axis = lx >= ly ? dx : dy;\n"
    "  int n = clamp(int(ceil(major / minor)), 1, max(u_aniso, 1));\n"
    "  int k = clamp(int(ceil(max(minor, major / float(n)))), 1, 8);\n"
    "  while (n * k * k > 64 && k > 1) --k;\n"
    "  vec3 sum = vec3(0.0); float count = 0.0;\n"
    "  for (int tap = 0; tap < n; ++tap) {\n"
    "    vec2 centre = uv + axis * ((float(tap) + 0.5) / float(n) - 0.5);\n"
    "    ivec2 o = ivec2(floor(centre)) - ivec2(k / 2);\n"
    "    for (int j = 0; j < k; ++j)\n"
    "      for (int i = 0; i < k; ++i) {\n"
    "        uint t = texel_at(o + ivec2(i, j));\n"
    "        if (t == 0u || ((t & 0x8000u) != 0u) != stp) continue;\n"
    "        sum += basis(t); count += 1.0;\n"
    "      }\n"
    "  }\n"
    "  return count > 0.0 ? sum / count : c;\n"
    "}\n"
    "#endif\n"
    "void main() {\n"
    "  vec2 uv = v_persp != 0 ? v_puv : v_uv;\n"
    "  uint t = texel_at(ivec2(floor(uv)));\n"
    "  if (t == 0u) discard;\n"
    "  bool stp = (t & 0x8000u) != 0u;\n"
    "  vec3 filtered = basis(t);\n"
    "#ifdef TEXTURE_FILTERS\n"
    "  {\n"
    "    int mode = v_filter & 15;\n"
    "    if (mode == 1) { vec4 f = bilinear(uv); filtered = f.rgb; stp = f.a > 0.5; }\n"
    "    else if (mode == 2) filtered = stable(uv, stp, filtered);\n"
    "    else if (mode == 3) filtered = edge_directed(uv, t, filtered);\n"
    "    if ((v_filter & 16) != 0) filtered = lod(uv, stp, filtered);\n"
    "  }\n"
    "#endif\n"
    "  int semi = v_semi & 7;\n"
    "  if (u_bcls == 1 && !(v_3d != 0 || (stp && (semi == 2 || semi == 4)))) discard;\n"
    "  if (u_bcls == 2 && stp && semi > 0) discard;\n"
    "  if (u_semipass == 1 && stp) discard;\n"
    "  if (u_semipass == 2 && !stp) discard;\n"
    "  vec3 c = filtered;\n"
    "  if (v_raw == 0) {\n"
    "    vec3 m = v_cp != 0 ? v_pcol : v_col;\n"
    "    c = clamp(c * m * 2.0, 0.0, 1.0);\n"
    "    if ((v_semi & 8) != 0 && u_dither != 0) c = dither(c, v_native);\n"
    "  }\n"
    "  float dst = 0.0;\n"
    "  if (u_semimode == 4 && semi > 0 && stp) {\n"
    "    if (semi == 1) { c *= 0.5; dst = 0.5; }\n"
    "    else if (semi == 2) { dst = 1.0; }\n"
    "    else if (semi == 4) { c *= 0.25; dst = 1.0; }\n"
    "  }\n"
    "  frag = vec4(c, (stp || u_maskset != 0) ? 1.0 : 0.0);\n"
    "  blend_factor = vec4(0.0, 0.0, 0.0, dst);\n"
    "}\n";

// Copies and redraws: exact texel fetches, split by the source mask bit.
#define VARNLODE_COPY_FRAGMENT                                           \
  "#version 330\n"                                                       \
  "uniform sampler2D u_src;\n"                                           \
  "uniform int u_stp_pass; uniform int u_maskset;\n"                     \
  "uniform float u_src_div; uniform vec2 u_src_off;\n"                   \
  "out vec4 o;\n"                                                        \
  "void main() {\n"                                                      \
  "  ivec2 p = ivec2(floor(gl_FragCoord.xy / u_src_div + u_src_off));\n" \
  "  vec4 t = texelFetch(u_src, p, 0);\n"                                \
  "  bool stp = t.a >= 0.5;\n"                                           \
  "  if (u_stp_pass == 1 && stp) discard;\n"                             \
  "  if (u_stp_pass == 2 && !stp) discard;\n"                            \
  "  o = vec4(t.rgb, (stp || u_maskset != 0) ? 1.0 : 0.0);\n"            \
  "}\n"

// Maps native positions to clip space over 1024 x 512: x 0, 512 and 1024 give -1, 0 and 1. Row 0
// lands at the bottom of the GL target without a flip, so gl_FragCoord counts rows in the same
// direction as video memory, which the copy fragment relies on.
constexpr const char* kCopyVertex = R"(#version 330
layout(location = 0) in vec2 a_pos;
uniform float u_shift;
void main() { gl_Position = vec4((a_pos.x + u_shift) / 512.0 - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0); }
)";

// The same for a target of another width or start column: u_xoff moves its first column to 0 and
// u_xhalf is half its width. For columns 320 to 640, -320 and 160 put 320 at -1, 480 at 0 and 640
// at 1.
constexpr const char* kCopyWideVertex = R"(#version 330
layout(location = 0) in vec2 a_pos;
uniform float u_shift; uniform float u_xoff; uniform float u_xhalf;
void main() { gl_Position = vec4((a_pos.x + u_shift + u_xoff) / u_xhalf - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0); }
)";

// The target pixel is divided by u_src_div, then offset: with div 4 and offset 0, pixel 10.5 gives
// texel 2, so a source texel fills a 4 x 4 block; with div 1 and offset 64 it gives texel 74. Pass
// 1 keeps texels with the mask bit clear, pass 2 those with it set, so two draws with different
// blending cover each texel once. The split tests the source bit, before u_maskset forces it on in
// the output. The rectangle must map inside u_src, as texelFetch outside it is undefined.
constexpr const char* kCopyFragment = VARNLODE_COPY_FRAGMENT;

// Vertices 0, 1 and 2 land at (-1, -1), (3, -1) and (-1, 3), one triangle that fills the viewport.
// No source rectangle is passed on: the fragment programs paired with it find their texel from
// gl_FragCoord.
constexpr const char* kTargetVertex = R"(#version 330
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Each mirror word takes the top-left sample of its block of the surface.
constexpr const char* kEncodeFragment =
    "#version 330\n"
    "uniform sampler2D u_hr;\n"
    "uniform int u_scale;\n"
    "out uint o;\n" VARNLODE_SURFACE_WORD
    "void main() { o = surface_word(texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_scale, 0)); }\n";

// A discarded fragment does not touch the stencil, so a draw that writes stencil marks just the
// pixels whose mask bit is set; the others keep what they had. u_off is where the source's texel
// (0, 0) sits in the target: with (256, 128), target pixel (260, 130) reads texel (4, 2). The
// colour output is zero, so colour writes have to be off if the picture is to stay.
constexpr const char* kMaskFragment = R"(#version 330
uniform sampler2D u_src;
uniform ivec2 u_off;
out vec4 o;
void main() {
  if (texelFetch(u_src, ivec2(gl_FragCoord.xy) - u_off, 0).a < 0.5) discard;
  o = vec4(0.0);
}
)";

}  // namespace

// Each variant compiles in only its resample mode, chroma step and look,
// for the same reason as the textured variants below.
GlProgramTexts gl_present_program_texts(int variant) {
  // Built on the first call and kept, because the returned pointers refer into these strings.
  // kPresentFragment is itself constructed at start-up, so a static initialiser in another source
  // file must not call this.
  static const std::array<std::string, kPresentVariants> texts = [] {
    std::array<std::string, kPresentVariants> t;
    for (int v = 0; v < kPresentVariants; ++v) {
      // The remainder numbers the resample mode: 1 sharp bilinear, 2 bicubic, 3 area mean, 0
      // plain. RESAMPLE is defined for mode 0 too, as main tests its value with #if, while the
      // other two names are only tested for being defined.
      std::string defines = "#define RESAMPLE " + std::to_string(v % kPresentChroma) + "\n";
      // This step keeps the brightness of the resampled colour and takes its two colour
      // differences from a mean over 3 x 3 source texels, weighted 4, 2 and 1 sixteenths for
      // centre, sides and corners.
      if (v & kPresentChroma) defines += "#define SMOOTH_CHROMA\n";
      // Without this define the function is not called, so a gamma set for such a variant has no
      // effect. Scanlines darken towards the edges of each line: at strength 0.5 and
      // u_scanline_scale 2 or more the factor is 0.5 at the edge and 1 in the middle; at scale 1
      // the gate is 0 and nothing darkens.
      if (v & kPresentLook) defines += "#define SCANLINES_OR_GAMMA\n";
      // The defines go in after the first line break because GLSL wants #version first, yet they
      // must precede the #if tests that read them.
      t[size_t(v)] = std::string(kPresentFragment).insert(kPresentFragment.find('\n') + 1, defines);
    }
    return t;
  }();
  // variant is not range-checked and must lie in 0 to kPresentVariants - 1. The vertex program
  // puts the bottom of u_uv_rect at the bottom of the target, so swapping the rectangle's top and
  // bottom flips the picture.
  return {kFullTargetVertex, texts[size_t(variant)].c_str()};
}
// Both frames are sampled at the same v_uv, so they must share one layout. The triangle reaches p
// 2, but its visible part has p from 0 to 1, which keeps v_uv inside u_uv_rect.
GlProgramTexts gl_blend_program_texts() { return {kFullTargetVertex, kBlendFragment.c_str()}; }
// Uniforms choose the stretch. A negative u_xscale stretches only outside a middle band: with -2,
// u_xcenter 160 and u_xhalf 320 the band is 0 to 320, which stays put, while 330 moves to 340.
GlProgramTexts gl_flat_program_texts() { return {kFlatVertex, kFlatFragment}; }
// Variants with the texture filters and the surface fetch compiled in or
// out: a software rasteriser runs every branch of a fragment program, so
// each batch draws with only what it uses.
GlProgramTexts gl_textured_program_texts(int variant) {
  static const std::array<std::string, kTexturedVariants> texts = [] {
    std::array<std::string, kTexturedVariants> t;
    const std::string base = kTexturedFragment;
    for (int v = 0; v < kTexturedVariants; ++v) {
      std::string defines;
      // Only texts with this define look at v_filter, so a batch with a filtered triangle needs
      // it. The low four bits choose 1 bilinear, 2 stable or 3 edge-directed; 16 adds the LOD
      // step, so 18 is stable plus LOD. Where the footprint is longer than one texel, LOD replaces
      // the filter's colour if it finds a texel of the same stp kind. Its box shrinks until n * k
      // * k is at most 64 or k is 1: n 2 with k 8 ends at k 5, 50 fetches.
      if (v & kTexturedFilters) defines += "#define TEXTURE_FILTERS\n";
      // With this define word_at ignores the sampler it is given and takes texels and palette
      // entries alike from u_surface: word (10, 20) at scale 4 is read from texel (40, 80). Both
      // ways of storing a colour come back exactly: 31 is held as 248 or 255 in 8 bits, and the
      // shift by 3 makes either 31 again.
      if (v & kTexturedFromSurface) defines += "#define FROM_SURFACE\n";
      t[size_t(v)] = std::string(base).insert(base.find('\n') + 1, defines);
    }
    return t;
  }();
  // The variants share one vertex program and so one attribute layout, locations 0 to 13; a change
  // of variant needs no new vertex format.
  return {kTexturedVertex, texts[size_t(variant)].c_str()};
}
GlProgramTexts gl_copy_program_texts() { return {kCopyVertex, kCopyFragment}; }
// gl_FragCoord counts from the left edge of the target, not from video-memory column 0. A target
// starting at column 320 that reads the same place in a 1x surface therefore needs 320 as the x of
// u_src_off.
GlProgramTexts gl_copy_wide_program_texts() { return {kCopyWideVertex, kCopyFragment}; }
// The output is an unsigned integer, so the target needs an unsigned integer format. One target
// pixel stands for one native pixel: (3, 5) at u_scale 4 reads sample (12, 20). White with the
// mask bit set encodes as 0xffff.
GlProgramTexts gl_encode_program_texts() { return {kTargetVertex, kEncodeFragment}; }
GlProgramTexts gl_mask_program_texts() { return {kTargetVertex, kMaskFragment}; }
