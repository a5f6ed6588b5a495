// The GPU state record (save states, the self-check digest), the render-pass
// checkpoint, the state hash and the text dump.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <type_traits>

#include "core/state/state_record.h"
#include "gpu/gpu.h"
#include "gpu/gpu_services.h"
#include "gpu/gpu_state.h"
#include "gpu/widescreen/ws_state.h"
#include "platform/platform.h"

namespace {

// The only size gpu_state_load accepts, so it has to change together with kFields.
constexpr uint32_t kRecordSize = 288;
// Bounds both the checkpoint's buffer and the one on the stack in gpu_state_hash; a record that
// outgrows it makes both give up with 0.
constexpr size_t kCheckpointCapacity = 512;

// The record's layout: every field in wire order.
constexpr auto kFields = [](auto& s, auto& v) {
  // Size, save, load, hash and text dump all walk this one list, so adding or moving a field
  // changes the record for each of them. kFieldNames must keep the same order, and the three fmv
  // fields must stay last because the text dump cuts them off by index. The && chain stops at the
  // first visitor call that returns false.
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

// Taking int64_t lets signed and unsigned 32-bit fields be compared without a negative value
// turning into a large positive one.
constexpr bool within(int64_t value, int64_t low, int64_t high) { return value >= low && value <= high; }
constexpr bool is_bit(uint32_t value) { return value <= 1; }

// Every field holds only what the command that stores it can give, so that
// no later step meets a value the GPU itself never makes.
bool registers_in_range(const GpuState& r) {
  // The display limits repeat the masks of gpu_gp1_write, such as 0x3FF and 0x1FF for the display
  // area, and the drawing offset is a signed 11-bit value. If a port's mask widens, the limit here
  // must follow, or states saved by a running game are refused.
  return r.texpage_x <= 0xF && is_bit(r.texpage_y) && r.semi_transparency <= 3 && r.texpage_colors <= 3 &&
         is_bit(r.dither_enabled) && is_bit(r.draw_to_display) && is_bit(r.texture_disable) &&
         r.texture_window_value <= 0xFFFFF && is_bit(r.set_mask_bit) && is_bit(r.check_mask_bit) &&
         is_bit(r.interlace_field) && is_bit(r.reverse_flag) && within(r.draw_area_left, 0, 0x3FF) &&
         within(r.draw_area_top, 0, 0x3FF) && within(r.draw_area_right, 0, 0x3FF) &&
         within(r.draw_area_bottom, 0, 0x3FF) && within(r.draw_offset_x, -1024, 1023) &&
         within(r.draw_offset_y, -1024, 1023) && r.hres1 <= 3 && is_bit(r.hres2) && is_bit(r.vres) &&
         is_bit(r.video_mode) && is_bit(r.display_depth) && is_bit(r.vertical_interlace) &&
         is_bit(r.display_disabled) && is_bit(r.irq1_flag) && r.dma_direction <= 3 && is_bit(r.lcf) &&
         r.display_area_x <= 0x3FF && r.display_area_y <= 0x1FF && r.h_display_x1 <= 0xFFF &&
         r.h_display_x2 <= 0xFFF && r.v_display_y1 <= 0x3FF && r.v_display_y2 <= 0x3FF;
}

// A command being collected is one the executor runs, with its own length,
// and stores word gp0_words_collected next.
bool command_in_range(const GpuState& r) {
  constexpr int32_t kLongestCommand = 12;
  // The state is stored as a number in the record, so values past the last accepted state are
  // refused before anything dispatches on them.
  if (r.gp0_state > kGp0ShadedPolyline) return false;
  if (!within(r.gp0_words_collected, 0, kLongestCommand) || !within(r.gp0_words_needed, 0, kLongestCommand))
    return false;
  // Outside collection the two counters need only stay within bounds, since no command length is
  // there to match them.
  if (r.gp0_state != kGp0Collecting) return true;
  // The opcode is the top byte of the first word. One-word commands are never midway, and a
  // command of 4 words can have 1 to 3 collected: at 4 it would already have run.
  const int words = gpu_gp0_command_words(uint8_t(r.gp0_cmd_buf[0] >> 24));
  return words > 1 && words == r.gp0_words_needed && r.gp0_words_collected >= 1 &&
         r.gp0_words_collected < r.gp0_words_needed;
}

// A polyline vertex is an 11-bit coordinate plus the drawing offset.
bool polyline_in_range(const GpuState& r) {
  // An 11-bit coordinate and an 11-bit offset, both signed, add up to -2048 through 2046. Colours
  // are 15-bit, and the vertex progress value may reach 2 in a flat polyline but 3 in any other
  // state.
  constexpr int32_t kLowest = -1024 - 1024, kHighest = 1023 + 1023;
  return r.polyline_color <= 0x7FFF && r.polyline_prev_c <= 0x7FFF && is_bit(r.polyline_semi_trans) &&
         within(r.polyline_prev_x, kLowest, kHighest) && within(r.polyline_prev_y, kLowest, kHighest) &&
         r.polyline_has_prev <= (r.gp0_state == kGp0FlatPolyline ? 2u : 3u);
}

// A transfer rectangle: a corner inside video memory, a size of at most all
// of it, and, while the transfer runs, a cursor inside the rectangle.
bool transfer_in_range(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint16_t col, uint16_t row,
                       bool running) {
  // The column must stay below the width even at rest, while the row may equal the full height.
  if (x >= kVramWidth || y >= kVramHeight || w > kVramWidth || h > kVramHeight || col >= kVramWidth ||
      row > kVramHeight)
    return false;
  // A running transfer needs its cursor strictly inside, which also refuses a rectangle with zero
  // width or height.
  return !running || (col < w && row < h);
}

bool transfers_in_range(const GpuState& r) {
  const bool writing = r.gp0_state == kGp0CpuToVram;
  // A word carries two pixels, so an odd count rounds up: 3 by 3 is 9 pixels and 5 words.
  const uint32_t write_words = (uint32_t(r.vram_write_w) * r.vram_write_h + 1) / 2;
  // A running write has between 1 word and its whole rectangle left. At rest the counter may hold
  // anything up to the words of all video memory. Reads have no counter here, so vram_read_active
  // alone says whether their cursor is checked.
  return transfer_in_range(r.vram_write_x, r.vram_write_y, r.vram_write_w, r.vram_write_h, r.vram_write_col,
                           r.vram_write_row, writing) &&
         r.vram_write_remaining <= (writing ? write_words : uint32_t(kVramWidth * kVramHeight + 1) / 2) &&
         (!writing || r.vram_write_remaining >= 1) && is_bit(r.vram_read_active) &&
         transfer_in_range(r.vram_read_x, r.vram_read_y, r.vram_read_w, r.vram_read_h, r.vram_read_col,
                           r.vram_read_row, r.vram_read_active != 0);
}

// The movie tracking: an upload edge within video memory's width, a hold of
// at most 3 frames and a height between two vertical display lines.
bool fmv_in_range(const GpuState& r) {
  // The edge is exclusive, so it may equal the full width. The limit of 3 matches the hold that
  // set_vertical_range starts; a longer hold there needs a larger limit here.
  return r.fmv_upload_edge <= uint32_t(kVramWidth) && within(r.fmv_hold_frames, 0, 3) && r.fmv_last_height <= 0x3FF;
}

// The test that gpu_state_load hands to the loader. A record is taken only if every group passes.
bool record_is_sane(const GpuState& r) {
  return registers_in_range(r) && command_in_range(r) && polyline_in_range(r) && transfers_in_range(r) &&
         fmv_in_range(r);
}

// One checkpoint slot: the register record plus the counters and widescreen state that kFields
// doesn't cover. A size of 0 means the slot is empty, which is also how it starts, being a zeroed
// global.
struct Checkpoint {
  uint8_t record[kCheckpointCapacity];
  size_t size;
  uint32_t status_read_count;
  int32_t offset_min, offset_max;
  uint32_t offset_count;
  uint8_t left_half_drawn, right_half_drawn;
  uint16_t seen_width, seen_height;
  WsSceneState widescreen;
  WsTagTables widescreen_tags;
  WsCoverage widescreen_coverage;
};
Checkpoint checkpoint;

// The backend is told the draw area by call, so after registers are loaded directly it has to be
// told again.
void push_draw_area() {
  const GpuState& s = gpu_regs;
  gpu_backend_set_draw_area(s.draw_area_left, s.draw_area_top, s.draw_area_right,
                            s.draw_area_bottom);
}

}  // namespace

uint32_t gpu_state_size() { return uint32_t(record_size()); }

// The caller provides at least gpu_state_size() bytes.
void gpu_state_save(uint8_t* out) { state_record::save(gpu_regs, kFields, out, record_size()); }

// Returns 0 for a wrong size or a record that fails the checks, before any of the follow-up steps
// run. After a successful load the row cache, the VBlank standard and the backend are brought in
// line with the new registers.
int gpu_state_load(const uint8_t* buf, size_t size) {
  if (size != kRecordSize) return 0;
  if (!state_record::load(gpu_regs, kFields, buf, size, record_is_sane)) return 0;
  gpu_read_row_forget();
  const GpuState& s = gpu_regs;
  psx_vblank_set_pal(int(s.video_mode));
  push_draw_area();
  gpu_backend_set_dither(int(s.dither_enabled));
  // A state saved in the middle of a CPU-to-VRAM transfer resumes it, so the HD upload is switched
  // on again; otherwise it is switched off.
  gpu_backend_hd_upload(s.gp0_state == kGp0CpuToVram ? 1 : 0);
  // The widescreen engine is reset before the surface update, so the update doesn't work from the
  // scene of the state just replaced.
  gpu_ws_reset_after_load();
  gpu_ws_update_backend_surface();
  return 1;
}

// Fills the single slot and overwrites an earlier checkpoint. It returns 0 if the record doesn't
// fit or can't be saved.
int gpu_state_snapshot() {
  const size_t n = record_size();
  if (n > kCheckpointCapacity) return 0;
  if (!state_record::save(gpu_regs, kFields, checkpoint.record, kCheckpointCapacity)) return 0;
  // Set only after the record was written, since a nonzero size is what marks the slot as filled.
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
  checkpoint.widescreen = ws_scene;
  checkpoint.widescreen_tags = ws_tags;
  checkpoint.widescreen_coverage = ws_coverage;
  gpu_ws_prescan_checkpoint();
  return 1;
}

// Returns the widescreen engine's cached movie flag of the checkpoint (0
// without a checkpoint).
int gpu_state_restore_snapshot() {
  // Nothing was taken, or it was already used: leave the live state alone.
  if (checkpoint.size == 0) return 0;
  // The checkpoint holds this process's own bytes of a live state: whole and
  // taken as they are.
  state_record::load(gpu_regs, kFields, checkpoint.record, checkpoint.size);
  // The row kept for reading belongs to the state being replaced.
  gpu_read_row_forget();
  GpuModuleState& m = gpu_module;
  m.status_read_count = checkpoint.status_read_count;
  m.offset_min = checkpoint.offset_min;
  m.offset_max = checkpoint.offset_max;
  m.offset_count = checkpoint.offset_count;
  m.left_half_drawn = checkpoint.left_half_drawn;
  m.right_half_drawn = checkpoint.right_half_drawn;
  m.seen_width = checkpoint.seen_width;
  m.seen_height = checkpoint.seen_height;
  ws_scene = checkpoint.widescreen;
  ws_tags = checkpoint.widescreen_tags;
  ws_coverage = checkpoint.widescreen_coverage;
  gpu_ws_prescan_restore_checkpoint();
  const GpuState& s = gpu_regs;
  // The registers were written directly, without the commands that normally pass these settings
  // on, so each one is sent to the backend from the restored values.
  gpu_backend_set_texture_window(s.texture_window_value);
  push_draw_area();
  gpu_backend_set_draw_offset(s.draw_offset_x, s.draw_offset_y);
  gpu_backend_set_mask_bits(int(s.set_mask_bit), int(s.check_mask_bit));
  gpu_backend_set_dither(int(s.dither_enabled));
  gpu_ws_update_backend_surface();
  // A checkpoint works once; a second restore without a new snapshot returns 0 and changes
  // nothing.
  checkpoint.size = 0;
  return ws_scene.depth_check_result;
}

// Hashes the record's bytes in FNV-1a style: xor a byte, then multiply by the 64-bit FNV prime. A
// record too large for the buffer hashes to 0.
uint64_t gpu_state_hash() {
  const size_t n = record_size();
  if (n > kCheckpointCapacity) return 0;
  uint8_t record[kCheckpointCapacity];
  state_record::save(gpu_regs, kFields, record, kCheckpointCapacity);
  constexpr uint64_t kPrime = 0x100000001B3ull;
  uint64_t h = 0x14650FB0739D0383ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ record[i]) * kPrime;
  // The GPUSTAT read count isn't in the record but decides when the poll switch fires, so it goes
  // in as one last step.
  return (h ^ uint64_t(gpu_module.status_read_count)) * kPrime;
}

namespace {
// Appends name/value pairs; stops once fewer than 2 bytes remain.
struct TextDump {
  char* buf;
  size_t size;
  size_t used = 0;
  bool failed = false;

  [[gnu::format(printf, 2, 3)]] void append(const char* fmt, ...) {
    // One byte is taken by the terminator, so fewer than 2 left means no room for text.
    if (failed || size - used < 2) return;
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(buf + used, size - used, fmt, args);
    va_end(args);
    if (n < 0) {
      failed = true;
      return;
    }
    // vsnprintf returns the length it wanted, not what fitted, so used is capped at the
    // terminator. With size 16, used 10 and a result of 9 it becomes 15, and later calls stop.
    used = std::min(size - 1, used + size_t(n));
  }
};

// Looked up by position, so the order must be that of kFields.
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

// Writes one line of " name value" pairs in hexadecimal, cut short if the buffer is small. A null
// buffer or one under 2 bytes is left untouched.
void gpu_state_text(char* buf, size_t size) {
  if (!buf || size < 2) return;
  buf[0] = '\0';
  TextDump dump{buf, size};
  int index = 0;
  auto dump_field = [&](const auto& field) {
    if (index < kTextFields) {
      // gp0_cmd_buf is recognised by its 64 bytes and printed as 16 numbered words.
      if constexpr (sizeof(field) == 64) {
        for (int i = 0; i < 16; ++i) dump.append(" gp0_cmd_buf%d %08x", i, unsigned(field[i]));
      } else {
        using Unsigned = std::conditional_t<sizeof(field) == 2, uint16_t, uint32_t>;
        Unsigned value;
        std::memcpy(&value, &field, sizeof value);
        dump.append(" %s %llx", kFieldNames[index], static_cast<unsigned long long>(value));
      }
    }
    // Counts the fields past the limit too. Returning true keeps the && chain in kFields going to
    // the end.
    ++index;
    return true;
  };
  kFields(gpu_regs, dump_field);
  dump.append("\n");
  // After a formatting error the caller gets an empty string, not half a dump.
  if (dump.failed) buf[0] = '\0';
}

int gpu_net_vram_dirty_verify_enabled() {
  static constinit VarnlodeV4::EnvSwitch verify{"PSX_NET_VRAM_DIRTY_VERIFY",
                                                EnvSwitchStyle::default_off};
  return verify.enabled() ? 1 : 0;
}
