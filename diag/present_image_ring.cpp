/*
 * Keeps small RGB565 copies of frames in a circle of slots and expands them to RGB888 on request.
 * Both push paths check their input, then call open_slot, which refuses while frozen, makes the
 * store on first use and stamps the slot. They then write the rows packed at that slot's column
 * count, and picture reads them back with the same packing. The free functions at the end forward
 * to one shared instance.
 */
#include "diag/present_image_ring.h"

#include <algorithm>

#include "platform/platform.h"

namespace {

// 86,400 pixels: room for the widest picture, so a slot can be reused at any column count without
// a new allocation.
constexpr size_t kSlotPixels = size_t(kPresentRingRows) * kPresentRingMaxColumns;

// Keeps the top 5, 6 and 5 bits. Nothing is masked, so each input must be at most 255: 255, 128, 0
// gives 0xFC00.
uint16_t rgb565(uint32_t red, uint32_t green, uint32_t blue) {
  return uint16_t((red >> 3) << 11 | (green >> 2) << 5 | (blue >> 3));
}

// The source range [from, to) of output cell i of n over a length of size.
void box(int32_t size, int32_t i, int32_t n, int32_t* from, int32_t* to) {
  // The product is 64-bit so that large sizes do not overflow. With size 480 and n 120, cell 1
  // covers 4 to 8.
  const int64_t lo = int64_t(size) * i / n;
  // At least one source cell is taken even when enlarging: with size 60 and n 120, cells 0 and 1
  // both read source 0.
  const int64_t hi = std::max(lo + 1, int64_t(size) * (i + 1) / n);
  *from = int32_t(std::min<int64_t>(lo, size));
  *to = int32_t(std::min<int64_t>(hi, size));
}

PresentImageRing& ring() {
  // The instance takes the switch's answer once, at the first call; later changes do not reach it.
  static VarnlodeV4::EnvSwitch enabled{"PSX_PRESENT_IMAGE_RING", EnvSwitchStyle::default_on};
  static PresentImageRing instance(enabled.enabled());
  return instance;
}

}  // namespace

int32_t diag_present_ring_columns(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return 0;
  // Half the height is added to round to the nearest column: 320 x 216 works out at 177.8 and
  // gives 178. The clamp keeps a very narrow picture at one column.
  const int64_t columns = (int64_t(width) * kPresentRingRows + height / 2) / height;
  return int32_t(std::clamp<int64_t>(columns, 1, kPresentRingMaxColumns));
}

int32_t PresentImageRing::alloc() {
  if (store_) return 1;
  if (!enabled_) return 0;
  store_.reset(static_cast<uint16_t*>(std::calloc(kSlotPixels * kPresentRingSlots, sizeof(uint16_t))));
  if (!store_) {
    enabled_ = false;  // a failed allocation is not retried every frame
    return 0;
  }
  // Each slot gets a fixed piece of the store, so the pointers stay valid as the ring goes round.
  for (uint32_t i = 0; i < kPresentRingSlots; ++i) slots_[i].pixels = store_.get() + kSlotPixels * i;
  return 1;
}

// Hands out the next slot, the oldest one once the ring has wrapped. It is marked valid at once
// while its pixels are still those of the former picture, so the caller must check columns
// beforehand and fill every row afterwards.
PresentImageSlot* PresentImageRing::open_slot(int32_t frame_id, int32_t columns) {
  // The frozen test comes first, so a frozen ring does not allocate either.
  if (frozen_ || !alloc()) return nullptr;
  PresentImageSlot& slot = slots_[next_];
  next_ = (next_ + 1) % kPresentRingSlots;
  slot.frame_id = frame_id;
  slot.sequence = ++pushes_;
  slot.columns = uint16_t(columns);
  slot.valid = 1;
  return &slot;
}

void PresentImageRing::push_rows(int32_t frame_id, const uint8_t* pixels, int32_t columns, int32_t stride_bytes,
                                 bool bottom_up) {
  if (pixels == nullptr || columns < 1 || columns > int32_t(kPresentRingMaxColumns)) return;
  PresentImageSlot* slot = open_slot(frame_id, columns);
  if (slot == nullptr) return;
  for (uint32_t r = 0; r < kPresentRingRows; ++r) {
    // Slots are stored top row first; a bottom-up source gives its row 119 to output row 0.
    const uint32_t source_row = bottom_up ? kPresentRingRows - 1 - r : r;
    const uint8_t* in = pixels + ptrdiff_t(source_row) * stride_bytes;
    // Rows are columns apart, not 720, which is the layout picture expects.
    uint16_t* out = slot->pixels + size_t(r) * columns;
    for (int32_t c = 0; c < columns; ++c, in += 4) out[c] = rgb565(in[0], in[1], in[2]);
  }
}

void PresentImageRing::push_scaled(int32_t frame_id, const uint8_t* pixels, int32_t width, int32_t height,
                                   int32_t stride_pixels) {
  if (pixels == nullptr || width <= 0 || height <= 0) return;
  const int32_t columns = diag_present_ring_columns(width, height);
  PresentImageSlot* slot = open_slot(frame_id, columns);
  if (slot == nullptr) return;
  for (int32_t r = 0; r < int32_t(kPresentRingRows); ++r) {
    uint16_t* out = slot->pixels + size_t(r) * columns;
    int32_t y0, y1;
    box(height, r, kPresentRingRows, &y0, &y1);
    if (y0 >= y1) {
      std::fill(out, out + columns, uint16_t(0));
      continue;
    }
    for (int32_t c = 0; c < columns; ++c) {
      int32_t x0, x1;
      box(width, c, columns, &x0, &x1);
      uint64_t sum[3] = {0, 0, 0};
      for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* in = pixels + (ptrdiff_t(y) * stride_pixels + x0) * 4;
        for (int32_t x = x0; x < x1; ++x, in += 4)
          for (int k = 0; k < 3; ++k) sum[k] += in[k];
      }
      // At least one: for a positive size, box gives a range that is not empty.
      const uint64_t count = uint64_t(y1 - y0) * uint64_t(x1 - x0);
      // The source bytes run blue, green, red, so the sums are passed in reverse.
      out[c] = rgb565(uint32_t(sum[2] / count), uint32_t(sum[1] / count), uint32_t(sum[0] / count));
    }
  }
}

int32_t PresentImageRing::frame_range(int32_t* min, int32_t* max, int32_t* count) const {
  int32_t lo = 0, hi = 0, n = 0;
  for (const PresentImageSlot& slot : slots_) {
    if (!slot.valid) continue;
    // The first valid slot sets both ends; otherwise the starting 0 would pass for a frame id.
    lo = n == 0 ? slot.frame_id : std::min(lo, slot.frame_id);
    hi = n == 0 ? slot.frame_id : std::max(hi, slot.frame_id);
    ++n;
  }
  if (min != nullptr) *min = lo;
  if (max != nullptr) *max = hi;
  if (count != nullptr) *count = n;
  return n;
}

int32_t PresentImageRing::seq_range(int32_t* min, int32_t* max) const {
  int32_t lo = 0, hi = 0;
  bool any = false;
  for (const PresentImageSlot& slot : slots_) {
    if (!slot.valid) continue;
    lo = any ? std::min(lo, slot.sequence) : slot.sequence;
    hi = any ? std::max(hi, slot.sequence) : slot.sequence;
    any = true;
  }
  if (min != nullptr) *min = lo;
  if (max != nullptr) *max = hi;
  // The return value is the newest sequence, or 0 when no slot is valid.
  return hi;
}

int32_t PresentImageRing::picture(const PresentImageSlot& slot, uint8_t** pixels, int32_t* width,
                                  int32_t* height) const {
  const size_t count = size_t(kPresentRingRows) * slot.columns;
  uint8_t* out = static_cast<uint8_t*>(std::malloc(count * 3));
  if (out == nullptr) return 0;
  for (size_t i = 0; i < count; ++i) {
    const uint16_t p = slot.pixels[i];
    // The lost low bits stay zero: 0xFC00 becomes 248, 128, 0, and white comes back as 248, 252,
    // 248.
    out[i * 3 + 0] = uint8_t((p >> 8) & 0xF8);
    out[i * 3 + 1] = uint8_t((p >> 3) & 0xFC);
    out[i * 3 + 2] = uint8_t((p << 3) & 0xF8);
  }
  // With null pixels the call still succeeds and reports the size, and the buffer is freed here.
  if (pixels != nullptr) *pixels = out;
  else std::free(out);
  if (width != nullptr) *width = slot.columns;
  if (height != nullptr) *height = int32_t(kPresentRingRows);
  return 1;
}

// If several slots hold the same frame id, the lowest slot index answers, which need not be the
// newest push; get_by_seq can tell them apart. On failure the outputs are left untouched.
int32_t PresentImageRing::get(int32_t frame_id, uint8_t** pixels, int32_t* width, int32_t* height) const {
  if (!store_) return 0;
  for (const PresentImageSlot& slot : slots_)
    if (slot.valid && slot.frame_id == frame_id) return picture(slot, pixels, width, height);
  return 0;
}

int32_t PresentImageRing::get_by_seq(int32_t sequence, uint8_t** pixels, int32_t* width, int32_t* height,
                                     int32_t* frame_id) const {
  if (!store_) return 0;
  for (const PresentImageSlot& slot : slots_) {
    if (!slot.valid || slot.sequence != sequence) continue;
    if (!picture(slot, pixels, width, height)) return 0;
    if (frame_id != nullptr) *frame_id = slot.frame_id;
    return 1;
  }
  return 0;
}

// Makes the store ahead of the first push; 0 when the ring is disabled or the allocation failed.
int32_t diag_present_ring_alloc() { return ring().alloc(); }

void diag_present_ring_push_rows(int32_t frame_id, const uint8_t* pixels, int32_t columns, int32_t stride_bytes,
                                 int32_t bottom_up) {
  ring().push_rows(frame_id, pixels, columns, stride_bytes, bottom_up != 0);
}

void diag_present_ring_push_scaled(int32_t frame_id, const uint8_t* pixels, int32_t width, int32_t height,
                                   int32_t stride_pixels) {
  ring().push_scaled(frame_id, pixels, width, height, stride_pixels);
}

void diag_present_ring_freeze(int32_t flag) { ring().freeze(flag); }
int32_t diag_present_ring_frozen() { return ring().frozen(); }
int32_t diag_present_ring_frame_range(int32_t* min, int32_t* max, int32_t* count) {
  return ring().frame_range(min, max, count);
}
int32_t diag_present_ring_seq_range(int32_t* min, int32_t* max) { return ring().seq_range(min, max); }
int32_t diag_present_ring_get(int32_t frame_id, uint8_t** pixels, int32_t* width, int32_t* height) {
  return ring().get(frame_id, pixels, width, height);
}
int32_t diag_present_ring_get_by_seq(int32_t sequence, uint8_t** pixels, int32_t* width, int32_t* height,
                                     int32_t* frame_id) {
  return ring().get_by_seq(sequence, pixels, width, height, frame_id);
}
