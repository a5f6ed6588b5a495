/*
 * Keeps one heap copy of video memory and serves it to savestates without copying all of it each
 * time. An update takes its pixels from guest memory if there is any, else from the renderer, and
 * copies single rows only when dirty-row tracking is on and the mirror is valid. Loading a record
 * uploads the pixels first and then makes the mirror agree or marks it invalid. Dirty rows must be
 * cleared only once the mirror holds them, or later updates would miss them.
 */
#include "gpu/vram_mirror.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "gpu/gpu.h"
#include "platform/print.h"

namespace {

struct Mirror {
  uint16_t pixels[kVramWidth * kVramHeight];
  bool valid = false;
  // The full height stands for a whole copy, so this is the state before any update.
  uint32_t dirty_rows = kVramHeight;
  int incremental = 0;
};

// 1 MiB: on the heap, made on first use.
Mirror& mirror() {
  static Mirror* m = new Mirror();
  return *m;
}

void mark_full(Mirror& m) {
  m.valid = true;
  m.dirty_rows = kVramHeight;
  m.incremental = 0;
}

void copy_rows(Mirror& m, const uint16_t* vram, uint32_t dirty) {
  // The selective copy needs a mirror that was once filled whole; otherwise untouched rows would
  // keep stale pixels.
  if (dirty < uint32_t(kVramHeight) && m.valid) {
    const uint64_t* rows = gpu_soft_dirty_rows();
    for (int r = 0; dirty != 0 && rows != nullptr && r < kVramHeight; ++r) {
      // One bit per row in 64-bit words: row 70 is bit 6 of word 1.
      if ((rows[r / 64] >> (r % 64)) & 1)
        std::memcpy(m.pixels + r * kVramWidth, vram + r * kVramWidth, kVramRowBytes);
    }
    m.incremental = 1;
  } else {
    std::memcpy(m.pixels, vram, kVramBytes);
    m.valid = true;
    m.incremental = 0;
  }
}

// The opt-in check of the selective copy against a full readback.
void verify(Mirror& m) {
  if (!gpu_net_vram_dirty_verify_enabled()) return;
  std::unique_ptr<uint16_t[]> back(new (std::nothrow) uint16_t[kVramWidth * kVramHeight]);
  if (!back) return;
  gpu_backend_vram_transfer_out(0, 0, kVramWidth, kVramHeight, back.get());
  if (std::memcmp(back.get(), m.pixels, kVramBytes) == 0) return;
  platform_print_stderr("varnlode: VRAM dirty VERIFY FAIL dirty_rows=%u incr=%d — forcing full mirror\n", m.dirty_rows,
                        m.incremental);
  // On a mismatch the renderer's pixels win, and the counters then report a full copy.
  std::memcpy(m.pixels, back.get(), kVramBytes);
  m.incremental = 0;
  m.dirty_rows = kVramHeight;
}

}  // namespace

void savestate_vram_read_back(uint16_t* out) {
  gpu_backend_vram_transfer_out(0, 0, kVramWidth, kVramHeight, out);
  Mirror& m = mirror();
  m.dirty_rows = kVramHeight;
  m.incremental = 0;
}

const uint16_t* savestate_vram_mirror_update() {
  Mirror& m = mirror();
  const uint16_t* vram = gpu_vram();
  if (!gpu_soft_dirty_rows_enabled()) {
    if (vram) std::memcpy(m.pixels, vram, kVramBytes);
    else gpu_backend_vram_transfer_out(0, 0, kVramWidth, kVramHeight, m.pixels);
    mark_full(m);
    return m.pixels;
  }
  const int count = gpu_soft_dirty_row_count();
  // A count outside 0 to kVramHeight, such as -1, becomes the full height and so forces a whole
  // copy.
  m.dirty_rows = count < 0 || count > kVramHeight ? kVramHeight : uint32_t(count);
  if (vram) {
    copy_rows(m, vram, m.dirty_rows);
    verify(m);
  } else {
    gpu_backend_vram_transfer_out(0, 0, kVramWidth, kVramHeight, m.pixels);
    mark_full(m);
  }
  gpu_soft_dirty_rows_clear();
  return m.pixels;
}

void savestate_vram_mirror_loaded(const uint16_t* pixels) {
  Mirror& m = mirror();
  if (!gpu_soft_dirty_rows_enabled()) {
    // Without tracking the loaded pixels are not kept, so the next tracked update must start with
    // a whole copy.
    m.valid = false;
    return;
  }
  std::memcpy(m.pixels, pixels, kVramBytes);
  m.valid = true;
  gpu_soft_dirty_rows_clear();
}

void savestate_vram_mirror_reset() {
  Mirror& m = mirror();
  m.valid = false;
  m.dirty_rows = kVramHeight;
  m.incremental = 0;
}

uint32_t savestate_vram_dirty_rows() { return mirror().dirty_rows; }
int savestate_vram_mirror_incremental() { return mirror().incremental; }

void gpu_vram_record_save(uint8_t* out) { savestate_vram_read_back(reinterpret_cast<uint16_t*>(out)); }

// Null sends the caller to the copying save route.
const void* gpu_vram_record_in_place(bool raw_only) {
  return raw_only && gpu_soft_dirty_rows_enabled() ? savestate_vram_mirror_update() : nullptr;
}

// The pixels are read as halfwords: in place when aligned, else copied.
bool gpu_vram_record_load(const uint8_t* data, uint32_t size) {
  if (size != kVramBytes) return false;
  std::unique_ptr<uint16_t[]> copy;
  const uint16_t* pixels = reinterpret_cast<const uint16_t*>(data);
  if (reinterpret_cast<uintptr_t>(data) % alignof(uint16_t) != 0) {
    copy.reset(new uint16_t[size / 2]);
    std::memcpy(copy.get(), data, size);
    pixels = copy.get();
  }
  // The upload comes first, so rows it may mark dirty are cleared once the mirror has taken the
  // same pixels.
  gpu_backend_upload_restore(0, 0, kVramWidth, kVramHeight, pixels);
  savestate_vram_mirror_loaded(pixels);
  return true;
}
