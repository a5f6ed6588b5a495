// The OpenGL side of the present thread: the slot framebuffers that stand in
// for the window while it runs, the swap that hands a finished frame over,
// and the three callbacks the thread runs on its shared context.
#pragma once

#include <cstdint>

struct SDL_Window;

// A step of threaded rendering's start, on the emulation thread with the main
// context current: creates the shared context and starts the thread when it
// was requested (gl_configure_present_thread); 1 when it runs. Every refusal
// prints one line and leaves swaps on the render worker.
int gl_present_thread_bring_up();
// Presents what is queued, joins the thread, deletes the slots and the shared
// context and makes the main context current again.
void gl_present_thread_shutdown();
int gl_present_thread_on();
// The window to bind the main context with: while the present thread owns
// the window's surface, a hidden one of the main context's own (EGL lets a
// surface be current on one thread only).
SDL_Window* gl_main_context_window();

// Ends a presented frame: the window swap, or with the present thread the
// hand-over of the current slot; 1 when the frame went out.
int gl_swap_window();
// Framebuffer of the current slot at the window's size in pixels, made on
// demand; 0 while the present thread is off.
uint32_t gl_present_slot_framebuffer();
// Times the slots' framebuffers were made since the present thread started.
uint32_t gl_present_slot_recreations();
// Smoothed seconds of a window swap on the render worker (0.1 new + 0.9 old).
double gl_present_overhead_s();

// The present thread's callbacks (PresentThreadConfig).
int gl_present_thread_bind_context(void* user, int bind);
uint64_t gl_present_thread_present(void* user, int slot, uint64_t render_fence);
void gl_present_thread_delete_fence(void* user, uint64_t fence);

// Replaces glBindFramebuffer in the entry-point table: framebuffer 0 means the
// current slot while the present thread runs.
void gl_install_bind_framebuffer_hook();
// The unhooked bind, for the present thread and the slot objects.
void gl_bind_framebuffer_unhooked(uint32_t target, uint32_t framebuffer);
