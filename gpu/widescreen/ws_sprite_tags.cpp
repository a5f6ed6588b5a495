// Sprite tags: the anchor X of sprites drawn by a known sprite routine, so
// that projection mode squashes them about their own anchor and native-wide
// mode leaves them where the game put them.
#include "core/core.h"
#include "gpu/gpu_state.h"
#include "gpu/ports.h"
#include "gpu/widescreen/ws_adjust.h"
#include "gpu/widescreen/ws_state.h"
#include "gpu/widescreen/ws_tags.h"

namespace {

// The sprite tag of the current command: tried with the packet's header
// address, then with the command's own address. A hashed tag counts only in
// projection mode and only for the header address, when the command's words
// are those it was recorded with.
const SpriteTagEntry* current_sprite_tag() {
  // Until put_sprite_tag has run since the last clear, no lookup can match, so both probes are
  // skipped.
  if (!ws_tags.sprite_used) return nullptr;
  const uint32_t source = gpu_regs.gp0_cmd_source_addr;
  if (source == 0xFFFFFFFFu) return nullptr;
  const uint32_t frame = ws_frame();
  // The source address points at the command's first word, so the link header lies 4 bytes before
  // it. The mask drops the segment bits, so 0x80012340 probes 0x0001233C first and then
  // 0x00012340.
  const uint32_t keys[2] = {psx_mem_word_offset((source - 4) & 0x1FFFFFFF),
                            psx_mem_word_offset(source & 0x1FFFFFFF)};
  for (int i = 0; i < 2; ++i) {
    // The writers here refuse key 0, so there is nothing to find under it.
    if (keys[i] == 0) continue;
    const SpriteTagEntry* e = ws_tag_find(ws_tags.sprite, keys[i]);
    // The unsigned difference stays right when the frame counter wraps: a tag from frame
    // 0xFFFFFFFF read in frame 1 has age 2 and still counts.
    if (!e || frame - e->frame >= kWsTagFrames) continue;
    // The hook stores no hash, so its tags are accepted on address and age alone.
    if (!e->hashed) return e;
    if (i != 0 || ws_settings.mode != kWsProjection) continue;
    const int n = gpu_gp0_command_words(uint8_t(gpu_regs.gp0_cmd_buf[0] >> 24));
    const uint32_t words = n > 0 ? uint32_t(n) : 0;
    // The hash was taken from RAM at tagging time and is compared with the words being executed,
    // so a packet rewritten at the same address no longer matches.
    if (e->words == words && e->hash == gpu_ws_tag_hash(gpu_regs.gp0_cmd_buf, words).hash) return e;
  }
  return nullptr;
}

// Raising sprite_used belongs to the write: lookups return early without it, and gpu_ws_clear_tags
// leaves the table alone while it is false.
void put_sprite_tag(uint32_t key, const SpriteTagEntry& tag) {
  *ws_tag_slot(ws_tags.sprite, key, tag.frame) = tag;
  ws_tags.sprite_used = true;
}

}  // namespace

void gpu_ws_sprite_tag_hook(GuestContext* ctx) {
  const WsSettings& s = ws_settings;
  if (s.mode == kWsOff || s.sprite_anchor_addr == 0) return;
  const uint32_t frame = ws_frame();
  const uint32_t key = psx_mem_word_offset(ctx->gpr[4]);
  // The halfword is sign-extended, so an anchor left of the origin survives: 0xFFF0 becomes -16.
  const int32_t anchor_x = int16_t(ctx->read16(s.sprite_anchor_addr));
  if (key != 0) put_sprite_tag(key, {key, frame, anchor_x, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0});
  // This note is made even when the key is 0 and no tag was stored.
  gpu_ws_note_remember_frame(frame);
}

int gpu_ws_tag_sprite(uint32_t address, int32_t anchor_x, int32_t tile_pitch, int32_t tile_width) {
  WsGuestPacket p;
  if (ws_settings.mode == kWsOff || !ws_read_packet(address, &p)) return 0;
  // The key is the header's own offset, not p.key, which belongs to the word after it. Lookups
  // reach it by taking 4 from the command's source address.
  const uint32_t key = psx_mem_word_offset(address);
  if (key == 0) return 0;
  put_sprite_tag(key, {key, ws_frame(), anchor_x, tile_pitch, tile_width, p.tag.words, p.tag.hash, 1, 1, 0, 0, 0, 0});
  return 1;
}

int gpu_ws_tag_sprite_range_checked(uint32_t address, int32_t anchor_x, int32_t tile_pitch, int32_t tile_width) {
  // A pitch of at least the width, itself at least 1, can be neither zero nor negative. A width of
  // 16 with a pitch of 8 is refused; gpu_ws_tag_sprite itself has no such limits.
  if (tile_width < 1 || tile_width > 256 || tile_pitch < tile_width || tile_pitch > 4096) return 0;
  return gpu_ws_tag_sprite(address, anchor_x, tile_pitch, tile_width);
}

int gpu_ws_tag_sprite_span(uint32_t address, int32_t anchor_x, int32_t span_start, int32_t span_end,
                           int32_t anchor_start, int32_t anchor_end) {
  WsGuestPacket p;
  if (ws_settings.mode == kWsOff || !ws_read_packet(address, &p)) return 0;
  const uint32_t key = psx_mem_word_offset(address);
  if (key == 0) return 0;
  // Tile pitch and width stay 0 for a span tag. An empty or reversed span is stored as well, and
  // gpu_ws_group_remap_x then falls back to anchor_x.
  put_sprite_tag(key, {key, ws_frame(), anchor_x, 0, 0, p.tag.words, p.tag.hash, 1, 1, span_start, span_end, anchor_start,
                       anchor_end});
  return 1;
}

const SpriteTagEntry* gpu_ws_group_tag_lookup() {
  const WsSettings& s = ws_settings;
  const uint32_t source = gpu_regs.gp0_cmd_source_addr;
  if (s.mode != kWsProjection || s.proj_num == s.proj_den || !ws_tags.sprite_used || source == 0xFFFFFFFFu ||
      ws_decide_frame_is_2d())
    return nullptr;
  // Only the header address is tried, because that is where the hashed writers put their key; an
  // unhashed tag found there is turned down.
  const SpriteTagEntry* e = ws_tag_find(ws_tags.sprite, psx_mem_word_offset((source - 4) & 0x1FFFFFFF));
  if (!e || !e->hashed || ws_frame() - e->frame >= kWsTagFrames) return nullptr;
  const int n = gpu_gp0_command_words(uint8_t(gpu_regs.gp0_cmd_buf[0] >> 24));
  if (n < 1 || e->words != uint32_t(n) || e->hash != gpu_ws_tag_hash(gpu_regs.gp0_cmd_buf, uint32_t(n)).hash) return nullptr;
  return e;
}

// Expects four X values and rewrites them in place; without a matching tag they keep their values.
void gpu_ws_group_remap_x(int32_t* xs) {
  const SpriteTagEntry* g = gpu_ws_group_tag_lookup();
  if (!g) return;
  if (g->span_start < g->span_end) {
    const int32_t b = g->span_start, a = g->span_end;
    const int32_t t0 = g->span_anchor_start + gpu_ws_squash(b - g->span_anchor_start);
    const int32_t t1 = g->span_anchor_end + gpu_ws_squash(a - g->span_anchor_end);
    for (int i = 0; i < 4; ++i) {
      // Maps [b, a] linearly onto [t0, t1], rounding halves away from zero; the 64-bit product
      // avoids overflow and den is above 0 by the test above. With b 100, a 200, t0 110 and t1
      // 185, X 150 gives 3750 / 100, rounded to 38, so 148. An X outside the span continues along
      // the same line.
      const int64_t num = int64_t(xs[i] - b) * (t1 - t0), den = a - b;
      xs[i] = t0 + int32_t(num >= 0 ? (num + den / 2) / den : (num - den / 2) / den);
    }
    return;
  }
  for (int i = 0; i < 4; ++i) xs[i] = g->anchor_x + gpu_ws_squash(xs[i] - g->anchor_x);
}

int gpu_ws_is_sprite_tagged() { return ws_settings.mode != kWsOff && current_sprite_tag() != nullptr; }

int gpu_ws_anchor_tag_lookup(int32_t* anchor_x) {
  const WsSettings& s = ws_settings;
  if (s.mode == kWsOff || s.proj_num == s.proj_den || !ws_tags.sprite_used || ws_decide_frame_is_2d()) return 0;
  int side;
  // A side tag takes precedence over the sprite anchor. This lookup also updates the side tag
  // statistics, so the query is not free of side effects.
  if (gpu_ws_side_tag_lookup(&side)) return 0;
  const SpriteTagEntry* e = current_sprite_tag();
  if (!e) return 0;
  *anchor_x = e->anchor_x;
  return 1;
}
