// Threaded rendering: the emulation thread records renderer calls into the
// command ring and the render worker replays them through the direct
// backend on its own copy of video memory. Any code on the emulation thread
// that needs the GL context takes it at the named barrier and keeps it until
// the next guest frame boundary that finds the mode eligible again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render_gl/render_ring.h"

struct DisplayGeometry;
struct RendererBackend;

// The ring threaded rendering runs on.
constexpr uint64_t kRenderRingSize = 0x2000000;
constexpr int kRenderFramesMax = 8;

// 1 when threaded rendering runs (also when it already ran), 0 when the mode
// is not eligible or a resource is missing; max_frames is clamped to 1..8.
int gl_rt_start(int max_frames);
// The same on a ring of ring_size bytes (a power of two of at least 1 MiB).
int gl_rt_start_sized(int max_frames, uint64_t ring_size);
// Ends threaded rendering; the context ends on the caller.
void gl_rt_stop();
int gl_rt_active();
// Once per guest frame while threaded rendering is requested.
void gl_rt_frame_boundary();
// The threaded backend table.
const RendererBackend* gl_rt_ops();

// 1: the caller writes a ring record; 0: it runs the direct operation now.
int gl_rt_should_record();
// The barrier as every GL entry point on the emulation thread uses it: takes
// the context under the caller's static name and makes the emulation
// thread's video memory the renderer's view again.
void gl_sync_render_thread(const char* name);
void gl_count_wide_triangle_recovery(int recovery);
// Whether the emulation thread's copies hold a wide surface for the key.
bool gl_rt_wide_surface_recorded(int32_t key);

// The renderer's widescreen triangle recoveries, counted directly or by op 29.
uint64_t gl_wide_triangle_recovery_count();

// The ring callbacks: one record on the worker, and the context moving
// between threads (1 makes it current on the caller, 0 releases it).
void gl_rt_execute(void* user, const RenderCommandHeader* header, const void* payload);
void gl_rt_bind_context(void* user, int bind);

// Widescreen answers for the direct operations: on the render worker the
// values the records carried, elsewhere the GPU emulation's own.
int gl_rt_ws_backdrop_class();
int gl_rt_ws_sprite_tagged();
int gl_rt_ws_flat_backdrop();
int gl_rt_ws_ui_tags_active();
bool gl_rt_ws_local_view_on();
bool gl_rt_ws_frame_is_2d();
int32_t gl_rt_ws_textured_edge_scale();

// While the worker runs a dynamic-resolution step (op 36): the display
// geometry the step was recorded with, and true; false everywhere else, where
// the GPU emulation's own geometry holds.
bool gl_rt_dyn_step_display(DisplayGeometry* out);

// ---- Presents through the ring ----

// The payload of present ops 31 and 32: an 80-byte head, then the overlay
// images whose flag bits are set, in slot order.
struct PresentRecord {
  uint32_t menu_overlay;
  uint32_t flags;  // bit k: the image of overlay slot k + 1 follows
  int32_t width[4];
  int32_t height[4];
  int32_t toast_slide;  // the toast's slide as a float's bits
  int32_t args[8];
  uint32_t arg_count;
};
static_assert(sizeof(PresentRecord) == 80);

constexpr uint16_t kOpPresentDisplay = 31;
constexpr uint16_t kOpPresentWideDisplay = 32;
// Written at each guest frame boundary while frame-cost timing or frame
// generation is on: closes the frame's cost measurement.
constexpr uint16_t kOpFrameMark = 37;

// Records a present with the overlay images of this moment; 1 when written,
// 0 when the ring refused it (the caller then presents directly).
int gl_record_present(uint16_t op, int arg_count, const int32_t* args);
// On the worker: runs the recorded present with the record's images.
void gl_rt_present_dispatch(int op, const void* record);
// Presents recorded, and presents the worker dropped while two frames behind.
uint64_t gl_rt_presents_recorded();
uint64_t gl_rt_presents_stale();

// ---- Read-back through the ring ----

// Reads a VRAM rectangle of the renderer's surface into out; when threaded,
// the worker reads it in ring order and the call returns once it has.
int32_t gl_fbo_peek_request(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* out);

// ---- Statistics ----

// The debug command's members; the characters written, as snprintf counts.
int gl_rt_stats_json(char* buf, size_t len);
int gl_present_thread_json(char* buf, size_t len);
