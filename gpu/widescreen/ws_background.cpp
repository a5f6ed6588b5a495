// Tagged backgrounds in native-wide mode: the margins beside a tagged
// background rectangle are cleared to black, and a background strip with a
// known repeat period continues into the margins.
#include <algorithm>

#include "core/core.h"
#include "gpu/backend.h"
#include "gpu/gpu_exec.h"
#include "gpu/gpu_state.h"
#include "gpu/ports.h"
#include "gpu/widescreen/ws_state.h"
#include "gpu/widescreen/ws_surface.h"
#include "gpu/widescreen/ws_tags.h"

namespace {

// Remembers which sprite packets are backgrounds and, when such a packet is the current command,
// blacks out the margins beside it or repeats it into them. The two tagging functions store an
// entry under the packet's key with its frame, length and content hash.
// gpu_ws_background_margin_fill and gpu_ws_background_continuation later look the current command
// up by the same key, so tagging has to come before drawing. Both taggers raise
// ws_tags.background_used, which lets the drawing side skip the lookup while nothing has been
// tagged.
constexpr int kMaxCopies = 128;

// True only for aspects wider than 4:3, compared by cross-multiplying: 16:9 gives 36 < 48, while
// 4:3 gives 12 < 12 and fails.
bool wide_native() { return ws_settings.mode == kWsNativeWide && 4 * ws_settings.aspect_den < 3 * ws_settings.aspect_num; }

bool is_variable_sprite(uint8_t opcode) { return opcode == 0x64 || opcode == 0x65; }

// The current command's packet, word-aligned in RAM, with its key and length.
bool current_ram_packet(uint32_t* key, uint32_t* words) {
  const uint32_t source = gpu_regs.gp0_cmd_source_addr;
  const int n = gpu_gp0_command_words(uint8_t(gpu_regs.gp0_cmd_buf[0] >> 24));
  // 0xFFFFFFFF marks a command without a source address, which cannot have a tag.
  if (source == 0xFFFFFFFFu || (source & 3) || n < 1 || n > 12) return false;
  if ((source & 0x1FFFFFFF) >= psx_mem_ram_size()) return false;
  *key = psx_mem_word_offset(source & 0x1FFFFFFF);
  *words = uint32_t(n);
  return true;
}

bool hash_matches(uint32_t words, uint64_t hash) {
  // Hashes the words being executed, so a tag stops matching once the game reuses the packet's
  // memory for something else.
  return hash == gpu_ws_tag_hash(gpu_regs.gp0_cmd_buf, words).hash;
}

// The repeat period of the current command's size tag, 0 when none.
uint32_t repeat_period() {
  uint32_t key, words;
  if (!ws_tags.background_used || !current_ram_packet(&key, &words)) return 0;
  const SizeTagEntry* e = ws_tag_find<kWsSizeTagBuckets>(ws_tags.sprite_size, key);
  // The unsigned difference gives the tag's age even across a wrap of the frame counter.
  if (!e || ws_frame() - e->frame >= kWsTagFrames || e->words != words || !hash_matches(words, e->hash)) return 0;
  return e->size;
}

struct Span {
  int32_t begin, end;  // [begin, end)
};

}  // namespace

int gpu_ws_tag_sprite_packet(uint32_t address) {
  WsGuestPacket p;
  if (!wide_native() || (address & 3) || address >= 0xFFFFFFFCu || !ws_read_packet(address, &p)) return 0;
  if (!is_variable_sprite(p.opcode)) return 0;
  *ws_tag_slot(ws_tags.sprite_packet, p.key, ws_frame()) = {p.key, ws_frame(), 0, 1, p.tag.words, p.tag.hash};
  ws_tags.background_used = true;
  return 1;
}

int gpu_ws_tag_sprite_size(uint32_t address, uint32_t size) {
  WsGuestPacket p;
  if (!wide_native() || (address & 3) || address >= 0xFFFFFFFCu || size < 1 || size > 4096 ||
      !ws_read_packet(address, &p) || !is_variable_sprite(p.opcode))
    return 0;
  uint32_t uv = 0, wh = 0;
  // The packet starts with its list header, so the command is at +4, the position at +8, the
  // texture coordinate at +12 and the size at +16.
  psx_mem_peek32(address + 12, &uv);
  psx_mem_peek32(address + 16, &wh);
  const uint32_t w = wh & 0x3FF, h = (wh >> 16) & 0x1FF, u = uv & 0xFF;
  // A row of texels has to stay inside the 256 columns of a texture page. The continuation cuts
  // pieces out of that row and relies on it not wrapping.
  if (w < 1 || w > 256 || h < 1 || h > 511 || u + w > 256) return 0;
  *ws_tag_slot<kWsSizeTagBuckets>(ws_tags.sprite_size, p.key, ws_frame()) = {p.key, ws_frame(), size, 1, p.tag.words, p.tag.hash};
  ws_tags.background_used = true;
  return 1;
}

void gpu_ws_background_margin_fill(int32_t y, int32_t h) {
  uint32_t key, words;
  if (!ws_tags.background_used || h == 0 || !gpu_ws_nw_active() || !current_ram_packet(&key, &words)) return;
  if (gpu_packet_tag_lookup(ws_tags.sprite_packet, key, words, ws_frame(), nullptr) != 1) return;
  int32_t buffer_x;
  if (!gpu_ws_fill_buffer_x(&buffer_x)) return;
  const GpuState& s = gpu_regs;
  // The bottom of the draw area is inclusive, hence the + 1. With an area of 0 to 239, a rectangle
  // at y -8 of height 256 gives rows 0 to 240, the end excluded.
  const int32_t r0 = std::max(int32_t(s.draw_area_top), y), r1 = std::min(y + h, int32_t(s.draw_area_bottom) + 1);
  if (r0 < r1) gpu_backend_wide_fill_margins(buffer_x, r0, r1 - r0, 0, 3);
}

void gpu_ws_background_continuation(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v, int32_t clut_x,
                                    int32_t clut_y, uint32_t texpage) {
  const int32_t m = gpu_ws_draw_area_margin();
  if (m < 1) return;
  const GpuState& s = gpu_regs;
  const int32_t width = gpu_display_base_width(), left = s.draw_area_left;
  // Only a draw area exactly as wide as the picture has the margins directly beside it.
  if (s.draw_area_right < s.draw_area_left || s.draw_area_right - s.draw_area_left + 1 != width) return;
  const int32_t period = int32_t(repeat_period());
  if (period == 0) return;
  // These bounds also keep the 32-bit copy arithmetic below far from overflow.
  if (w < 1 || w > 256 || x < -8192 || x > 8192 || u + w > 256 || left >= 1024 || width - 1 >= 1024 || m > 2048 ||
      period > 4096)
    return;
  const Span margins[2] = {{left - m, left}, {left + width, left + width + m}};
  // Copies at x + k * period that reach a margin, the rectangle itself excepted.
  const auto first_copy = [&](const Span& g) {
    // The smallest k whose copy ends past the margin's start, a division rounded up. Both signs
    // are spelled out because C++ division truncates toward zero.
    const int32_t d = g.begin - w + 1 - x;
    return d >= 0 ? (d + period - 1) / period : -((-d) / period);
  };
  const auto last_copy = [&](const Span& g) {
    // The largest k whose copy starts before the margin's end, a division rounded down. For x 0,
    // width 256, period 256 and a left margin of [-53, 0), first and last are both -1.
    const int32_t d = g.end - 1 - x;
    return d >= 0 ? d / period : -((-d + period - 1) / period);
  };
  int copies = 0;
  // A long period can leave a margin without a copy, which makes last smaller than first; max
  // keeps that from lowering the total. Too many copies drop the whole continuation before
  // anything is drawn.
  for (const Span& g : margins) copies += std::max(0, last_copy(g) - first_copy(g) + 1);
  if (copies > kMaxCopies) return;
  struct Piece {
    int32_t begin, end, u;
  };
  Piece pieces[kMaxCopies];
  int n = 0;
  for (const Span& g : margins) {
    for (int32_t k = first_copy(g); k <= last_copy(g); ++k) {
      const int32_t tx = x + k * period;
      const int32_t p0 = std::max(tx, g.begin), p1 = std::min(tx + w, g.end);
      if (k == 0 || p0 >= p1) continue;
      if (n == kMaxCopies) return;
      // The texture start advances by the columns cut off, so the pattern stays aligned. In the
      // example above the copy at -256 becomes the piece [-53, 0) with u + 203.
      pieces[n++] = {p0, p1, u + (p0 - tx)};
    }
  }
  int32_t area_left, area_right;
  gpu_draw_area_columns(&area_left, &area_right);
  if (s.draw_area_top >= y + h || s.draw_area_bottom < y) return;
  for (int i = 0; i < n; ++i) {
    const Piece& p = pieces[i];
    // A piece's end is exclusive while area_right is inclusive, hence >= on one side and < on the
    // other.
    if (area_left >= p.end || area_right < p.begin) continue;
    gpu_backend_draw_sprite(p.begin, y, p.end - p.begin, h, p.u, v, clut_x, clut_y, texpage);
  }
}
