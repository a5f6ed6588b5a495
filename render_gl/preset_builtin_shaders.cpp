/*
 * Holds the fragment shader bodies for anti-aliasing and bloom and finds them by name. Bloom is a
 * chain: the bright body keeps masked light above a threshold, the blur spreads it along one axis
 * per run, and the composite writes the result to masked pixels. The anti-aliasing body works
 * alone, judging an edge's direction from luma and shifting its sample across it. The bodies use
 * v_uv, o and samplers they do not declare, so they cannot compile without the prelude.
 */
#include <cstring>

#include "render_gl/preset_format.h"

namespace {

// Bodies follow the pass prelude: v_uv, o, u_rcp, u_size, u_org and the samplers.

constexpr const char* kFxaa = R"(uniform float u_quality;
float luma_of(vec2 uv) { return dot(texture(u_tex, uv).rgb, vec3(0.299, 0.587, 0.114)); }
void main() {
  vec3 centre = texture(u_tex, v_uv).rgb;
  float m = dot(centre, vec3(0.299, 0.587, 0.114));
  float n = luma_of(v_uv + vec2(0.0, u_rcp.y));
  float s = luma_of(v_uv - vec2(0.0, u_rcp.y));
  float e = luma_of(v_uv + vec2(u_rcp.x, 0.0));
  float w = luma_of(v_uv - vec2(u_rcp.x, 0.0));
  float lmax = max(m, max(max(n, s), max(e, w)));
  float lmin = min(m, min(min(n, s), min(e, w)));
  float range = lmax - lmin;
  bool hq = u_quality > 0.5;
  if (range < max(hq ? 0.0417 : 0.0625, 0.125 * lmax)) { o = vec4(centre, 1.0); return; }
  float nw = luma_of(v_uv + vec2(-u_rcp.x, u_rcp.y));
  float ne = luma_of(v_uv + u_rcp);
  float sw = luma_of(v_uv - u_rcp);
  float se = luma_of(v_uv + vec2(u_rcp.x, -u_rcp.y));
  bool horizontal = abs(nw + ne - 2.0 * n) + 2.0 * abs(w + e - 2.0 * m) + abs(sw + se - 2.0 * s) >=
                    abs(nw + sw - 2.0 * w) + 2.0 * abs(n + s - 2.0 * m) + abs(ne + se - 2.0 * e);
  float below = horizontal ? s : w;
  float above = horizontal ? n : e;
  float grad_below = abs(below - m);
  float grad_above = abs(above - m);
  bool toward_below = grad_below >= grad_above;
  float threshold = 0.25 * max(grad_below, grad_above);
  float step_across = horizontal ? u_rcp.y : u_rcp.x;
  float local_avg = 0.5 * ((toward_below ? below : above) + m);
  if (toward_below) step_across = -step_across;
  vec2 edge_uv = v_uv + (horizontal ? vec2(0.0, 0.5 * step_across) : vec2(0.5 * step_across, 0.0));
  vec2 along = horizontal ? vec2(u_rcp.x, 0.0) : vec2(0.0, u_rcp.y);
  vec2 uv1 = edge_uv, uv2 = edge_uv;
  float end1 = 0.0, end2 = 0.0;
  bool done1 = false, done2 = false;
  int steps = hq ? 12 : 8;
  for (int i = 0; i < steps && !(done1 && done2); ++i) {
    float len = i == 0 ? 1.0 : (i < 5 ? 1.5 : (i < 8 ? 2.0 : 4.0));
    if (!done1) { uv1 -= along * len; end1 = luma_of(uv1) - local_avg; done1 = abs(end1) >= threshold; }
    if (!done2) { uv2 += along * len; end2 = luma_of(uv2) - local_avg; done2 = abs(end2) >= threshold; }
  }
  float dist1 = horizontal ? v_uv.x - uv1.x : v_uv.y - uv1.y;
  float dist2 = horizontal ? uv2.x - v_uv.x : uv2.y - v_uv.y;
  bool first_nearer = dist1 < dist2;
  float nearer = min(dist1, dist2);
  float total = dist1 + dist2;
  bool centre_below_avg = m - local_avg < 0.0;
  bool crosses = ((first_nearer ? end1 : end2) < 0.0) != centre_below_avg;
  float edge_offset = crosses ? 0.5 - nearer / total : 0.0;
  float avg = (2.0 * (n + s + e + w) + ne + nw + se + sw) / 12.0;
  float sub = clamp(abs(avg - m) / range, 0.0, 1.0);
  sub = (3.0 - 2.0 * sub) * sub * sub;
  float sub_offset = sub * sub * 0.75;
  float offset = max(edge_offset, sub_offset) * step_across;
  vec2 final_uv = v_uv + (horizontal ? vec2(0.0, offset) : vec2(offset, 0.0));
  o = vec4(texture(u_tex, final_uv).rgb, 1.0);
}
)";

constexpr const char* kBloomBright = R"(uniform float u_thr;
void main() {
  vec2 d = vec2(0.25) / u_size;
  float m = 0.25 * (texture(u_mask, v_uv + vec2(-d.x, -d.y)).r + texture(u_mask, v_uv + vec2(d.x, -d.y)).r +
                    texture(u_mask, v_uv + vec2(-d.x, d.y)).r + texture(u_mask, v_uv + vec2(d.x, d.y)).r);
  vec3 c = texture(u_tex, v_uv).rgb * m;
  float l = max(c.r, max(c.g, c.b));
  const float k = 0.15;
  float knee = clamp(l - u_thr + k, 0.0, 2.0 * k);
  knee = knee * knee / (4.0 * k + 0.00001);
  o = vec4(c * max(knee, l - u_thr) / max(l, 0.0001), 1.0);
}
)";

// Gets a nine-tap blur from five fetches: the fractional offsets fall between two texels, so the
// input needs linear filtering. The weights sum to 1, which keeps brightness. u_dir sets axis and
// spread: 3 0 reaches 3 * 3.2307692, about 9.7 steps of u_rcp, each way.
constexpr const char* kBlur = R"(uniform vec2 u_dir;
void main() {
  vec2 step = u_dir * u_rcp;
  vec3 c = texture(u_tex, v_uv).rgb * 0.2270270;
  c += (texture(u_tex, v_uv + step * 1.3846154).rgb + texture(u_tex, v_uv - step * 1.3846154).rgb) * 0.3162162;
  c += (texture(u_tex, v_uv + step * 3.2307692).rgb + texture(u_tex, v_uv - step * 3.2307692).rgb) * 0.0702703;
  o = vec4(c, 1.0);
}
)";

// Subtracting u_org turns window pixels into mask texels, fetched unfiltered so the cut stays
// hard. The clamp is needed because the bloom input may be a float texture holding values above 1.
constexpr const char* kBloomComposite = R"(uniform float u_strength;
void main() {
  ivec2 texel = ivec2(gl_FragCoord.xy) - u_org;
  if (texelFetch(u_mask, texel, 0).r < 0.5) discard;
  o = vec4(clamp(texture(u_bloom, v_uv).rgb * u_strength, 0.0, 1.0), 0.0);
}
)";

struct NamedBody {
  const char* name;
  const char* body;
};
constexpr NamedBody kBodies[] = {
    {"fxaa", kFxaa}, {"bloom_bright", kBloomBright}, {"blur", kBlur}, {"bloom_composite", kBloomComposite}};

}  // namespace

// Expects the name without its "builtin:" prefix. The result is a string literal, so callers must
// copy it before storing it in a pass, whose shader is freed.
const char* gl_builtin_postfx_shader(const char* name) {
  for (const NamedBody& entry : kBodies)
    if (std::strcmp(entry.name, name) == 0) return entry.body;
  return nullptr;
}
