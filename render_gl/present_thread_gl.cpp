// The present thread's OpenGL side. The render worker draws each frame into
// the current slot's framebuffer (binding 0 is redirected there), fences it
// and hands it over; the present thread blits the slot into the window on
// its own shared context and swaps. Fences order the two contexts.
#include "render_gl/present_thread_gl.h"

#include <SDL3/SDL.h>

#include <atomic>

#include "platform/print.h"
#include "render_gl/gl_state.h"
#include "render_gl/gl_surface_objects.h"
#include "render_gl/present_state.h"
#include "render_gl/render_gl.h"
#include "render_gl/sdl_thread_data.h"

namespace {

// Width and height are the drawable size at creation. The texture is visible to both contexts; the
// framebuffer name is valid only in the main one.
struct SlotFramebuffer {
  GLuint framebuffer, texture, depth_stencil;
  int32_t width, height;
  uint32_t recreations;
};

// Owned by the present thread's context: framebuffer objects are not shared.
struct ReadFramebuffer {
  GLuint framebuffer, texture;
};

// Marks that no interval has been set on the present context yet, so its first present sets one.
constexpr int32_t kIntervalUnknown = INT32_MIN;

struct PresentGl {
  SDL_GLContext shared = nullptr;
  GLenum slot_format = GL_RGBA8;
  // Written by the render worker on the slot it owns; read by the present
  // thread only for a slot handed over under the ring's lock.
  SlotFramebuffer slots[kPresentSlotsMax] = {};
  ReadFramebuffer reads[kPresentSlotsMax] = {};
  int32_t applied_interval = kIntervalUnknown;
  // Set once the ring has started and cleared after the slots are deleted. The hook and the swap
  // test the ring's current slot instead.
  std::atomic<int32_t> on{0};
  // The main context's surface while the present thread owns the window's.
  SDL_Window* main_surface = nullptr;
  // Worker only.
  double overhead_s = 0;
  bool overhead_seen = false;
};

PresentGl present_gl;
// Null until the hook is installed. The format probe, slot creation and the present callback call
// it without a check, so the hook must be installed before bring-up.
decltype(gl.BindFramebuffer) real_bind_framebuffer = nullptr;

GLsync as_sync(uint64_t fence) { return reinterpret_cast<GLsync>(static_cast<uintptr_t>(fence)); }
uint64_t as_fence(GLsync sync) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(sync)); }

// WaitSync holds back the GPU's later commands in this context, not the calling thread. Deleting
// straight afterwards is allowed: GL keeps the sync object until waits on it are over.
void gpu_wait_and_delete(uint64_t fence) {
  if (fence == 0) return;
  gl.WaitSync(as_sync(fence), 0, GL_TIMEOUT_IGNORED);
  gl.DeleteSync(as_sync(fence));
}

void APIENTRY bind_framebuffer_hook(GLenum target, GLuint framebuffer) {
  // The test looks at the ring, not at the calling thread, so it would redirect the present thread
  // too. That thread therefore binds through real_bind_framebuffer.
  if (framebuffer == 0 && gl_present_thread_current_slot() >= 0) framebuffer = gl_present_slot_framebuffer();
  real_bind_framebuffer(target, framebuffer);
}

// Zeroed names make gl_present_slot_framebuffer build the slot anew. The recreations count is left
// alone so that it adds up over resizes.
void delete_slot_objects(SlotFramebuffer& s) {
  if (s.framebuffer) gl.DeleteFramebuffers(1, &s.framebuffer);
  if (s.depth_stencil) gl.DeleteRenderbuffers(1, &s.depth_stencil);
  if (s.texture) gl.DeleteTextures(1, &s.texture);
  s.framebuffer = s.depth_stencil = s.texture = 0;
  s.width = s.height = 0;
}

bool is_slot_framebuffer(GLint framebuffer) {
  // Slots not made yet hold 0 and would otherwise match the window's framebuffer.
  if (framebuffer == 0) return false;
  for (const SlotFramebuffer& s : present_gl.slots)
    if (s.framebuffer == static_cast<GLuint>(framebuffer)) return true;
  return false;
}

// Slots keep alpha only when the window has it, so the picture reads back
// the same from either.
GLenum probe_slot_format() {
  using Query = void(APIENTRY*)(GLenum, GLenum, GLenum, GLint*);
  auto query = reinterpret_cast<Query>(SDL_GL_GetProcAddress("glGetFramebufferAttachmentParameteriv"));
  real_bind_framebuffer(GL_FRAMEBUFFER, 0);
  // Old errors are cleared so that the GetError below speaks only for this query.
  gl_drain_errors();
  // Starting from 8 makes a missing query function choose RGBA8, as an error does. Only a clean
  // answer of 0 bits gives RGB8.
  GLint alpha = 8;
  if (query != nullptr) query(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &alpha);
  const bool errored = gl.GetError() != GL_NO_ERROR;
  return errored || alpha > 0 ? GL_RGBA8 : GL_RGB8;
}

void note_overhead(uint64_t ns) {
  const double s = double(ns) * 1e-9;
  // The first sample is taken whole, so the average does not climb from zero. After that, an
  // average of 10 ms and a new 20 ms give 0.1 * 20 + 0.9 * 10 = 11 ms.
  present_gl.overhead_s = present_gl.overhead_seen ? 0.1 * s + 0.9 * present_gl.overhead_s : s;
  present_gl.overhead_seen = true;
}

// The main context goes back to the window.
void release_shared_context() {
  PresentGl& p = present_gl;
  SDL_GL_DestroyContext(p.shared);
  p.shared = nullptr;
  // The main context moves back to the window before the hidden window it may be current on is
  // destroyed.
  SDL_GL_MakeCurrent(gl_device.window, gl_device.context);
  if (p.main_surface != nullptr) SDL_DestroyWindow(p.main_surface);
  p.main_surface = nullptr;
}

}  // namespace

void gl_install_bind_framebuffer_hook() {
  // A second install would save the hook as the real function, and each bind would then call
  // itself without end.
  if (gl.BindFramebuffer == nullptr || gl.BindFramebuffer == bind_framebuffer_hook) return;
  real_bind_framebuffer = gl.BindFramebuffer;
  gl.BindFramebuffer = bind_framebuffer_hook;
}

void gl_bind_framebuffer_unhooked(uint32_t target, uint32_t framebuffer) {
  (real_bind_framebuffer ? real_bind_framebuffer : gl.BindFramebuffer)(target, framebuffer);
}

int gl_present_thread_on() { return present_gl.on.load(std::memory_order_relaxed); }

SDL_Window* gl_main_context_window() {
  return gl_present_thread_on() && present_gl.main_surface != nullptr ? present_gl.main_surface : gl_device.window;
}

double gl_present_overhead_s() { return present_gl.overhead_s; }

uint32_t gl_present_slot_framebuffer() {
  const int slot = gl_present_thread_current_slot();
  if (slot < 0) return 0;
  SlotFramebuffer& s = present_gl.slots[slot];
  int w = 0, h = 0;
  gl_drawable_size(&w, &h);
  // A window without area still gets a 1x1 slot, since an attachment of zero size cannot make a
  // complete framebuffer.
  w = w < 1 ? 1 : w;
  h = h < 1 ? 1 : h;
  // A resize is noticed slot by slot, as each becomes current, so with 3 slots in use one resize
  // leads to three recreations.
  if (s.framebuffer != 0 && s.width == w && s.height == h) return s.framebuffer;

  // This can run inside a framebuffer bind through the hook, where the caller does not expect its
  // texture or renderbuffer binding to change.
  GLint texture_binding = 0, renderbuffer_binding = 0;
  gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &texture_binding);
  gl.GetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer_binding);
  delete_slot_objects(s);
  gl.GenTextures(1, &s.texture);
  gl.BindTexture(GL_TEXTURE_2D, s.texture);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GLint(present_gl.slot_format), w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.GenRenderbuffers(1, &s.depth_stencil);
  gl.BindRenderbuffer(GL_RENDERBUFFER, s.depth_stencil);
  gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
  gl.GenFramebuffers(1, &s.framebuffer);
  real_bind_framebuffer(GL_FRAMEBUFFER, s.framebuffer);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.texture, 0);
  gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, s.depth_stencil);
  if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    platform_print_stdout("varnlode: present thread: slot FBO incomplete\n");
  gl.BindTexture(GL_TEXTURE_2D, GLuint(texture_binding));
  gl.BindRenderbuffer(GL_RENDERBUFFER, GLuint(renderbuffer_binding));
  s.width = w;
  s.height = h;
  s.recreations += 1;
  return s.framebuffer;
}

uint32_t gl_present_slot_recreations() {
  uint32_t total = 0;
  for (const SlotFramebuffer& s : present_gl.slots) total += s.recreations;
  return total;
}

int gl_swap_window() {
  const uint64_t began = gl_now_ns();
  int swapped = 1;
  if (gl_present_thread_current_slot() >= 0) {
    // A frame that never bound framebuffer 0 has not made its slot yet, and the present thread
    // needs a texture to read.
    gl_present_slot_framebuffer();
    const uint64_t render_fence = as_fence(gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
    // The fence must be sent to the GPU before another context waits on it, or that wait might
    // never end.
    gl.Flush();
    uint64_t presented_fence = 0;
    if (gl_present_thread_submit(render_fence, &presented_fence, nullptr) < 0) {
      // The thread ended under us: nobody will wait for the fence.
      gl.DeleteSync(as_sync(render_fence));
      swapped = 0;
    }
    // Drawing into the newly taken slot is held on the GPU until the present thread's blit from it
    // is done. The value is 0, and nothing waits, for a slot not shown before or after a failed
    // submit.
    gpu_wait_and_delete(presented_fence);
    GLint draw = 0, read = 0;
    gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    gl.GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    // A slot framebuffer still bound here may be the one just handed over. Binding 0 goes through
    // the hook to the new current slot, or to the window if the thread has ended.
    if (is_slot_framebuffer(draw) || is_slot_framebuffer(read)) gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  } else {
    swapped = SDL_GL_SwapWindow(gl_device.window) ? 1 : 0;
  }
  // The average belongs to the worker, so swaps from other threads are left out. With the present
  // thread on, the time includes waiting for a free slot.
  if (gl_on_render_thread()) note_overhead(gl_now_ns() - began);
  return swapped;
}

int gl_present_thread_bind_context(void*, int bind) {
  PresentGl& p = present_gl;
  if (bind) {
    gl_release_sdl_data_at_thread_exit();
    // Returning 0 ends the new thread at once and makes gl_present_thread_start fail.
    if (!SDL_GL_MakeCurrent(gl_device.window, p.shared)) return 0;
    p.applied_interval = kIntervalUnknown;
    return 1;
  }
  // These framebuffers exist only in this context, so they must go while it is still current.
  for (ReadFramebuffer& r : p.reads) {
    if (r.framebuffer) gl.DeleteFramebuffers(1, &r.framebuffer);
    r = ReadFramebuffer{};
  }
  gl.Finish();
  SDL_GL_MakeCurrent(gl_device.window, nullptr);
  return 1;
}

uint64_t gl_present_thread_present(void*, int slot, uint64_t render_fence) {
  PresentGl& p = present_gl;
  // Read at each present, so a changed setting takes effect with the next frame shown.
  const int32_t wanted = std::atomic_ref<int32_t>(gl_device.swap_interval).load(std::memory_order_relaxed);
  if (wanted != p.applied_interval) {
    // A negative interval asks for adaptive sync, which a driver may refuse; plain sync at 1 is
    // used then. The wanted value is recorded even so, or the refused call would be repeated each
    // frame.
    if (!SDL_GL_SetSwapInterval(wanted) && wanted < 0) SDL_GL_SetSwapInterval(1);
    p.applied_interval = wanted;
  }
  // Must come before the blit, so that the GPU has finished the worker's drawing when the slot is
  // read.
  gpu_wait_and_delete(render_fence);

  const SlotFramebuffer& s = p.slots[slot];
  ReadFramebuffer& r = p.reads[slot];
  if (r.framebuffer == 0) gl.GenFramebuffers(1, &r.framebuffer);
  real_bind_framebuffer(GL_READ_FRAMEBUFFER, r.framebuffer);
  if (r.texture != s.texture) {
    gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.texture, 0);
    r.texture = s.texture;
  }
  // The hook would turn this 0 into the worker's current slot instead of the window.
  real_bind_framebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // The scissor box would cut both the clear and the blit.
  gl.Disable(GL_SCISSOR_TEST);
  int w = 0, h = 0;
  gl_drawable_size(&w, &h);
  if (s.width != w || s.height != h) {
    // The window was resized since the slot was drawn: stretch it.
    gl.Viewport(0, 0, w, h);
    gl.ClearColor(0, 0, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.BlitFramebuffer(0, 0, s.width, s.height, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  } else {
    gl.BlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  // Placed between blit and swap, the fence signals once the slot has been read, without waiting
  // for the swap itself. The swap flushes it to the GPU, where the worker's context can then wait
  // on it.
  const uint64_t presented = as_fence(gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
  SDL_GL_SwapWindow(gl_device.window);
  return presented;
}

// Called on the present thread at exit and possibly on the submitting thread; either works because
// sync objects are shared between the two contexts.
void gl_present_thread_delete_fence(void*, uint64_t fence) {
  if (fence != 0) gl.DeleteSync(as_sync(fence));
}

int gl_present_thread_bring_up() {
  PresentGl& p = present_gl;
  if (!gl_present_thread_request().enabled || gl_present_thread_on() || !gl_device.window || !gl_device.context)
    return 0;
  if (!gl.FenceSync || !gl.WaitSync || !gl.DeleteSync) {
    platform_print_stdout("varnlode: present thread: no sync objects; swaps stay on the render thread\n");
    return 0;
  }
  // Needs the main context current on the real window, so it comes before any context is moved.
  p.slot_format = probe_slot_format();
  // Switched on for this one creation only, so that contexts made later do not share by accident.
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
  p.shared = SDL_GL_CreateContext(gl_device.window);
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
  if (p.shared == nullptr) {
    platform_print_stdout("varnlode: present thread: shared context failed (%s); swaps stay on the render thread\n",
                          SDL_GetError());
    SDL_GL_MakeCurrent(gl_device.window, gl_device.context);
    return 0;
  }
  // Creating the shared context made it current on this thread. It must be released here before
  // the present thread can bind it.
  SDL_GL_MakeCurrent(gl_device.window, nullptr);
  // EGL lets a surface be current on one thread only: the main context moves
  // to a hidden surface of its own (it draws into the slots only) and leaves
  // the window to the present thread.
  p.main_surface = SDL_CreateWindow("varnlode render", 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (p.main_surface != nullptr && !SDL_GL_MakeCurrent(p.main_surface, gl_device.context)) {
    SDL_DestroyWindow(p.main_surface);
    p.main_surface = nullptr;
  }
  // Without a hidden surface the main context stays on the real window, and gl_main_context_window
  // returns that one.
  if (p.main_surface == nullptr) SDL_GL_MakeCurrent(gl_device.window, gl_device.context);
  for (SlotFramebuffer& s : p.slots) s = SlotFramebuffer{};

  PresentThreadConfig config;
  config.slots = gl_present_thread_request().slots;
  config.bind_context = gl_present_thread_bind_context;
  config.present = gl_present_thread_present;
  config.delete_fence = gl_present_thread_delete_fence;
  // Returns only after the present thread has tried to bind its context, so a bind failure is also
  // handled here and the main context goes back to the window.
  if (gl_present_thread_start(&config) != 1) {
    platform_print_stdout("varnlode: present thread: start failed; swaps stay on the render thread\n");
    release_shared_context();
    return 0;
  }
  p.on.store(1, std::memory_order_relaxed);
  platform_print_stdout("varnlode: present thread on (%d slots)\n", config.slots);
  return 1;
}

void gl_present_thread_shutdown() {
  PresentGl& p = present_gl;
  if (!gl_present_thread_on()) return;
  gl.Flush();
  // Comes before the deletions: queued slots are still read until the thread ends, and its exit
  // releases the shared context so that it can be destroyed.
  gl_present_thread_stop();
  for (SlotFramebuffer& s : p.slots) {
    delete_slot_objects(s);
    s.recreations = 0;
  }
  p.on.store(0, std::memory_order_relaxed);
  release_shared_context();
  // The ring is inactive now, so the hook lets 0 through and this binds the window itself.
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}
