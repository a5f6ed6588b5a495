// Backdrop X adjustment and its ring of records.
#include "gpu/widescreen/ws_backdrop.h"

#include <algorithm>
#include <cstdlib>

#include "gpu/widescreen/ws_bounded_text.h"
#include "gpu/widescreen/ws_sites.h"
#include "gpu/widescreen/ws_state.h"

namespace {

// Moves the X of a backdrop store outward in native-wide mode and keeps the latest 512 adjustments
// for a JSON report. gpu_ws_backdrop_adjust computes the new X and, unless its caller asked to log
// for itself, hands the old and new values to gpu_ws_backdrop_log, which fills the ring that
// gpu_ws_backdrop_ring_json prints oldest first. The used flag and the display-list range are only
// stored here for others to read.
constexpr int32_t kBackdropOff = 0;
constexpr int32_t kBackdropAuto = -2;
// A power of two, so the slot order holds when the 32-bit sequence wraps.
constexpr uint32_t kRingSize = 512;

struct BackdropRecord {
  uint32_t f, pc, o, fin, base, dl, k, wc, ext, cam, cnt;
};

int32_t backdrop_mode = kBackdropOff;
bool suppress_log = false;
int32_t backdrop_used = 0;
uint32_t list_base = 0, list_end = 0;
BackdropRecord ring[kRingSize];
uint32_t sequence = 0;

}  // namespace

void gpu_ws_set_backdrop_auto(int flag) { backdrop_mode = flag ? kBackdropAuto : kBackdropOff; }

bool gpu_ws_backdrop_active() { return gpu_ws_auto_backdrop_enabled() && gpu_ws_nw_active(); }

uint32_t gpu_ws_backdrop_adjust(uint32_t value, int right_side, int32_t width) {
  if (!gpu_ws_auto_backdrop_enabled() || ws_settings.mode != kWsNativeWide || ws_decide_frame_is_2d()) return value;
  uint32_t result;
  if (backdrop_mode == kBackdropAuto) {
    const int64_t m = int32_t(gpu_ws_margin()), w = gpu_display_base_width();
    // Widened before abs, as the most negative 32-bit width has no 32-bit absolute value.
    const uint64_t span = uint64_t(std::abs(int64_t(width)));
    // The margin scaled by the store's share of the picture, rounded up: margin 53, width 64 and
    // picture 320 give (3392 + 319) / 320 = 11. A zero width moves nothing.
    const uint64_t shift = width == 0 || m < 1 || w < 1 ? 0 : std::min<uint64_t>((uint64_t(m) * span + uint64_t(w) - 1) / uint64_t(w), 0x3FFF);
    const int64_t moved = right_side ? int64_t(value) + int64_t(shift) : int64_t(value) - int64_t(shift);
    // A left edge stops at 0 instead of wrapping to a huge unsigned X: 5 moved left by 11 gives 0.
    result = uint32_t(std::clamp<int64_t>(moved, 0, 0x7FFF));
  } else if (backdrop_mode < 0) {
    result = right_side ? 0x7FFF : 0;
  } else {
    result = right_side ? value + uint32_t(backdrop_mode) : value - uint32_t(backdrop_mode);
  }
  const bool logged_by_caller = suppress_log;
  // The request covers one adjustment; a call that returns early above leaves it pending.
  suppress_log = false;
  if (!logged_by_caller) gpu_ws_backdrop_log(0, right_side ? 2 : 1, width, value, result, 0, 0, 0, 0, 0);
  return result;
}

void gpu_ws_backdrop_suppress_log() { suppress_log = true; }
void gpu_ws_note_backdrop_used() { backdrop_used = 1; }
int gpu_ws_backdrop_used() { return backdrop_used; }

void gpu_ws_set_backdrop_list_range(uint32_t base, uint32_t end) {
  list_base = base;
  list_end = end;
}

void gpu_ws_backdrop_list_range(uint32_t* base, uint32_t* end) {
  *base = list_base;
  *end = list_end;
}

void gpu_ws_backdrop_log(uint32_t pc, int kind, int32_t width, uint32_t before, uint32_t after, uint32_t ext,
                         uint32_t cam, uint32_t cnt, uint32_t base, uint32_t dl) {
  ring[sequence % kRingSize] = {ws_frame(), pc, before, after, base, dl, uint32_t(kind),
                                uint32_t(std::abs(int64_t(width))), ext, cam, cnt};
  ++sequence;
}

int gpu_ws_backdrop_ring_json(char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  BoundedText t{buffer, size};
  const uint32_t n = std::min(sequence, kRingSize);
  t.add("\"seq\":%u,\"n\":%d,\"ents\":[", sequence, int(n));
  // A record takes fewer than 200 characters, so a whole one and the closing bracket still fit.
  // When this stops the loop early, "n" exceeds the entries printed.
  for (uint32_t s = sequence - n; s != sequence && t.length < size - 200; ++s) {
    const BackdropRecord& r = ring[s % kRingSize];
    t.add("%s{\"f\":%u,\"pc\":\"%08x\",\"k\":%d,\"wc\":%d,\"o\":%d,\"fin\":%d,\"ext\":%d,\"cam\":%d,\"cnt\":%d,"
          "\"base\":\"%08x\",\"dl\":\"%08x\"}",
          s == sequence - n ? "" : ",", r.f, r.pc, int(r.k), int(r.wc), int(int16_t(r.o)), int(int16_t(r.fin)),
          int(r.ext), int(r.cam), int(r.cnt), r.base, r.dl);
  }
  t.add("]");
  return t.length;
}
