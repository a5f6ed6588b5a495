// Presents through the ring: the emulation thread packs the present call with
// the overlay images of that moment, the worker replays it with them.
#include <bit>
#include <cstring>

#include "render_gl/present_layout.h"
#include "render_gl/present_state.h"
#include "render_gl/render_gl.h"
#include "render_gl/threaded.h"
#include "render_gl/threaded_state.h"

namespace {

constexpr OverlaySlot kSlots[4] = {OverlaySlot::Text, OverlaySlot::Side, OverlaySlot::Toast, OverlaySlot::Menu};

// The images of the record being replayed; worker only.
struct Replay {
  bool active;
  uint32_t flags;
  OverlayImage images[4];
} replay;

}  // namespace

// Only the worker looks at the replay: a present recorded meanwhile on the
// emulation thread takes its images from their sources, not from a record
// the worker is drawing.
bool gl_overlay_image(OverlaySlot slot, OverlayImage* image) {
  if (!gl_on_render_thread() || !replay.active) return gl_overlay_source_image(slot, image);
  const int k = int(slot) - 1;
  if ((replay.flags & (1u << k)) == 0) return false;
  *image = replay.images[k];
  return true;
}

int gl_record_present(uint16_t op, int arg_count, const int32_t* args) {
  PresentRecord head{};
  OverlayImage images[4]{};
  uint64_t bytes = sizeof head;
  for (int k = 0; k < 4; ++k) {
    if (!gl_overlay_image(kSlots[k], &images[k]) || images[k].w <= 0 || images[k].h <= 0) continue;
    head.flags |= 1u << k;
    head.width[k] = images[k].w;
    head.height[k] = images[k].h;
    bytes += 4 * uint64_t(images[k].w) * uint64_t(images[k].h);
  }
  head.menu_overlay = (head.flags & 8) != 0 ? 1 : 0;
  head.toast_slide = std::bit_cast<int32_t>(images[2].slide);
  head.arg_count = uint32_t(arg_count < 0 ? 0 : arg_count > 8 ? 8 : arg_count);
  std::memcpy(head.args, args, head.arg_count * 4);
  void* at = bytes <= UINT32_MAX ? gl_ring_reserve(op, 0, uint32_t(bytes)) : nullptr;
  if (at == nullptr) return 0;
  auto* out = static_cast<uint8_t*>(at);
  std::memcpy(out, &head, sizeof head);
  out += sizeof head;
  for (int k = 0; k < 4; ++k) {
    if ((head.flags & (1u << k)) == 0) continue;
    const size_t image_bytes = 4 * size_t(images[k].w) * size_t(images[k].h);
    std::memcpy(out, images[k].pixels, image_bytes);
    out += image_bytes;
  }
  gl_ring_commit();
  // The GPU emulation's stretch counters belong to this thread.
  gl_take_stretch_counters();
  rt_control.presents.fetch_add(1, std::memory_order_relaxed);
  return 1;
}

void gl_rt_present_dispatch(int op, const void* record) {
  PresentRecord head;
  std::memcpy(&head, record, sizeof head);
  const auto* pixels = static_cast<const uint8_t*>(record) + sizeof head;
  replay.active = true;
  replay.flags = head.flags;
  for (int k = 0; k < 4; ++k) {
    replay.images[k] = {};
    if ((head.flags & (1u << k)) == 0) continue;
    replay.images[k] = {reinterpret_cast<const uint32_t*>(pixels), head.width[k], head.height[k],
                        k == 2 ? std::bit_cast<float>(head.toast_slide) : 0.0f};
    pixels += 4 * size_t(head.width[k]) * size_t(head.height[k]);
  }
  const int32_t* a = head.args;
  // The present ends in its swap, which hands the frame to the present
  // thread when that runs.
  if (op == kOpPresentDisplay) {
    gl_present_display(a[0], a[1], a[2], a[3], a[4], a[5]);
  } else {
    gl_present_wide_display(a[0], a[1], a[2], a[3]);
  }
  replay.active = false;
}

uint64_t gl_rt_presents_recorded() { return rt_control.presents.load(std::memory_order_relaxed); }
uint64_t gl_rt_presents_stale() { return rt_worker.presents_stale.load(std::memory_order_relaxed); }
