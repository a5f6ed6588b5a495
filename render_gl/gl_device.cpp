// Start-up and shutdown of the OpenGL device.
#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <initializer_list>

#include "gpu/gpu.h"
#include "platform/platform.h"
#include "platform/print.h"
#include "render_gl/gl_batches.h"
#include "render_gl/gl_coherency_ops.h"
#include "render_gl/gl_coherency_state.h"
#include "render_gl/gl_controls_state.h"
#include "render_gl/gl_hires_windows.h"
#include "render_gl/gl_pgxp_depth.h"
#include "render_gl/gl_programs.h"
#include "render_gl/gl_state.h"
#include "render_gl/gl_surface_objects.h"
#include "render_gl/gl_wide.h"
#include "render_gl/hooks/framegen.h"
#include "render_gl/present_probe_record.h"
#include "render_gl/present_state.h"
#include "render_gl/present_thread_gl.h"
#include "render_gl/render_gl.h"

// Brings the OpenGL renderer up and takes it down. Start-up creates the context, loads the
// functions, builds the programs, picks an internal scale from the GPU limits and the memory
// budget, and then allocates the surfaces, stepping the scale down until they fit. Any failure
// returns 0 with the context destroyed, and pipeline_ready is set only once everything essential
// exists. The device settings and results sit in gl_device and the GL names in gl_objects, which
// the other drawing code shares. Shutdown stops the threads first, saves video memory while the
// context still lives, and then resets the shared state for a later start.
GlDeviceState gl_device;
GlObjects gl_objects;

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
// Kept from before start-up, which reads it.
int32_t dynamic_resolution_requested = 0;

// Handed to gl_load_functions after the context is made current, because on some platforms the
// addresses belong to the current context.
void* lookup(const char* name) { return reinterpret_cast<void*>(SDL_GL_GetProcAddress(name)); }

// A zero result means the build failed; gl_startup tests each id for that. Only the textured
// programs ask for dual-source output.
GLuint build(GlProgramTexts texts, int dual_source = 0) {
  return gl_build_program(texts.vertex, texts.fragment, dual_source);
}

// Tries to create the main surface and the scratch surface at scale s. It either leaves the whole
// set usable or deletes it and zeroes the names, so the caller can simply try again with a smaller
// s.
bool allocate_surface(int32_t s) {
  GlObjects& o = gl_objects;
  // An error left over from earlier calls would otherwise be read below as a failed allocation.
  gl_drain_errors();
  o.surface_colour = gl_make_texture(GL_RGBA8, 1024 * s, 512 * s, GL_RGBA, GL_UNSIGNED_BYTE);
  // The scratch copy grows with the surface only up to 2048 each way: 2x gives 2048x1024, 3x gives
  // 2048x1536, and from 4x on it stays 2048x2048.
  o.scratch_width = s < 3 ? 1024 * s : 2048;
  o.scratch_height = s < 3 ? 512 * s : std::min(512 * s, 2048);
  o.scratch_texture = gl_make_texture(GL_RGBA8, o.scratch_width, o.scratch_height, GL_RGBA, GL_UNSIGNED_BYTE);
  o.surface_depth_stencil = gl_make_depth_stencil(1024 * s, 512 * s);
  // Running out of memory shows up as a GL error, so it is checked before framebuffers are built
  // on the textures.
  bool ok = gl.GetError() == GL_NO_ERROR;
  if (ok) {
    o.surface_fbo = gl_framebuffer_on(o.surface_colour, o.surface_depth_stencil);
    o.scratch_fbo = gl_framebuffer_on(o.scratch_texture, 0);
    ok = gl_framebuffer_complete(o.surface_fbo) && gl_framebuffer_complete(o.scratch_fbo) &&
         gl.GetError() == GL_NO_ERROR;
  }
  if (ok) return true;
  // GL ignores a zero name in these calls, so this also works when the framebuffers were never
  // made. Freeing the partial set gives its memory back before the next, smaller attempt.
  gl.DeleteFramebuffers(1, &o.surface_fbo);
  gl.DeleteFramebuffers(1, &o.scratch_fbo);
  gl.DeleteTextures(1, &o.surface_colour);
  gl.DeleteTextures(1, &o.scratch_texture);
  gl.DeleteRenderbuffers(1, &o.surface_depth_stencil);
  o.surface_fbo = o.scratch_fbo = o.surface_colour = o.scratch_texture = o.surface_depth_stencil = 0;
  return false;
}

// Caches the uniform locations of the linked programs and sets the values that never change
// afterwards here. It needs the program ids, so it runs after all builds, and a name the linker
// didn't keep yields -1, which set_uniform skips.
void lookup_program_uniforms() {
  GlObjects& o = gl_objects;
  const auto at = [](GLuint p, const char* n) { return gl.GetUniformLocation(p, n); };
  for (GlTexturedProgram& t : o.textured) {
    t.vram = at(t.id, "u_vram");
    t.palette = at(t.id, "u_palette");
    t.hd_texture = at(t.id, "u_hd_texture");
    t.semipass = at(t.id, "u_semipass");
    t.semimode = at(t.id, "u_semimode");
    t.maskset = at(t.id, "u_maskset");
    t.aniso = at(t.id, "u_aniso");
    t.bcls = at(t.id, "u_bcls");
    t.dither = at(t.id, "u_dither");
    t.accurate = at(t.id, "u_accurate");
    t.shift = at(t.id, "u_shift");
    t.xoff = at(t.id, "u_xoff");
    t.xhalf = at(t.id, "u_xhalf");
    t.xscale = at(t.id, "u_xscale");
    t.xcenter = at(t.id, "u_xcenter");
    t.zbias = at(t.id, "u_zbias");
    t.surface = at(t.id, "u_surface");
    t.surface_scale = at(t.id, "u_surface_scale");
    gl.UseProgram(t.id);
    // Each sampler gets a fixed texture unit: 0 video memory, 1 palette, 2 replacement texture, 3
    // surface. Drawing code must bind its textures to these same units.
    gl.Uniform1i(t.vram, 0);
    gl.Uniform1i(t.palette, 1);
    gl.Uniform1i(t.hd_texture, 2);
    gl.Uniform1i(t.surface, 3);
  }
  GlFlatProgram& f = o.flat;
  f.shift = at(f.id, "u_shift");
  f.xoff = at(f.id, "u_xoff");
  f.xhalf = at(f.id, "u_xhalf");
  f.xscale = at(f.id, "u_xscale");
  f.xcenter = at(f.id, "u_xcenter");
  f.zbias = at(f.id, "u_zbias");
  f.bcls = at(f.id, "u_bcls");
  f.badd = at(f.id, "u_badd");
  f.dither = at(f.id, "u_dither");
  f.accurate = at(f.id, "u_accurate");
  for (GlCopyProgram* c : {&o.copy, &o.copy_wide}) {
    c->src = at(c->id, "u_src");
    c->stp_pass = at(c->id, "u_stp_pass");
    c->maskset = at(c->id, "u_maskset");
    c->src_div = at(c->id, "u_src_div");
    c->src_off = at(c->id, "u_src_off");
    c->shift = at(c->id, "u_shift");
    c->xoff = at(c->id, "u_xoff");
    c->xhalf = at(c->id, "u_xhalf");
  }
  o.encode_hr = at(o.encode_program, "u_hr");
  o.encode_scale = at(o.encode_program, "u_scale");
  o.mask_src = at(o.mask_program, "u_src");
  o.mask_off = at(o.mask_program, "u_off");
  gl.UseProgram(0);
  // This has to come after the lookups, since it uses the locations just stored. It also delivers
  // options that were set before the context existed.
  gl_push_control_uniforms();
}

// Describes one float attribute of the buffer now bound to GL_ARRAY_BUFFER and records it in the
// bound vertex array, so both must be bound first. With a buffer bound, the pointer argument is a
// byte offset into it.
void attribute(GLuint index, int count, size_t offset, GLsizei stride) {
  gl.EnableVertexAttribArray(index);
  gl.VertexAttribPointer(index, count, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offset));
}

void create_vertex_arrays() {
  GlObjects& o = gl_objects;
  gl.GenVertexArrays(1, &o.flat_vao);
  gl.GenBuffers(1, &o.flat_vbo);
  gl.BindVertexArray(o.flat_vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, o.flat_vbo);
  // Two floats fill bytes 0 to 7, so the four floats of the second attribute start at 8. Both
  // offsets have to follow any change to FlatVertex.
  attribute(0, 2, 0, sizeof(FlatVertex));
  attribute(1, 4, 8, sizeof(FlatVertex));
  gl.GenVertexArrays(1, &o.textured_vao);
  gl.GenBuffers(1, &o.textured_vbo);
  gl.BindVertexArray(o.textured_vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, o.textured_vbo);
  // The entry's position is the attribute index, and the offsets are packed floats: entry 2 has
  // four floats at 16, so entry 3 starts at 32. The last one ends at byte 108. A change to
  // TexturedVertex or to the shader inputs must be mirrored here.
  static constexpr struct {
    int count;
    size_t offset;
  } kLayout[14] = {{2, 0},  {2, 8},  {4, 16}, {2, 32}, {2, 40}, {1, 48},  {1, 52},
                   {4, 56}, {1, 72}, {1, 76}, {1, 80}, {4, 84}, {1, 100}, {1, 104}};
  for (GLuint i = 0; i < 14; ++i) attribute(i, kLayout[i].count, kLayout[i].offset, sizeof(TexturedVertex));
  gl.GenVertexArrays(1, &o.copy_vao);
  gl.GenBuffers(1, &o.copy_vbo);
  gl.BindVertexArray(o.copy_vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, o.copy_vbo);
  attribute(0, 2, 0, 8);
  gl.GenVertexArrays(1, &o.empty_vao);
  gl.BindVertexArray(0);
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);
}

// Shared exit for failures after the context exists. Clearing the context pointer matters because
// the option setters and gl_shutdown test it before making GL calls; the 0 returned is passed
// straight on by gl_startup.
int fail_pipeline() {
  platform_print_stdout("varnlode: GL pipeline init failed \u2014 falling back to software renderer\n");
  SDL_GL_DestroyContext(gl_device.context);
  gl_device.context = nullptr;
  gl_device.pipeline_ready = false;
  return 0;
}

// Stays silent when the request is met in full. With windows the surface scale is lowered on
// purpose, so that case is tested first and isn't reported as a clamp.
void print_scale_lines(const GlScaleDecision& d, int32_t requested) {
  const unsigned long long budget_mib = gl_device.vram_budget / kMiB;
  if (d.hires_windows) {
    platform_print_stdout(
        "varnlode: GL internal scale %dx: the full-VRAM surface stops at %dx here (GPU max texture %d, "
        "budget "
        "%llu MiB); keeping VRAM at 1x and the displayed area at %dx (high-resolution window)\n",
        requested, d.full_surface_scale, gl_device.max_dimension, budget_mib, d.display_scale);
  } else if (d.surface_scale != requested) {
    platform_print_stdout(
        "varnlode: GL internal scale %dx clamped to %dx (%s%s%s; GPU max texture %d, budget %llu MiB)\n", requested,
        d.surface_scale, (d.clamp_reasons & kClampTextureLimit) ? "texture limit " : "",
        (d.clamp_reasons & kClampMemoryBudget) ? "memory budget " : "",
        (d.clamp_reasons & kClampCeiling) ? "ceiling " : "", gl_device.max_dimension, budget_mib);
  }
}

// Dynamic resolution moves between levels inside the allocated full surface,
// so it needs one at 2x or more, drawn by this renderer alone.
void start_dynamic_resolution(GlDeviceState& dev) {
  // Zero means no dynamic resolution, and it stays so on each early exit and when the rescale
  // programs fail.
  dev.dynres_ceiling = 0;
  if (!dynres_requested() || !dev.context || dev.hires_windows || gl_coh.dual_raster || dev.surface_scale < 2) return;
  if (framegen_hooks.dynres_build_rescale_programs()) {
    // A surface allocated at 4x allows the levels 1x to 4x; nothing is allocated above that.
    dev.dynres_ceiling = dev.surface_scale;
    platform_print_stdout(
        "varnlode: GL dynamic resolution: levels 1x..%dx (surfaces allocated at the level, ceiling %dx)\n",
        dev.dynres_ceiling, dev.dynres_ceiling);
  } else {
    platform_print_stdout("varnlode: GL dynamic resolution unavailable (step resources failed); the scale stays %dx\n",
                          dev.surface_scale);
  }
}

}  // namespace

// Returns 1 when the pipeline is ready and 0 when the caller has to use the software renderer. The
// steps depend on each other: functions need a current context, the scale needs the GPU limits,
// and the shifts need the scale that was really allocated.
int gl_startup(SDL_Window* window) {
  GlDeviceState& dev = gl_device;
  GlObjects& o = gl_objects;
  dev.window = window;
  // A buffer already supplied through gl_init is kept.
  if (!gl_draw.vram_buffer) gl_draw.vram_buffer = gpu_vram();
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  dev.context = SDL_GL_CreateContext(window);
  if (!dev.context) {
    platform_print_stdout("varnlode: GL context creation failed (%s)\n", SDL_GetError());
    return 0;
  }
  if (!SDL_GL_MakeCurrent(window, dev.context)) {
    platform_print_stdout("varnlode: MakeCurrent failed (%s)\n", SDL_GetError());
    SDL_GL_DestroyContext(dev.context);
    dev.context = nullptr;
    return 0;
  }
  // A negative interval asks for adaptive sync, which a driver may refuse. Plain sync, 1, is then
  // used and stored, so that later readers see the interval in force.
  if (!SDL_GL_SetSwapInterval(dev.swap_interval) && dev.swap_interval < 0) {
    SDL_GL_SetSwapInterval(1);
    dev.swap_interval = 1;
  }
  const int missing = gl_load_functions(lookup);
  // The entry point may resolve where the context lacks the barrier.
  if (!SDL_GL_ExtensionSupported("GL_ARB_texture_barrier")) gl.TextureBarrier = nullptr;
  gl.Disable(GL_DEPTH_TEST);
  gl.Disable(GL_CULL_FACE);
  gl.Disable(GL_DITHER);
  const GLubyte* version = gl.GetString ? gl.GetString(GL_VERSION) : nullptr;
  platform_print_stdout("varnlode: OpenGL context created (%s)\n",
                        version ? reinterpret_cast<const char*>(version) : "?");
  gl_install_bind_framebuffer_hook();
  if (missing) return fail_pipeline();
  o.present_texture = gl_make_texture(0, 0, 0, 0, 0);
  bool present_built = true;
  for (int v = 0; v < kPresentVariants; ++v) {
    o.present_programs[v] = build(gl_present_program_texts(v));
    present_built = present_built && o.present_programs[v];
  }
  o.blend_program = build(gl_blend_program_texts());
  if (!present_built || !o.blend_program) return fail_pipeline();
  gl.GenVertexArrays(1, &o.present_vao);
  for (GLuint& t : o.blend_history) t = gl_make_texture(0, 0, 0, 0, 0);

  // The viewport query writes two values, width and height, which fill the last two slots. The
  // smallest positive value wins, so 16384, 16384, 32768, 32768 gives 16384; a slot left at zero
  // is ignored.
  GLint limits[4] = {0, 0, 0, 0};
  gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &limits[0]);
  gl.GetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &limits[1]);
  gl.GetIntegerv(GL_MAX_VIEWPORT_DIMS, &limits[2]);
  gl_drain_errors();
  dev.max_dimension = 0;
  for (GLint v : limits)
    if (v > 0 && (dev.max_dimension == 0 || v < dev.max_dimension)) dev.max_dimension = v;
  dev.max_dimension = gl_apply_max_dim(dev.max_dimension, platform_env_text("PSX_GL_MAX_DIM"));
  dev.vram_budget = gl_parse_vram_budget(platform_env_text("PSX_GL_VRAM_BUDGET_MB"));
  const int32_t requested = dev.requested_scale;
  // The request is kept apart from the decision. With high-resolution windows the surface scale
  // and the display scale differ, so code has to choose the one that fits the target it draws to.
  const GlScaleDecision d = gl_decide_scale(requested, dev.max_dimension, dev.vram_budget,
                                            gl_parse_hires_mode(platform_env_text("PSX_GL_HIRES_WINDOW")));
  dev.clamp_reasons = d.clamp_reasons;
  dev.surface_scale = d.surface_scale;
  dev.display_scale = d.display_scale;
  dev.hires_windows = d.hires_windows;
  print_scale_lines(d, requested);

  dev.surface_retries = 0;
  o.flat.id = build(gl_flat_program_texts());
  bool textured_built = true;
  for (int v = 0; v < kTexturedVariants; ++v) {
    o.textured[v].id = build(gl_textured_program_texts(v), 1);
    textured_built = textured_built && o.textured[v].id;
  }
  o.copy.id = build(gl_copy_program_texts());
  o.copy_wide.id = build(gl_copy_wide_program_texts());
  o.encode_program = build(gl_encode_program_texts());
  o.mask_program = build(gl_mask_program_texts());
  if (!o.flat.id || !textured_built || !o.copy.id || !o.copy_wide.id ||
      !o.encode_program || !o.mask_program)
    return fail_pipeline();
  // Room for one full 1024x512 picture at four bytes a pixel, 2097152 bytes. An existing buffer is
  // reused, and gl_shutdown frees it.
  if (!dev.staging_buffer) dev.staging_buffer = static_cast<uint8_t*>(std::malloc(1024 * 512 * 4));
  if (!dev.staging_buffer) return fail_pipeline();

  // Both textures stay at 1x whatever the scale: one holds RGBA colour, the other the raw 16-bit
  // words as integers.
  o.vram_rgba = gl_make_texture(GL_RGBA8, 1024, 512, GL_RGBA, GL_UNSIGNED_BYTE);
  o.vram_mirror = gl_make_texture(GL_R16UI, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
  const uint32_t zero_rgba = 0;
  const uint16_t zero_word = 0;
  gl.BindTexture(GL_TEXTURE_2D, o.vram_rgba);
  gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &zero_rgba);
  // Rows of 16-bit texels are only sure to be two-byte aligned. The GL default of 4 is restored
  // after the upload because other uploads rely on it.
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 2);
  gl.BindTexture(GL_TEXTURE_2D, o.vram_mirror);
  gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT, &zero_word);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl.BindTexture(GL_TEXTURE_2D, 0);
  gl.Finish();

  // Steps down one scale at a time: if 4x fails and 3x works, the surface and display scales end
  // at 3 and surface_retries at 1. A failure at 1x gives up.
  for (int32_t s = dev.surface_scale;; --s) {
    if (allocate_surface(s)) {
      dev.allocated_scale = s;
      break;
    }
    if (s < 2) return fail_pipeline();
    platform_print_stdout("varnlode: GL hr surface %dx%d (%dx) failed to allocate; retrying at %dx\n", 1024 * s,
                          512 * s, s, s - 1);
    dev.surface_scale = s - 1;
    dev.display_scale = s - 1;
    ++dev.surface_retries;
  }
  o.mirror_fbo = gl_framebuffer_on(o.vram_mirror, 0);
  if (!gl_framebuffer_complete(o.mirror_fbo)) return fail_pipeline();
  if (dev.hires_windows) {
    // The window starts as a 64x64 placeholder. Unlike the surfaces above, an incomplete
    // framebuffer here doesn't stop start-up; the name is just set to zero.
    o.window_texture = gl_make_texture(GL_RGBA8, o.window_width = 64, o.window_height = 64, GL_RGBA, GL_UNSIGNED_BYTE);
    o.window_fbo = gl_framebuffer_on(o.window_texture, 0);
    if (!gl_framebuffer_complete(o.window_fbo)) o.window_fbo = 0;
  }
  // Half a scaled pixel less 1/64, in video memory units: 0.484375 at 1x and 0.109375 at 4x. It is
  // worked out after the allocation loop, because a retry may have lowered the scale.
  dev.vram_shift = 0.5f / float(dev.surface_scale) - 1.0f / 64.0f;
  dev.display_shift = 0.5f / float(dev.display_scale) - 1.0f / 64.0f;
  lookup_program_uniforms();
  create_vertex_arrays();

  // New texture storage has undefined contents. The scissor test and the stencil mask both limit a
  // clear, so they are opened up first; the surface then starts at colour 0, stencil 0 and the
  // farthest depth.
  gl.BindFramebuffer(GL_FRAMEBUFFER, o.surface_fbo);
  gl.Disable(GL_SCISSOR_TEST);
  gl.ClearColor(0, 0, 0, 0);
  gl.StencilMask(0xFF);
  gl.ClearStencil(0);
  gl.ClearDepth(1.0);
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);

  // Batches and tracking from before this point don't belong to the new surface, so they are
  // dropped before the pipeline is declared ready.
  gl_flat_batch.count = 0;
  gl_textured_batch.count = 0;
  gl_forget_held_batches();
  gl_coherency_reset();
  gl_pgxp = GlPgxpDepthState{};
  dev.pipeline_ready = true;
  start_dynamic_resolution(dev);
  platform_print_stdout(
      "varnlode: GL GPU pipeline ready (internal scale %dx%s, mask-bit stencil, texture window, GPU "
      "copy/upload)\n",
      dev.display_scale, dev.hires_windows ? " windowed" : "");
  platform_print_stdout("varnlode: GL textured batching = %s\n", gl_textured_batching_name());
  return 1;
}

void gl_shutdown() {
  GlDeviceState& dev = gl_device;
  // The worker gives the context back first.
  gl_rt_stop();
  // Everything in this block needs the context, so it is destroyed last. The download comes before
  // the surfaces go, because pixels drawn only by the GPU would be lost with them.
  if (dev.context) {
    gl_present_thread_shutdown();
    // The render worker's queries and captures die with the context.
    gl_rt_timing_release();
    gl_rt_warp_capture_release();
    gl_download_vram();
    gl_present_release();
    gl_delete_hires_windows();
    gl_delete_wide_surfaces();
    SDL_GL_DestroyContext(dev.context);
    dev.context = nullptr;
  }
  // This part also runs when there was no context; freeing a null buffer does nothing.
  std::free(dev.staging_buffer);
  dev.staging_buffer = nullptr;
  dev.pipeline_ready = false;
  // The names died with the context, and a stale one could be taken for a live object after the
  // next start.
  gl_objects = GlObjects{};
  // A later start-up begins without a wide plane configured.
  gl_wide = GlWideState{};
  gl_flat_batch.count = 0;
  gl_textured_batch.count = 0;
  gl_forget_held_batches();
  gl_present_probe_forget();
}

// The present thread reads the interval to apply it on its own context.
void set_swap_interval(int interval) {
  gl_sync_render_thread("set_swap_interval");
  // Stored before the context check, so an interval chosen before start-up is the one gl_startup
  // applies. The atomic access pairs with the relaxed reads; it orders no other data.
  std::atomic_ref<int32_t>(gl_device.swap_interval).store(interval, std::memory_order_relaxed);
  ++gl_device.swap_interval_generation;
  if (!gl_device.context) return;
  // Same fallback as at start-up: only a refused negative interval is replaced by 1.
  if (!SDL_GL_SetSwapInterval(interval) && interval < 0) {
    SDL_GL_SetSwapInterval(1);
    std::atomic_ref<int32_t>(gl_device.swap_interval).store(1, std::memory_order_relaxed);
  }
}

// Returns -2 when there is no context or the query fails, as -1 is a real interval meaning
// adaptive sync.
int get_swap_interval() {
  gl_sync_render_thread("get_swap_interval");
  if (!gl_device.context) return -2;
  // The present thread's own context swaps the window: the main one's
  // interval says nothing about it.
  if (gl_present_thread_on()) return std::atomic_ref<int32_t>(gl_device.swap_interval).load(std::memory_order_relaxed);
  int interval = 0;
  return SDL_GL_GetSwapInterval(&interval) ? interval : -2;
}

int32_t gl_display_scale() { return gl_device.display_scale; }
int32_t gl_surface_scale() { return gl_device.surface_scale; }
int32_t gl_high_resolution_windows() { return gl_device.hires_windows ? 1 : 0; }
const char* gl_textured_batching_name() { return "LLE"; }

void set_dynamic_resolution(int32_t on) {
  gl_sync_render_thread("set_dynamic_resolution");
  dynamic_resolution_requested = on != 0 ? 1 : 0;
}
int32_t dynres_requested() { return dynamic_resolution_requested; }
