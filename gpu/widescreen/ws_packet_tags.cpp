// UI polygon, scale and anchor tags: marks that mods put on packets of the
// game's display list (through the mod host API's writers).
#include <cmath>

#include "core/core.h"
#include "gpu/gpu_state.h"
#include "gpu/ports.h"
#include "gpu/widescreen/ws_adjust.h"
#include "gpu/widescreen/ws_state.h"
#include "gpu/widescreen/ws_tags.h"

namespace {

// Keeps three kinds of marks on display-list packets and answers for them while the packets are
// drawn. The tagging calls store an entry under the packet's word offset, stamped with the current
// frame. The drawing side derives the same key from the source address of the current GP0 command.
// UI polygon and scale entries also hold a word count and a hash of the packet, so memory reused
// for another command does not inherit the mark. Anchor entries have no hash and rely on key and
// age. The seen and used flags let untagged games skip the lookups.
bool wide_native() { return ws_settings.mode == kWsNativeWide && 4 * ws_settings.aspect_den < 3 * ws_settings.aspect_num; }

bool packet_writable(uint32_t address, WsGuestPacket* p) {
  // The upper bound keeps address + 4, the packet's first command word, from wrapping round to 0.
  return wide_native() && (address & 3) == 0 && address < 0xFFFFFFFCu && ws_read_packet(address, p);
}

// The current command's key and length when its packet lies word-aligned in
// the first 2 MiB of RAM.
bool current_low_ram_packet(uint32_t* key, uint32_t* words) {
  const uint32_t source = gpu_regs.gp0_cmd_source_addr;
  const int n = gpu_gp0_command_words(uint8_t(gpu_regs.gp0_cmd_buf[0] >> 24));
  // All ones marks a command without a source address. The segment bits are masked off before the
  // 2 MiB test, so mirrors of low RAM pass too.
  if (source == 0xFFFFFFFFu || (source & 3) || n < 1 || n > 12 || (source & 0x1FFFFFFF) >= 0x200000) return false;
  *key = psx_mem_word_offset(source & 0x1FFFFFFF);
  *words = uint32_t(n);
  return true;
}

}  // namespace

// ---- UI polygon tags ----

int gpu_ws_tag_ui_polygon(uint32_t address) {
  WsTagStats& stats = ws_tags.ui_stats;
  ++stats.tag_calls;
  WsGuestPacket p;
  uint32_t first = 0;
  // The mask accepts opcodes 0x20 to 0x3F, the polygons, with the semi-transparency bit clear:
  // 0x2C passes, 0x2E is refused.
  if (!packet_writable(address, &p) || !psx_mem_peek32(address + 4, &first) || (first & 0xE2000000u) != 0x20000000u) {
    ++stats.tag_rejected;
    return 0;
  }
  *ws_tag_slot(ws_tags.ui_polygon, p.key, ws_frame()) = {p.key, ws_frame(), 0, 1, p.tag.words, p.tag.hash};
  ws_tags.ui_seen = true;
  stats.last_tag_frame = ws_frame();
  return 1;
}

int gpu_ws_ui_tags_active() { return ws_tags.ui_seen && wide_native(); }

int gpu_ws_ui_tags_recent() {
  // A tag made in this frame or one of the two before it keeps the answer true, so a short pause
  // in tagging does not switch it off.
  return gpu_ws_ui_tags_active() && !ws_decide_frame_is_2d() && ws_frame() - ws_tags.ui_stats.last_tag_frame <= 2;
}

bool ws_ui_polygon_backdrop() {
  uint32_t key, words;
  if (!gpu_ws_ui_tags_recent() || !current_low_ram_packet(&key, &words)) return false;
  WsTagStats& stats = ws_tags.ui_stats;
  // The lookup's result picks the counter: 1 is a hit, -1 a stale entry and -2 a guard mismatch.
  // Only a hit makes the polygon a backdrop.
  switch (gpu_packet_tag_lookup(ws_tags.ui_polygon, key, words, ws_frame(), nullptr)) {
    case 1:
      ++stats.hit;
      stats.last_hit_frame = ws_frame();
      return true;
    case -1: ++stats.stale; return false;
    case -2: ++stats.guard_mismatch; return false;
    default: return false;
  }
}

// ---- Scale tags ----

int gpu_ws_tag_packet_scale(uint32_t address, float scale) {
  WsGuestPacket p;
  // The finite test is needed because a NaN would pass both range comparisons.
  if (!std::isfinite(scale) || scale < 1 || scale > 64 || !packet_writable(address, &p)) return 0;
  // Only untextured quads qualify: a flat one has a command word and four vertices, 5 words, and a
  // shaded one has four colours and four vertices, 8 words.
  const bool flat = p.tag.words == 5 && (p.opcode == 0x28 || p.opcode == 0x2A);
  const bool shaded = p.tag.words == 8 && (p.opcode == 0x38 || p.opcode == 0x3A);
  if (!flat && !shaded) return 0;
  *ws_tag_slot<kWsSizeTagBuckets>(ws_tags.scale, p.key, ws_frame()) = {p.key, ws_frame(), 1, p.tag.words, p.tag.hash, scale};
  ws_tags.scale_used = true;
  return 1;
}

// Scales the four corners in place. The result 1 means the quad carries a valid tag, even where
// the size or scale check leaves the corners as they were.
int gpu_ws_scale_tagged_quad(int32_t* xs, int32_t* ys) {
  if (!ws_tags.scale_used || !gpu_ws_nw_active() || int32_t(gpu_ws_margin()) <= 0) return 0;
  const uint32_t source = gpu_regs.gp0_cmd_source_addr;
  if (source == 0xFFFFFFFFu) return 0;
  const int n = gpu_gp0_command_words(uint8_t(gpu_regs.gp0_cmd_buf[0] >> 24));
  const uint32_t key = psx_mem_word_offset(source & 0x1FFFFFFF);
  const ScaleTagEntry* e = ws_tag_find<kWsSizeTagBuckets>(ws_tags.scale, key);
  // The length is compared before the hash, so the buffer is hashed only over the length that was
  // tagged.
  if (!e || ws_frame() - e->frame >= kWsTagFrames || e->words != uint32_t(n) ||
      e->hash != gpu_ws_tag_hash(gpu_regs.gp0_cmd_buf, uint32_t(n)).hash)
    return 0;
  const double w = gpu_display_base_width(), h = gpu_ws_display_height(), f = e->scale;
  if (w <= 0 || h < 0 || f > 64 || f < 1 || !std::isfinite(f)) return 1;
  for (int i = 0; i < 4; ++i) {
    // Scales about the centre of the unwidened display: at width 320 and scale 2, x = 100 becomes
    // (100 - 160) * 2 + 160 = 40.
    xs[i] = int32_t(std::llround((xs[i] - w / 2) * f + w / 2));
    ys[i] = int32_t(std::llround((ys[i] - h / 2) * f + h / 2));
  }
  return 1;
}

// ---- Anchor tags ----

namespace {

AnchorTagEntry* anchor_slot(uint32_t key) {
  const uint32_t home = (key >> 2) & (kWsTagBuckets - 1);
  AnchorTagEntry* old_enough = nullptr;
  for (int k = 0; k < kWsAnchorProbes; ++k) {
    AnchorTagEntry& e = ws_tags.anchor[(home + uint32_t(k)) & (kWsTagBuckets - 1)];
    if (!e.valid || e.key == key) return &e;
    // An expired entry is only remembered, because the key itself may sit in a later slot; taking
    // it at once could leave two entries for one key. If no slot is free, matching or expired, the
    // home slot is overwritten.
    if (ws_frame() - e.frame >= kWsTagFrames) old_enough = &e;
  }
  return old_enough ? old_enough : &ws_tags.anchor[home];
}

const AnchorTagEntry* anchor_find(uint32_t key) {
  const uint32_t home = (key >> 2) & (kWsTagBuckets - 1);
  for (int k = 0; k < kWsAnchorProbes; ++k) {
    const AnchorTagEntry& e = ws_tags.anchor[(home + uint32_t(k)) & (kWsTagBuckets - 1)];
    if (e.valid && e.key == key) return ws_frame() - e.frame < kWsTagFrames ? &e : nullptr;
  }
  return nullptr;
}

}  // namespace

int gpu_ws_tag_packet_anchor(uint32_t address, int32_t side) {
  const uint32_t key = psx_mem_word_offset(address);
  AnchorTagEntry* e = anchor_slot(key);
  // Side and wide-coordinate marks share one entry. A mark set earlier in the same frame is kept,
  // so the two calls may come in either order; one from an older frame is dropped.
  const bool same = e->valid && e->key == key && e->frame == ws_frame();
  *e = {key, ws_frame(), int8_t(side > 0 ? 1 : side < 0 ? -1 : 0), uint8_t(same ? e->wide_coords : 0), 1};
  ws_tags.anchor_used = true;
  // Only a left anchor, a negative side, reports 1; the tag is stored for the other sides as well.
  return side < 0 ? 1 : 0;
}

void gpu_ws_tag_packet_wide_coords(uint32_t address, int flag) {
  const uint32_t key = psx_mem_word_offset(address);
  AnchorTagEntry* e = anchor_slot(key);
  const bool same = e->valid && e->key == key && e->frame == ws_frame();
  *e = {key, ws_frame(), int8_t(same ? e->side : 0), uint8_t(flag != 0), 1};
  ws_tags.anchor_used = true;
}

int gpu_ws_wide_coords_tagged() {
  const uint32_t source = gpu_regs.gp0_cmd_source_addr;
  if (!ws_tags.anchor_used || ws_settings.mode != kWsNativeWide || source == 0xFFFFFFFFu || ws_decide_frame_is_2d())
    return 0;
  // Tags are keyed by the packet's header, which lies one word before its first command, hence the
  // step back by 4.
  const AnchorTagEntry* e = anchor_find(psx_mem_word_offset((source - 4) & 0x1FFFFFFF));
  return e && e->wide_coords;
}

int gpu_ws_anchor_side(int* side) {
  const uint32_t source = gpu_regs.gp0_cmd_source_addr;
  if (!ws_tags.anchor_used || source == 0xFFFFFFFFu) return 0;
  const AnchorTagEntry* e = anchor_find(psx_mem_word_offset((source - 4) & 0x1FFFFFFF));
  // Side 0 counts as no anchor, and the out value is then left unwritten.
  if (!e || e->side == 0) return 0;
  *side = e->side;
  return 1;
}
