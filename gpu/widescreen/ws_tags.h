// Packet tags: marks on GP0 packets in guest RAM, keyed by the packet's RAM
// offset, stamped with the frame and guarded by a hash of the packet's words.
#pragma once

#include <cstdint>

constexpr uint32_t kWsTagBuckets = 4096;
constexpr int kWsTagProbes = 8;

struct PacketTagEntry {
  uint32_t key;
  uint32_t frame;
  int8_t value;
  uint8_t valid;
  uint32_t words;
  uint64_t hash;
};

struct WsTagStats {
  uint64_t tag_calls, tag_rejected, hit, stale, guard_mismatch;
  uint32_t last_tag_frame, last_hit_frame;
};

// A packet's word count and the 64-bit hash of its words' bytes.
struct WsTagHash {
  uint32_t words;
  uint64_t hash;
  bool operator==(const WsTagHash&) const = default;
};
WsTagHash gpu_ws_tag_hash(const uint32_t* words, uint32_t count);
// 1 found and current (value stored when out is set), 0 not found, -1 stale,
// -2 the packet changed since it was tagged.
int gpu_packet_tag_lookup(const PacketTagEntry* table, uint32_t key, uint32_t words, uint32_t frame, int* out);

// Writers, given the guest address of the packet's link header word.
int gpu_ws_tag_packet(uint32_t address, int32_t side);
int gpu_ws_tag_quad_packet(uint32_t address);

// Lookups for the current GP0 command.
int gpu_ws_side_tag_lookup(int* side);
int gpu_ws_quad_tagged();
// The side tags' statistics ("hud") and the UI polygon tags' ("background").
void gpu_ws_get_tag_stats(WsTagStats* hud, WsTagStats* background);

// ---- UI polygon, scale and anchor tags ----

// An opaque polygon of the game's UI layer: a backdrop in native-wide mode.
int gpu_ws_tag_ui_polygon(uint32_t address);
int gpu_ws_ui_tags_active();
int gpu_ws_ui_tags_recent();
// A horizontal scale (1..64) for a flat or shaded quad, about the picture's centre.
int gpu_ws_tag_packet_scale(uint32_t address, float scale);
// 1 when the current quad carries a scale tag (scaled when its factor is usable).
int gpu_ws_scale_tagged_quad(int32_t* xs, int32_t* ys);
// The native-wide edge a HUD packet moves to (sign of side), keyed by its
// link header; returns 1 for a left side.
int gpu_ws_tag_packet_anchor(uint32_t address, int32_t side);
// A packet whose vertex X are 16-bit (drawn past the 11-bit range) in
// native-wide frames.
void gpu_ws_tag_packet_wide_coords(uint32_t address, int flag);
// The current command's anchor side, when tagged within the last 2 frames.
int gpu_ws_anchor_side(int* side);

// ---- Background tags ----

// A variable sprite (0x64/0x65) that is a background: native-wide clears the
// margins beside it; with a repeat period (1..4096) it continues into them.
int gpu_ws_tag_sprite_packet(uint32_t address);
int gpu_ws_tag_sprite_size(uint32_t address, uint32_t size);
// The executor's steps for variable textured rectangles: the margin fill
// before adjustment (y after the draw offset), the continuation after the
// rectangle was drawn at its final place.
void gpu_ws_background_margin_fill(int32_t y, int32_t h);
void gpu_ws_background_continuation(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v, int32_t clut_x,
                                    int32_t clut_y, uint32_t texpage);

// ---- Sprite tags ----

struct GuestContext;
// The overlay hook of the game's sprite routine: records the anchor X read
// from the configured halfword for the packet a0 points at.
void gpu_ws_sprite_tag_hook(GuestContext* ctx);
// A hashed sprite tag on the packet whose link header is at `address`, with
// its anchor X and tiling; 1 when recorded.
int gpu_ws_tag_sprite(uint32_t address, int32_t anchor_x, int32_t tile_pitch, int32_t tile_width);
// The same for a strip of whole tiles: a tile width of 1..256 repeating
// every 1..4096 pixels, never closer than its width; 0 for anything else.
int gpu_ws_tag_sprite_range_checked(uint32_t address, int32_t anchor_x, int32_t tile_pitch, int32_t tile_width);
// The same with an X span [start, end) whose ends squash about their own anchors.
int gpu_ws_tag_sprite_span(uint32_t address, int32_t anchor_x, int32_t span_start, int32_t span_end,
                           int32_t anchor_start, int32_t anchor_end);
int gpu_ws_is_sprite_tagged();
// Projection mode: a quad of a hashed sprite tag's group maps its X onto the
// squashed span, or squashes about the group's anchor.
void gpu_ws_group_remap_x(int32_t* xs);
// A projection-mode background strip with a hashed sprite tag's tile pitch,
// drawn tile by tile at squashed positions: true when drawn. Otherwise, with
// a tile width, the rectangle narrows to one tile (x, w and u change).
bool gpu_ws_tiled_strip(int32_t* x, int32_t y, int32_t* w, int32_t h, int32_t* u, int32_t v, uint32_t c0, bool raw,
                        bool semi, int32_t clut_x, int32_t clut_y, uint32_t texpage);
// The current command's sprite anchor X while a ratio applies (1 when found).
int gpu_ws_anchor_tag_lookup(int32_t* anchor_x);

// Backdrop classing of the current GP0 primitive: 0 normal, 1 backdrop
// (stretched over the native-wide margins), 2 textured edge.
int gpu_ws_backdrop_class();
// A debug selection of backdrop primitives replacing the settings: mode 1
// packets at [lo, hi), 2 textured polygons and sprites with CLUT `value`,
// 3 textured polygons with texture page `value` (9 bits), 4 sprite-tagged,
// 5 textured and not sprite-tagged, 6 textured, 7 all, 8 untextured;
// any other mode switches it off.
void gpu_ws_set_debug_stretch(int mode, uint32_t lo, uint32_t hi, uint32_t value);
// Keeps the counts of selected primitives (and of them sprite-tagged) since
// the last call for reporting, starts new ones and returns the tagged count.
uint64_t gpu_ws_stretch_counters_take();
void gpu_ws_stretch_counters_last(uint64_t* matches, uint64_t* tagged);
// The game's flat-backdrop setting, kept for the OpenGL renderer.
void gpu_ws_set_flat_backdrop(int flag);
int gpu_ws_flat_backdrop();
// Primitives before the frame's first Gouraud polygon are backdrop.
void gpu_ws_set_phase_backdrop(int flag);
// Textured polygons are textured edges; the scale (0 or 100..400) is kept.
void gpu_ws_set_textured_edges(int flag, int32_t scale);
// The textured-edge stretch in percent (0: the backdrop's).
int32_t gpu_ws_textured_edge_scale();
void gpu_ws_clear_tags();
