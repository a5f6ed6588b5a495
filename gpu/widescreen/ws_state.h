// The widescreen engine's storage, shared by its own files only.
#pragma once

#include <cstdint>

#include "gpu/widescreen/ws_coverage.h"
#include "gpu/widescreen/ws_engine.h"
#include "gpu/widescreen/ws_tags.h"

struct WsSettings {
  int32_t aspect_num = 4, aspect_den = 3;
  WsMode mode = kWsOff;
  int32_t proj_num = 1, proj_den = 1;
  uint32_t sprite_anchor_addr = 0;
  uint32_t hud_sprite_squash = 0;
  int32_t margin_override = -1;
  int32_t guard_pixels = 0;
  int32_t activation_guard_pixels = 0;
  bool full_2d = false;
  bool gte_game_mode = false;
  bool precise_nclip = false;
  bool auto_ui_squash = false;
  bool auto_ui_anchor_in_place = false;
  bool auto_ui_proportional = false;
  bool clear_reveal = false;
  uint32_t gameplay_state_addr = 0;
  uint32_t gameplay_state_values[16] = {};
  int32_t gameplay_state_count = 0;
  bool mod_disabled = false;
  bool pass_override = false;
  WsHook gameplay_hook = nullptr;
  WsHook scene_hook = nullptr;
  WsHook two_d_hook = nullptr;
};

struct WsSceneState {
  uint32_t proj_count = 0;
  uint32_t proj_count_prev = 0;
  uint32_t proj_frame = uint32_t(-1);
  uint32_t gte_active_frame = uint32_t(-1000);
  uint32_t gte_3d_frame = uint32_t(-1000);
  uint32_t gte_3d_streak_frame = uint32_t(-1000);
  uint32_t spill_frame = uint32_t(-1000);
  uint32_t remember_frame = uint32_t(-1000);
  bool eval_seen = false;
  uint32_t eval_prev_frame = 0;
  bool hold = false;
  uint32_t hold_frame = 0;
  uint32_t depth_check_frame = uint32_t(-1);
  bool depth_check_result = false;
  bool frozen_valid = false;
  bool frozen_value = true;
  bool freeze_on = false;
  uint32_t freeze_key = 0;
  int32_t force_2d_env = -1;
  // The GP0 dispatch's notes: Gouraud polygons this frame, and polygons
  // reaching well past the picture's sides.
  bool gouraud_seen = false;
  uint32_t gouraud_note_frame = uint32_t(-1);
  uint32_t gouraud_frame = uint32_t(-1000);
  uint32_t spill_count_frame = uint32_t(-1);
  uint32_t spill_count = 0;
  uint32_t spill_count_prev = 0;
  uint32_t spill_mark_frame = uint32_t(-1000);
};

constexpr int32_t kWsCoverageColumns = 1024;

struct WsCoverageGrid {
  bool active = false, armed = false;
  uint32_t frame = 0;
  int32_t width = 0, height = 0, ext = 0;
  int32_t origin = 0, columns = 0, row_height = 1, rows = 0;
  uint32_t marks = 0;
  int32_t min_x = 0, max_x = 0;
  uint32_t cells[kWsCoverageColumns] = {};  // bit r: row band r covered
};

struct WsCoverage {
  WsCoverageGrid grid;
  WsCoverageResult result = {};
};

// A sprite tag: the anchor X of a sprite drawn by a known routine, recorded
// by the sprite-tag hook (unhashed) or by a writer that also keeps the
// packet's hash and its tiling.
struct SpriteTagEntry {
  uint32_t key;
  uint32_t frame;
  int32_t anchor_x;
  int32_t tile_pitch, tile_width;
  uint32_t words;
  uint64_t hash;
  uint8_t valid, hashed;
  // An X span [start, end) whose ends squash about their own anchors.
  int32_t span_start, span_end, span_anchor_start, span_anchor_end;
};

// A background strip's repeat period, guarded by the packet's hash.
constexpr uint32_t kWsSizeTagBuckets = 256;
struct SizeTagEntry {
  uint32_t key;
  uint32_t frame;
  uint32_t size;
  uint8_t valid;
  uint32_t words;
  uint64_t hash;
};

// A horizontal scale for a quad, guarded by the packet's hash.
struct ScaleTagEntry {
  uint32_t key;
  uint32_t frame;
  uint8_t valid;
  uint32_t words;
  uint64_t hash;
  float scale;
};

// The side a HUD packet anchors to, keyed by its link header.
constexpr int kWsAnchorProbes = 4;
struct AnchorTagEntry {
  uint32_t key;
  uint32_t frame;
  int8_t side;
  uint8_t wide_coords;
  uint8_t valid;
};

struct WsTagTables {
  PacketTagEntry side[kWsTagBuckets];
  PacketTagEntry ui_polygon[kWsTagBuckets];
  ScaleTagEntry scale[kWsSizeTagBuckets];
  AnchorTagEntry anchor[kWsTagBuckets];
  PacketTagEntry quad[kWsTagBuckets];
  PacketTagEntry sprite_packet[kWsTagBuckets];
  SizeTagEntry sprite_size[kWsSizeTagBuckets];
  SpriteTagEntry sprite[kWsTagBuckets];
  bool sprite_used;      // any sprite tag recorded since the last clear
  bool background_used;  // any sprite packet or size tag recorded
  bool ui_seen;          // any UI polygon tag recorded
  bool scale_used, anchor_used;
  WsTagStats side_stats;
  WsTagStats ui_stats;
};

// Tags count in the frame they were made in and the two after it.
constexpr uint32_t kWsTagFrames = 3;

// The bucket a new entry for `key` goes to: the first of the 8 probed that is
// free or holds the key, else the last one at least 3 frames old, else the
// home bucket.
template <uint32_t kBuckets = kWsTagBuckets, class Entry>
Entry* ws_tag_slot(Entry* table, uint32_t key, uint32_t frame) {
  const uint32_t home = (key >> 2) & (kBuckets - 1);
  Entry* old_enough = nullptr;
  for (int k = 0; k < kWsTagProbes; ++k) {
    Entry& e = table[(home + uint32_t(k)) & (kBuckets - 1)];
    if (!e.valid || e.key == key) return &e;
    if (frame - e.frame >= kWsTagFrames) old_enough = &e;
  }
  return old_enough ? old_enough : &table[home];
}

template <uint32_t kBuckets = kWsTagBuckets, class Entry>
const Entry* ws_tag_find(const Entry* table, uint32_t key) {
  const uint32_t home = (key >> 2) & (kBuckets - 1);
  for (int k = 0; k < kWsTagProbes; ++k) {
    const Entry& e = table[(home + uint32_t(k)) & (kBuckets - 1)];
    if (e.valid && e.key == key) return &e;
  }
  return nullptr;
}

// A packet in RAM after its link header: its key, length and hash.
struct WsGuestPacket {
  uint32_t key;
  WsTagHash tag;
  uint8_t opcode;
};
bool ws_read_packet(uint32_t header_address, WsGuestPacket* out);
// The current command carries a recent UI polygon tag (counted).
bool ws_ui_polygon_backdrop();
// Projection mode: the hashed sprite tag of the current command's packet
// (its group record), or null.
const SpriteTagEntry* gpu_ws_group_tag_lookup();

extern WsSettings ws_settings;
extern WsTagTables ws_tags;
extern WsSceneState ws_scene;
extern WsCoverage ws_coverage;

uint32_t ws_frame();
// The 2D decision and the projection count behind the GTE's queries.
int ws_decide_frame_is_2d();
void ws_count_projections(int32_t n);
// Whether the margin (before any frame test) is above zero with precise
// NCLIP on and widescreen not switched off by a mod.
int ws_nclip_widening();
