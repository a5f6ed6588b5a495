// The queue of batches waiting to be replayed into the high-resolution
// windows, and the replay.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "render_gl/gl_hires_windows.h"
#include "render_gl/gl_state.h"
#include "render_gl/gl_surface.h"

namespace {

enum QueuedKind : uint8_t { kQueuedTextured = 1, kQueuedFlat = 2 };

// The vertices live in vertex_store from first_float on, kept as an index because the store may
// move when later batches make it grow. The area is inclusive on all four sides.
struct QueuedBatch {
  uint8_t kind;
  GlFlatRecordState flat;
  GlTexturedKey textured;
  bool any_filter, check_mask;
  int32_t area_x0, area_y0, area_x1, area_y1;
  size_t first_float;
  int32_t vertex_count;
  GlWideTarget wide;  // framebuffer 0: the windows only
};

std::vector<QueuedBatch> queue;
std::vector<float> vertex_store;

// The draw area is inclusive while window columns are half-open: an area ending at column 64 meets
// a window starting at 64, but one starting at 128 misses a window ending at 128. Lines need no
// such test, as a window spans all 512.
bool area_meets_a_window() {
  if (!gl_device.hires_windows) return false;
  const GlDrawState& d = gl_draw;
  if (d.draw_bottom < d.draw_top) return false;
  for (int i = 0; i < gl_windows.count; ++i) {
    const GlHiresWindow& w = gl_windows.list[i];
    if (d.draw_right >= w.x0 && d.draw_left < w.x1) return true;
  }
  return false;
}

// A zeroed record holding a copy of the vertices, or null when memory runs out.
QueuedBatch* gl_queue_batch(uint8_t kind, const float* vertices, int32_t count, size_t stride_floats) {
  try {
    // Both reserves come before anything is added, so running out of memory leaves the queue and
    // the vertex store as they were, without a half-made record.
    if (queue.capacity() == queue.size()) queue.reserve(std::max<size_t>(256, queue.capacity() * 2));
    const size_t floats = size_t(count) * stride_floats;
    // Doubling from the present capacity keeps reallocations rare: with 65536 floats reserved,
    // 60000 held and 10000 arriving, the store grows to 131072.
    size_t wanted = std::max<size_t>(vertex_store.capacity(), 65536);
    while (wanted < vertex_store.size() + floats) wanted *= 2;
    vertex_store.reserve(wanted);
    QueuedBatch& r = queue.emplace_back();
    r = QueuedBatch{};
    r.kind = kind;
    r.first_float = vertex_store.size();
    r.vertex_count = count;
    vertex_store.insert(vertex_store.end(), vertices, vertices + floats);
    const GlDrawState& d = gl_draw;
    r.area_x0 = d.draw_left;
    r.area_y0 = d.draw_top;
    r.area_x1 = d.draw_right;
    r.area_y1 = d.draw_bottom;
    // The pointer holds only until the queue grows or is emptied, so the caller fills the record
    // at once.
    return &r;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void draw_record(const QueuedBatch& r, const GlPlacement& at) {
  const float* v = vertex_store.data() + r.first_float;
  if (r.kind == kQueuedFlat) {
    gl_draw_flat_record(reinterpret_cast<const FlatVertex*>(v), r.vertex_count, r.flat, at);
    return;
  }
  gl_draw_textured_record(reinterpret_cast<const TexturedVertex*>(v), r.vertex_count, r.textured,
                          r.any_filter, r.check_mask, at, true);
}

// The store is a plain float array, so a vertex must be a whole number of floats for the stride
// division to be exact.
static_assert(sizeof(FlatVertex) % sizeof(float) == 0 && sizeof(TexturedVertex) % sizeof(float) == 0);

// Queues with the caller filling the kind's fields; on a full queue the
// waiting batches are replayed and the batch tried once more.
template <typename Fill>
bool queue_for_targets(uint8_t kind, const float* vertices, int32_t count, size_t stride, const GlWideTarget* wide,
                       Fill fill) {
  // Nothing to draw, or no window to reach and no wide surface, counts as handled: true comes back
  // and nothing is stored.
  if (count <= 0 || (!wide && !area_meets_a_window())) return true;
  QueuedBatch* r = gl_queue_batch(kind, vertices, count, stride);
  if (!r) {
    gl_flush_hires_windows();
    r = gl_queue_batch(kind, vertices, count, stride);
  }
  // Even the emptied queue could not take the batch. Only a caller with a wide surface hears of
  // it; a windows-only batch is dropped and reported as handled.
  if (!r) return !wide;
  fill(*r);
  if (wide) r->wide = *wide;
  return true;
}

// Both are cleared together, since first_float in the records points into the store. Clearing
// keeps the capacity for the next batches.
void empty_queue() {
  queue.clear();
  vertex_store.clear();
}

// The batches queued for wide surfaces, in queue order, one bind per run of
// records with the same surface; then the queue is empty.
void gl_replay_wide_queue() {
  if (!gl_active()) return empty_queue();
  // Records with framebuffer 0 are skipped, so the first wide record always differs from 0 and
  // gets its bind.
  GLuint bound = 0;
  for (const QueuedBatch& r : queue) {
    const GlWideTarget& t = r.wide;
    if (!t.framebuffer) continue;
    if (t.framebuffer != bound) {
      gl.BindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
      gl.Viewport(0, 0, t.width, t.height);
      gl.Enable(GL_SCISSOR_TEST);
      bound = t.framebuffer;
    }
    // The scissor is set for each record, because records sharing a surface can still carry
    // different rectangles.
    gl.Scissor(t.scissor_x, t.scissor_y, t.scissor_w, t.scissor_h);
    draw_record(r, t.at);
  }
  if (bound) gl_leave_surface();
  empty_queue();
}

}  // namespace

bool gl_queue_flat_for_windows(const FlatVertex* vertices, int32_t count, const GlFlatRecordState& state,
                               const GlWideTarget* wide) {
  return queue_for_targets(kQueuedFlat, reinterpret_cast<const float*>(vertices), count,
                           sizeof(FlatVertex) / sizeof(float), wide, [&state](QueuedBatch& r) {
                             r.flat = state;
                             r.check_mask = state.check_mask;
                           });
}

bool gl_queue_textured_for_windows(const TexturedVertex* vertices, int32_t count, const GlTexturedKey& key,
                                   bool any_filter, bool check_mask, const GlWideTarget* wide) {
  return queue_for_targets(kQueuedTextured, reinterpret_cast<const float*>(vertices), count,
                           sizeof(TexturedVertex) / sizeof(float), wide, [&](QueuedBatch& r) {
                             r.textured = key;
                             r.any_filter = any_filter;
                             r.check_mask = check_mask;
                           });
}

int32_t gl_hires_queue_length() { return int32_t(queue.size()); }

// Windows are the outer loop, so each is bound at most once while its records keep queue order. A
// record with a wide surface is drawn into the windows too, and then again by
// gl_replay_wide_queue, which also empties the queue, even when the windows are off.
void gl_flush_hires_windows() {
  if (queue.empty()) return;
  const int32_t s = std::max(gl_device.display_scale, 1);
  if (gl_device.hires_windows && gl_active()) {
    for (int i = 0; i < gl_windows.count; ++i) {
      const GlHiresWindow& w = gl_windows.list[i];
      const GlPlacement at{gl_device.display_shift, float(-w.x0), float(w.x1 - w.x0) * 0.5f};
      bool bound = false;
      for (const QueuedBatch& r : queue) {
        // The inclusive right edge becomes exclusive here: an area of columns 100 to 199 against a
        // window [128,256) gives [128,200), a scissor 72 columns wide at window column 0. Lines
        // stay inclusive, hence the + 1 in the height.
        const int32_t x0 = std::max(r.area_x0, w.x0), x1 = std::min(r.area_x1 + 1, w.x1);
        const int32_t y0 = std::max(r.area_y0, 0), y1 = std::min(r.area_y1, 511);
        if (x1 <= x0 || y1 < y0) continue;
        if (!bound) {
          gl.BindFramebuffer(GL_FRAMEBUFFER, w.framebuffer);
          gl.Viewport(0, 0, (w.x1 - w.x0) * s, 512 * s);
          gl.Enable(GL_SCISSOR_TEST);
          bound = true;
        }
        gl_scissor_native(x0 - w.x0, y0, x1 - x0, y1 - y0 + 1, s);
        draw_record(r, at);
      }
    }
    gl_leave_surface();
  }
  gl_replay_wide_queue();
}

void gl_drop_hires_queue() { empty_queue(); }
