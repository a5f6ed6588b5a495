// Present image ring: thumbnails (120 rows, at most 720 columns, RGB565) of
// the last 600 presented frames for the debug server. The 103 MB store is
// made by the first push; nothing in the program pushes yet, so it stays
// unmade and the readers answer empty.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

constexpr uint32_t kPresentRingSlots = 600;
constexpr uint32_t kPresentRingRows = 120;
constexpr uint32_t kPresentRingMaxColumns = 720;

struct PresentImageSlot {
  int32_t frame_id;
  int32_t sequence;  // 1 for the first push
  uint16_t columns;
  uint8_t valid;
  uint16_t* pixels;  // kPresentRingRows x columns
};

class PresentImageRing {
 public:
  explicit PresentImageRing(bool enabled) : enabled_(enabled) {}
  // 1 when the store exists, made now when needed and enabled.
  int32_t alloc();
  // 120 rows of columns pixels, bytes red, green, blue and one ignored.
  void push_rows(int32_t frame_id, const uint8_t* pixels, int32_t columns, int32_t stride_bytes, bool bottom_up);
  // Any size, bytes blue, green, red and one ignored, box-filtered to 120 rows.
  void push_scaled(int32_t frame_id, const uint8_t* pixels, int32_t width, int32_t height, int32_t stride_pixels);
  void freeze(int32_t flag) { frozen_ = flag != 0; }
  int32_t frozen() const { return frozen_ ? 1 : 0; }
  int32_t frame_range(int32_t* min, int32_t* max, int32_t* count) const;
  int32_t seq_range(int32_t* min, int32_t* max) const;
  // The slot as a new RGB888 picture (the caller frees it with std::free).
  int32_t get(int32_t frame_id, uint8_t** pixels, int32_t* width, int32_t* height) const;
  int32_t get_by_seq(int32_t sequence, uint8_t** pixels, int32_t* width, int32_t* height, int32_t* frame_id) const;

 private:
  PresentImageSlot* open_slot(int32_t frame_id, int32_t columns);
  int32_t picture(const PresentImageSlot& slot, uint8_t** pixels, int32_t* width, int32_t* height) const;

  bool enabled_;
  bool frozen_ = false;
  struct Free {
    void operator()(uint16_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint16_t, Free> store_;
  PresentImageSlot slots_[kPresentRingSlots] = {};
  uint32_t next_ = 0;
  int32_t pushes_ = 0;
};

// Columns of a width x height picture at 120 rows: 1..720, 0 for no picture.
int32_t diag_present_ring_columns(int32_t width, int32_t height);

int32_t diag_present_ring_alloc();
void diag_present_ring_push_rows(int32_t frame_id, const uint8_t* pixels, int32_t columns, int32_t stride_bytes,
                                 int32_t bottom_up);
void diag_present_ring_push_scaled(int32_t frame_id, const uint8_t* pixels, int32_t width, int32_t height,
                                   int32_t stride_pixels);
void diag_present_ring_freeze(int32_t flag);
int32_t diag_present_ring_frozen();
int32_t diag_present_ring_frame_range(int32_t* min, int32_t* max, int32_t* count);
int32_t diag_present_ring_seq_range(int32_t* min, int32_t* max);
int32_t diag_present_ring_get(int32_t frame_id, uint8_t** pixels, int32_t* width, int32_t* height);
int32_t diag_present_ring_get_by_seq(int32_t sequence, uint8_t** pixels, int32_t* width, int32_t* height,
                                     int32_t* frame_id);
