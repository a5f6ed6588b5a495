// The GPU state record (save states, the self-check digest), the render-pass
// checkpoint, the state hash and the text dump.
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <type_traits>

#include "core/state/state_record.h"
#include "gpu/gpu.h"
#include "gpu/gpu_services.h"
#include "gpu/gpu_state.h"
#include "platform/platform.h"

namespace {

// gpu_state_load accepts this length only, while gpu_state_size answers the length computed from
// kFields. A field added, removed or resized must change this number too, or records saved at the
// new length are refused.
constexpr uint32_t kRecordSize = 288;
// Size of the fixed buffers of the checkpoint and the hash. gpu_state_snapshot and gpu_state_hash
// both answer 0 when the record outgrows it.
constexpr size_t kCheckpointCapacity = 512;

// The record's layout: every field in wire order.
constexpr auto kFields = [](auto& s, auto& v) {
  // One list drives size, save, load, hash and text dump, so reordering it changes all of them.
  // The && chain stops at the first visit that returns false; a visitor must return true to reach
  // the next field.
  return v(s.texpage_x) && v(s.texpage_y) && v(s.semi_transparency) && v(s.texpage_colors) &&
         v(s.dither_enabled) && v(s.draw_to_display) && v(s.texture_disable) &&
         v(s.texture_window_value) && v(s.set_mask_bit) && v(s.check_mask_bit) &&
         v(s.interlace_field) && v(s.reverse_flag) && v(s.draw_area_left) && v(s.draw_area_top) &&
         v(s.draw_area_right) && v(s.draw_area_bottom) && v(s.draw_offset_x) &&
         v(s.draw_offset_y) && v(s.hres1) && v(s.hres2) && v(s.vres) && v(s.video_mode) &&
         v(s.display_depth) && v(s.vertical_interlace) && v(s.display_disabled) &&
         v(s.irq1_flag) && v(s.dma_direction) && v(s.lcf) && v(s.display_area_x) &&
         v(s.display_area_y) && v(s.h_display_x1) && v(s.h_display_x2) && v(s.v_display_y1) &&
         v(s.v_display_y2) && v(s.gpuread_latch) && v(s.gp0_state) && v(s.gp0_cmd_buf) &&
         v(s.gp0_words_collected) && v(s.gp0_words_needed) && v(s.gp0_next_source_addr) &&
         v(s.gp0_cmd_source_addr) && v(s.polyline_color) && v(s.polyline_prev_x) &&
         v(s.polyline_prev_y) && v(s.polyline_prev_c) && v(s.polyline_semi_trans) &&
         v(s.polyline_has_prev) && v(s.vram_write_x) && v(s.vram_write_y) && v(s.vram_write_w) &&
         v(s.vram_write_h) && v(s.vram_write_col) && v(s.vram_write_row) &&
         v(s.vram_write_remaining) && v(s.vram_read_active) && v(s.vram_read_x) &&
         v(s.vram_read_y) && v(s.vram_read_w) && v(s.vram_read_h) && v(s.vram_read_col) &&
         v(s.vram_read_row) && v(s.fmv_upload_edge) && v(s.fmv_hold_frames) &&
         v(s.fmv_last_height);
};

size_t record_size() { return state_record::size(gpu_regs, kFields); }

// A record that would let a continued command or transfer run past the
// command buffer or the upload staging buffer is refused: a command being
// collected stores word gp0_words_collected next.
bool record_is_sane(const GpuState& r) {
  // Matches the 16 words of gp0_cmd_buf that the text dump prints.
  constexpr int32_t kBufferWords = 16;
  if (r.gp0_state > kGp0ShadedPolyline) return false;
  if (r.gp0_words_collected < 0 || r.gp0_words_collected > kBufferWords) return false;
  if (r.gp0_words_needed < 0 || r.gp0_words_needed > kBufferWords) return false;
  // A collecting command must still miss at least one word. With 4 of 4 collected the record is
  // refused; since at most 16 are needed, an accepted one has at most 15 collected, and the next
  // word goes to index 15 at the latest.
  if (r.gp0_state == kGp0Collecting && r.gp0_words_collected >= r.gp0_words_needed) return false;
  // The extent matters only while an upload is in progress; in other states leftover values here
  // do not refuse the record.
  if (r.gp0_state == kGp0CpuToVram && (r.vram_write_w > kVramWidth || r.vram_write_h > kVramHeight))
    return false;
  return true;
}

// One slot, overwritten by each snapshot: the serialized registers plus the gpu_module counters
// that kFields does not cover.
struct Checkpoint {
  uint8_t record[kCheckpointCapacity];
  // Zero means that no checkpoint is held, which is also the state at start-up because the object
  // is static.
  size_t size;
  uint32_t status_read_count;
  int32_t offset_min, offset_max;
  uint32_t offset_count;
  uint8_t left_half_drawn, right_half_drawn;
  uint16_t seen_width, seen_height;
};
Checkpoint checkpoint;

void push_draw_area() {
  const GpuState& s = gpu_regs;
  gpu_backend_set_draw_area(s.draw_area_left, s.draw_area_top, s.draw_area_right,
                            s.draw_area_bottom);
}

}  // namespace

uint32_t gpu_state_size() { return uint32_t(record_size()); }

// The caller's buffer must hold gpu_state_size() bytes.
void gpu_state_save(uint8_t* out) { state_record::save(gpu_regs, kFields, out, record_size()); }

int gpu_state_load(const uint8_t* buf, size_t size) {
  if (size != kRecordSize) return 0;
  // The sanity check runs as part of the load, and a refusal returns before the renderer or the
  // vblank timing is told anything.
  if (!state_record::load(gpu_regs, kFields, buf, size, record_is_sane)) return 0;
  const GpuState& s = gpu_regs;
  psx_vblank_set_pal(int(s.video_mode));
  push_draw_area();
  gpu_backend_set_dither(int(s.dither_enabled));
  // A record can be taken in the middle of a CPU-to-VRAM transfer, so the backend is told whether
  // an upload is still open.
  gpu_backend_hd_upload(s.gp0_state == kGp0CpuToVram ? 1 : 0);
  return 1;
}

int gpu_state_snapshot() {
  const size_t n = record_size();
  if (n > kCheckpointCapacity) return 0;
  if (!state_record::save(gpu_regs, kFields, checkpoint.record, kCheckpointCapacity)) return 0;
  // Set only after the save succeeded, since a nonzero size is what makes the checkpoint
  // restorable.
  checkpoint.size = n;
  const GpuModuleState& m = gpu_module;
  checkpoint.status_read_count = m.status_read_count;
  checkpoint.offset_min = m.offset_min;
  checkpoint.offset_max = m.offset_max;
  checkpoint.offset_count = m.offset_count;
  checkpoint.left_half_drawn = m.left_half_drawn;
  checkpoint.right_half_drawn = m.right_half_drawn;
  checkpoint.seen_width = m.seen_width;
  checkpoint.seen_height = m.seen_height;
  return 1;
}

// Returns the widescreen engine's cached movie flag of the checkpoint; the
// engine keeps none yet, so a successful restore answers 0 like no
// checkpoint does.
int gpu_state_restore_snapshot() {
  if (checkpoint.size == 0) return 0;
  // The checkpoint holds this process's own bytes of a live state: whole and
  // taken as they are.
  state_record::load(gpu_regs, kFields, checkpoint.record, checkpoint.size);
  GpuModuleState& m = gpu_module;
  m.status_read_count = checkpoint.status_read_count;
  m.offset_min = checkpoint.offset_min;
  m.offset_max = checkpoint.offset_max;
  m.offset_count = checkpoint.offset_count;
  m.left_half_drawn = checkpoint.left_half_drawn;
  m.right_half_drawn = checkpoint.right_half_drawn;
  m.seen_width = checkpoint.seen_width;
  m.seen_height = checkpoint.seen_height;
  const GpuState& s = gpu_regs;
  // Loading the registers changes only gpu_regs; the backend is handed the restored drawing
  // settings here so that later drawing agrees with them.
  gpu_backend_set_texture_window(s.texture_window_value);
  push_draw_area();
  gpu_backend_set_draw_offset(s.draw_offset_x, s.draw_offset_y);
  gpu_backend_set_mask_bits(int(s.set_mask_bit), int(s.check_mask_bit));
  gpu_backend_set_dither(int(s.dither_enabled));
  // A checkpoint serves one restore. A second call finds size 0 and changes nothing until another
  // snapshot is taken.
  checkpoint.size = 0;
  return 0;
}

uint64_t gpu_state_hash() {
  const size_t n = record_size();
  // Zero stands for a record that does not fit the buffer, not for a computed hash.
  if (n > kCheckpointCapacity) return 0;
  uint8_t record[kCheckpointCapacity];
  state_record::save(gpu_regs, kFields, record, kCheckpointCapacity);
  constexpr uint64_t kPrime = 0x100000001B3ull;
  // Each byte is xored in and then multiplied, the order of FNV-1a. The start value is part of the
  // result, so changing it changes the hashes.
  uint64_t h = 0x14650FB0739D0383ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ record[i]) * kPrime;
  // The read count is not in the record, so it is folded in as one last 64-bit step. gpu_vblank
  // zeroes it, which makes the hash depend on the status reads since the last vblank.
  return (h ^ uint64_t(gpu_module.status_read_count)) * kPrime;
}

namespace {
// Appends name/value pairs; stops once fewer than 2 bytes remain.
struct TextDump {
  char* buf;
  size_t size;
  size_t used = 0;
  bool failed = false;

  void append(const char* fmt, auto... args) {
    // used stays at most size - 1, so the unsigned subtraction cannot wrap as long as size is at
    // least 1.
    if (failed || size - used < 2) return;
    const int n = std::snprintf(buf + used, size - used, fmt, args...);
    if (n < 0) {
      failed = true;
      return;
    }
    // snprintf returns the length it wanted, not what fitted. With size 100, used 95 and n 10,
    // used becomes 99; one byte remains and later appends do nothing.
    used = std::min(size - 1, used + size_t(n));
  }
};

// Indexed by position in kFields, so both lists must keep the same order. The gp0_cmd_buf entry is
// never printed from here, but it keeps the later names aligned.
const char* const kFieldNames[] = {
    "texpage_x", "texpage_y", "semi_transparency", "texpage_colors", "dither_enabled",
    "draw_to_display", "texture_disable", "texture_window_value", "set_mask_bit",
    "check_mask_bit", "interlace_field", "reverse_flag", "draw_area_left", "draw_area_top",
    "draw_area_right", "draw_area_bottom", "draw_offset_x", "draw_offset_y", "hres1", "hres2",
    "vres", "video_mode", "display_depth", "vertical_interlace", "display_disabled", "irq1_flag",
    "dma_direction", "lcf", "display_area_x", "display_area_y", "h_display_x1", "h_display_x2",
    "v_display_y1", "v_display_y2", "gpuread_latch", "gp0_state", "gp0_cmd_buf",
    "gp0_words_collected", "gp0_words_needed", "gp0_next_source_addr", "gp0_cmd_source_addr",
    "polyline_color", "polyline_prev_x", "polyline_prev_y", "polyline_prev_c",
    "polyline_semi_trans", "polyline_has_prev", "vram_write_x", "vram_write_y", "vram_write_w",
    "vram_write_h", "vram_write_col", "vram_write_row", "vram_write_remaining",
    "vram_read_active", "vram_read_x", "vram_read_y", "vram_read_w", "vram_read_h",
    "vram_read_col", "vram_read_row", "fmv_upload_edge", "fmv_hold_frames", "fmv_last_height"};
constexpr int kTextFields = 61;  // the three fmv fields are left out
}  // namespace

void gpu_state_text(char* buf, size_t size) {
  if (!buf || size < 2) return;
  buf[0] = '\0';
  TextDump dump{buf, size};
  int index = 0;
  auto dump_field = [&](const auto& field) {
    if (index < kTextFields) {
      // The command buffer is recognised by its 64 bytes alone; another field of that size would
      // be printed under its name.
      if constexpr (sizeof(field) == 64) {
        for (int i = 0; i < 16; ++i) dump.append(" gp0_cmd_buf%d %08x", i, unsigned(field[i]));
      } else {
        using Unsigned = std::conditional_t<sizeof(field) == 2, uint16_t, uint32_t>;
        // Copying the bits into an unsigned type of the field's width prints a 16-bit -1 as ffff,
        // without sign extension. Fields other than the buffer must be 2 or 4 bytes wide.
        Unsigned value;
        std::memcpy(&value, &field, sizeof value);
        dump.append(" %s %llx", kFieldNames[index], static_cast<unsigned long long>(value));
      }
    }
    ++index;
    return true;
  };
  kFields(gpu_regs, dump_field);
  dump.append("\n");
  // A formatting error leaves an empty string instead of a partial dump.
  if (dump.failed) buf[0] = '\0';
}

int gpu_net_vram_dirty_verify_enabled() {
  static constinit VarnlodeV4::EnvSwitch verify{"PSX_NET_VRAM_DIRTY_VERIFY",
                                                EnvSwitchStyle::default_off};
  return verify.enabled() ? 1 : 0;
}
