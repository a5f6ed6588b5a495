// The side and quad tag tables: writers, lookups and their statistics.
#include "gpu/widescreen/ws_tags.h"

#include <cstring>

#include "core/core.h"
#include "gpu/gpu_state.h"
#include "gpu/ports.h"
#include "gpu/widescreen/ws_state.h"

// Static storage starts zeroed, so every entry begins with valid 0 and every used flag false.
WsTagTables ws_tags;

namespace {

constexpr uint64_t kHashStart = 0x14650FB0739D0383ull;
constexpr uint64_t kHashPrime = 0x100000001B3ull;

// Tests for an aspect wider than 4:3 by cross-multiplying, without division: 16:9 compares 36 < 48
// and passes, 4:3 compares 12 < 12 and fails.
bool wide_native() { return ws_settings.mode == kWsNativeWide && 4 * ws_settings.aspect_den < 3 * ws_settings.aspect_num; }

// Only the sign of the value is kept, so -5 is stored as -1. The key is that of the first command
// word, which current_key derives from the source address.
void put(PacketTagEntry* table, const WsGuestPacket& p, int32_t value) {
  PacketTagEntry* e = ws_tag_slot(table, p.key, ws_frame());
  *e = {p.key, ws_frame(), int8_t(value > 0 ? 1 : value < 0 ? -1 : 0), 1, p.tag.words, p.tag.hash};
}

// The current command's RAM key, when its packet can carry a tag.
bool current_key(uint32_t* key, uint32_t* words) {
  const uint32_t source = gpu_regs.gp0_cmd_source_addr;
  const int n = gpu_gp0_command_words(uint8_t(gpu_regs.gp0_cmd_buf[0] >> 24));
  // Refuses commands without a word-aligned RAM source or with a length outside 1 to 12 words.
  if (source == 0xFFFFFFFFu || (source & 3) || n < 1 || n > 12) return false;
  *key = psx_mem_word_offset(source & 0x1FFFFFFF);
  *words = uint32_t(n);
  // The outputs are already written here, so callers must ignore them when this returns false.
  return (source & 0x1FFFFFFF) < psx_mem_ram_size() || psx_mem_extra_range_valid(source, uint32_t(n) * 4);
}

}  // namespace

bool ws_read_packet(uint32_t header_address, WsGuestPacket* out) {
  const uint32_t address = header_address + 4;
  uint32_t first = 0;
  // Drawing primitives start at opcode 0x20; a lower one, such as the 0x02 fill, is not taggable.
  // An unreadable first word fails too.
  if (!psx_mem_peek32(address, &first) || first < 0x20000000u) return false;
  const int n = gpu_gp0_command_words(uint8_t(first >> 24));
  if (n <= 0) return false;
  // The buffer bounds the copy below: a command length must not exceed 16 words.
  uint32_t words[16];
  for (int i = 0; i < n; ++i)
    if (!psx_mem_peek32(address + 4 * uint32_t(i), &words[i])) return false;
  out->key = psx_mem_word_offset(address);
  out->tag = gpu_ws_tag_hash(words, uint32_t(n));
  out->opcode = uint8_t(first >> 24);
  return true;
}

WsTagHash gpu_ws_tag_hash(const uint32_t* words, uint32_t count) {
  uint64_t h = kHashStart;
  // Bytes are taken from the low end of each word by shifts, so the host's byte order does not
  // matter. The count is mixed in last, as part of the hash.
  for (uint32_t i = 0; i < count; ++i)
    for (int b = 0; b < 4; ++b) h = (h ^ ((words[i] >> (8 * b)) & 0xFF)) * kHashPrime;
  return {count, (h ^ count) * kHashPrime};
}

int gpu_packet_tag_lookup(const PacketTagEntry* table, uint32_t key, uint32_t words, uint32_t frame, int* out) {
  if (!table) return 0;
  const PacketTagEntry* entry = ws_tag_find(table, key);
  if (!entry) return 0;
  // Age is tested before content, so an old entry reports -1 even if its packet also changed.
  if (frame - entry->frame >= kWsTagFrames) return -1;
  // Hashes the command buffer, not RAM, so key and words must describe the current command.
  if (entry->words != words || entry->hash != gpu_ws_tag_hash(gpu_regs.gp0_cmd_buf, words).hash) return -2;
  if (out) *out = entry->value;
  return 1;
}

int gpu_ws_tag_packet(uint32_t address, int32_t side) {
  WsTagStats& stats = ws_tags.side_stats;
  ++stats.tag_calls;
  const bool mode_ok = wide_native() || (ws_settings.mode == kWsProjection && ws_settings.proj_num != ws_settings.proj_den);
  WsGuestPacket p;
  // Addresses from 0xFFFFFFFC up are refused because adding 4 to reach the first command word
  // would wrap to 0.
  if (!mode_ok || (address & 3) || address >= 0xFFFFFFFCu || !ws_read_packet(address, &p)) {
    ++stats.tag_rejected;
    // The result is 1 only for a misaligned address; other rejections return 0, just like success,
    // and show up only in tag_rejected.
    return (address & 3) ? 1 : 0;
  }
  put(ws_tags.side, p, side);
  stats.last_tag_frame = ws_frame();
  return 0;
}

int gpu_ws_tag_quad_packet(uint32_t address) {
  WsGuestPacket p;
  if (!wide_native() || (address & 3) || address >= 0xFFFFFFFCu || !ws_read_packet(address, &p)) return 0;
  // Only flat untextured quads pass, opaque 0x28 or semi-transparent 0x2A: one colour word and
  // four vertices.
  if (p.tag.words != 5 || (p.opcode != 0x28 && p.opcode != 0x2A)) return 0;
  put(ws_tags.quad, p, 0);
  return 0;
}

int gpu_ws_side_tag_lookup(int* side) {
  if (ws_settings.mode == kWsOff) return 0;
  uint32_t key, words;
  if (!current_key(&key, &words)) return 0;
  WsTagStats& stats = ws_tags.side_stats;
  const uint32_t frame = ws_frame();
  // A missing entry falls to the default case and is not counted.
  switch (gpu_packet_tag_lookup(ws_tags.side, key, words, frame, side)) {
    case 1:
      ++stats.hit;
      stats.last_hit_frame = frame;
      return 1;
    case -1:
      ++stats.stale;
      return 0;
    case -2:
      ++stats.guard_mismatch;
      return 0;
    default:
      return 0;
  }
}

int gpu_ws_quad_tagged() {
  uint32_t key, words;
  if (ws_settings.mode != kWsNativeWide || !current_key(&key, &words)) return 0;
  // The comparison with 1 matters, since the stale and changed results, -1 and -2, would otherwise
  // count as true.
  return gpu_packet_tag_lookup(ws_tags.quad, key, words, ws_frame(), nullptr) == 1;
}

void gpu_ws_get_tag_stats(WsTagStats* hud, WsTagStats* background) {
  if (hud) *hud = ws_tags.side_stats;
  if (background) *background = ws_tags.ui_stats;
}

// The sprite and background tables are large and rarely used: they are
// cleared only when written.
void gpu_ws_clear_tags() {
  if (ws_tags.sprite_used) std::memset(ws_tags.sprite, 0, sizeof ws_tags.sprite);
  // The side and quad tables have no used flag, so they are wiped every time.
  std::memset(ws_tags.side, 0, sizeof ws_tags.side);
  std::memset(ws_tags.quad, 0, sizeof ws_tags.quad);
  if (ws_tags.background_used) {
    std::memset(ws_tags.sprite_packet, 0, sizeof ws_tags.sprite_packet);
    std::memset(ws_tags.sprite_size, 0, sizeof ws_tags.sprite_size);
  }
  ws_tags.background_used = false;
  if (ws_tags.ui_seen) std::memset(ws_tags.ui_polygon, 0, sizeof ws_tags.ui_polygon);
  if (ws_tags.scale_used) std::memset(ws_tags.scale, 0, sizeof ws_tags.scale);
  if (ws_tags.anchor_used) std::memset(ws_tags.anchor, 0, sizeof ws_tags.anchor);
  // Flags are dropped only after the tests above have used them; lowering one earlier would leave
  // old tags in its table.
  ws_tags.ui_seen = ws_tags.scale_used = ws_tags.anchor_used = false;
  ws_tags.sprite_used = false;
  ws_tags.side_stats = {};
  ws_tags.ui_stats = {};
}
