// Display-list prescan, HUD box selection and the per-packet checks.
#include "gpu/widescreen/ws_prescan.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/core.h"
#include "gpu/gpu_state.h"
#include "gpu/ports.h"
#include "gpu/widescreen/ws_adjust.h"
#include "gpu/widescreen/ws_bounded_text.h"
#include "gpu/widescreen/ws_geometry.h"
#include "gpu/widescreen/ws_local_viewport.h"
#include "gpu/widescreen/ws_state.h"
#include "gpu/widescreen/ws_tags.h"

namespace {

// Reads the game's linked display list ahead of drawing, picks out the HUD boxes and gives each
// group an anchor. The walk records each packet's header and hash and ranks commands by the empty
// packets passed so far. Selection keeps boxes of the highest rank plus the panels that belong to
// them. While the list is drawn, the packet checks compare memory with the record, and the group
// lookup finds the item for the current command. A mismatch empties the whole record, so a changed
// list gets no anchors from old data. One shared record holds all this, with a second for
// checkpoints.
constexpr uint32_t kListEnd = 0x00FFFFFF;

// The header holds the word count in its top byte and the next packet's address in the low 24
// bits.
struct WsPrescanPacket {
  uint32_t key, header;
  WsTagHash tag;
};

// A box that was turned down for its rank; the first eight are kept for the JSON report.
struct DroppedItem {
  uint8_t opcode;
  uint16_t rank;
  int32_t x, w, y, h;
};

struct WsPrescanState {
  DroppedItem dropped[8];
  int dropped_count = 0;
  uint32_t generation = 0;
  int packet_count = 0, item_count = 0;
  uint16_t rank = kWsNoRank;
  bool dense = false;
  // A running total: neither a new prescan nor a clear resets it.
  uint64_t group_lookups = 0;
  WsPrescanCounters counters{};
  WsPrescanPacket packets[kWsPrescanPackets];
  WsUiItem items[kWsUiItems];
  // Packet numbers sorted by key, for the binary search. The order is valid only while
  // index_generation equals generation.
  uint16_t index[kWsPrescanPackets];
  uint32_t index_generation = ~0u;
};
WsPrescanState prescan;
WsPrescanState checkpoint;  // the record as the GPU checkpoint took it

// Copies a record's state and the used parts of its tables.
void copy_record(const WsPrescanState& from, WsPrescanState& to) {
  std::copy_n(from.dropped, from.dropped_count, to.dropped);
  to.dropped_count = from.dropped_count;
  to.generation = from.generation;
  to.packet_count = from.packet_count;
  to.item_count = from.item_count;
  to.rank = from.rank;
  to.dense = from.dense;
  to.group_lookups = from.group_lookups;
  to.counters = from.counters;
  std::copy_n(from.packets, from.packet_count, to.packets);
  std::copy_n(from.items, from.item_count, to.items);
  to.index_generation = ~0u;  // rebuilt on first use
}

uint32_t peek(uint32_t address) {
  uint32_t word = 0;
  psx_mem_peek32(address, &word);
  return word;
}

void empty_record() {
  prescan.item_count = prescan.packet_count = 0;
  // The new generation makes the sorted index stale, so the next packet search rebuilds it.
  ++prescan.generation;
  prescan.rank = kWsNoRank;
  prescan.dense = false;
}

// The reasons are: 1, the current command differs from its item; 2, the packet was not recorded;
// 3, its header changed; 4, its word count differs; 5, its words hash differently.
void invalidate(int why, uint32_t key) {
  WsPrescanCounters& c = prescan.counters;
  ++c.stale_why[why];
  c.stale_addr = key;
  ++c.stale;
  empty_record();
}

// Sign-extends the low 11 bits and discards the rest, so a raw vertex word can be passed: 0x3FF
// gives 1023, 0x400 gives -1024 and 0x7FF gives -1.
int32_t sign11(uint32_t v) { return int32_t(v << 21) >> 21; }

struct WalkContext {
  int32_t area_left, area_right;
  int32_t origin_x = 0;  // the local viewport's X origin, 0 without a split
  // Stays at this value until the first empty packet; drawing commands before that are not
  // examined.
  uint16_t rank_counter = kWsNoRank;
  int top_rank = -1;
  int32_t width, height, display_width;
};

// One drawing command of the list: an item when it is a flat HUD box.
void classify(const uint32_t* w, int n, uint32_t command_address, WalkContext& ctx) {
  WsPrescanCounters& c = prescan.counters;
  const uint8_t op = uint8_t(w[0] >> 24);
  int32_t xs[4], ys[4];
  int vertices = 0;
  int32_t left, top, width, height;
  bool not_axis = false;
  // Opcodes below 0x40 are polygons, 0x40 to 0x5F lines and 0x60 to 0x7F rectangles. Bit 0x04
  // means textured, 0x08 a quad and 0x10 shaded.
  const bool polygon = op < 0x40, textured = op & 0x04;
  if (polygon) {
    vertices = (op & 0x08) ? 4 : 3;
    // Words from one vertex to the next: 1 when flat, one more for texture coordinates and one
    // more for a colour. The first colour shares the command word, so the first vertex is at word
    // 1 in each form.
    const int stride = 1 + (textured ? 1 : 0) + ((op & 0x10) ? 1 : 0);
    for (int i = 0; i < vertices; ++i) {
      xs[i] = sign11(w[1 + i * stride]);
      ys[i] = sign11(w[1 + i * stride] >> 16);
    }
    // A triangle also counts as not a rectangle, but only quads raise the counter. Both stay
    // candidates, since they may turn out to be enclosed parts.
    not_axis = vertices == 3 || !gpu_quad_is_axis_rect(xs, ys);
    if (vertices == 4 && not_axis) ++c.not_axis;
    left = *std::min_element(xs, xs + vertices);
    top = *std::min_element(ys, ys + vertices);
    width = *std::max_element(xs, xs + vertices) - left;
    height = *std::max_element(ys, ys + vertices) - top;
  } else if (op < 0x60) {
    ++c.rejected_opcode;
    return;
  } else {
    left = sign11(w[1]);
    top = sign11(w[1] >> 16);
    // Size code 0 has its own size word, placed after the texture word if there is one. The other
    // codes are fixed squares of 1, 8 and 16 pixels.
    const int kind = (op >> 3) & 3;
    if (kind == 0) {
      const uint32_t size = w[textured ? 3 : 2];
      width = int32_t(std::min<uint32_t>(size & 0xFFFF, 1023));
      height = int32_t(std::min<uint32_t>(size >> 16, 511));
    } else {
      width = height = kind == 1 ? 1 : kind == 2 ? 8 : 16;
    }
  }
  if (width == 0 || height == 0) {
    ++c.degenerate;
    return;
  }
  // Drops boxes that look like backgrounds. On a 320 by 240 display that is one from x <= 5 to a
  // right edge >= 315, or one wider than 160 and taller than 60.
  const int32_t slack = ctx.width / 64;
  if ((left <= slack && left + width >= ctx.width - slack) || (width > ctx.width / 2 && height > ctx.height / 4)) {
    ++c.too_big;
    return;
  }
  if (prescan.item_count == kWsUiItems) {
    ++c.cap;
    return;
  }
  // The key starts from the palette field of a textured command, so parts drawn with the same
  // palette get related keys; untextured ones start at 0.
  uint32_t key = (textured || !polygon) ? uint32_t(textured ? w[2] >> 16 : 0) * 0x9E3779B1u : 0;
  // The texture page sits in the second vertex's texture word: word 4 in a flat quad, word 5 in a
  // shaded one.
  if (polygon && textured) key ^= (w[2 + 1 + ((op & 0x10) ? 1 : 0) + 1] >> 5) & 0xFF800;
  const int32_t cy = top + height / 2;
  // Multiplying by 43691 and shifting by 17 divides by 3, and the mask leaves steps of 24 lines: a
  // centre at 100 gives 33, then 32, which is band 4.
  if (cy >= 0) key ^= uint32_t((int64_t(cy) * 43691) >> 17) & 0xF8;
  // Polygons and rectangles flip different low bits so that their keys differ. A polygon key of 1
  // is left alone because flipping it would give 0.
  key = polygon ? (key == 1 ? 1 : key ^ 1) : key ^ 2;
  WsUiItem& item = prescan.items[prescan.item_count++];
  item = {};
  item.key = key;
  // X is stored relative to the shown half so that grouping works within it; the origin is added
  // back to the anchor later.
  item.x = left - ctx.origin_x;
  item.w = width;
  item.y = top;
  item.h = height;
  item.root = uint32_t(prescan.item_count - 1);
  // The group lookup matches a drawn command on this offset, so both must use the same address
  // conversion.
  item.src = psx_mem_dma_word_offset(command_address);
  item.rank = ctx.rank_counter;
  item.opcode = op;
  // The area edges are inclusive, hence the + 1: an area from 0 to 319 covers a 320-pixel display.
  item.full_area = ctx.area_right - ctx.area_left + 1 >= ctx.display_width;
  item.not_axis = not_axis;
  item.tag = gpu_ws_tag_hash(w, uint32_t(n));
}

// Boxes are half-open, so two that only touch at an edge do not overlap.
bool overlaps_x(const WsUiItem& a, const WsUiItem& b) { return a.x < b.x + b.w && b.x < a.x + a.w; }
bool overlaps(const WsUiItem& a, const WsUiItem& b) { return overlaps_x(a, b) && a.y < b.y + b.h && b.y < a.y + a.h; }

// Whether the union of the boxes covers `inner`: every cell between the
// boxes' edges inside it lies in one of them.
bool union_covers(const WsUiItem& inner, const WsUiItem* const* boxes, int n) {
  if (n == 0) return false;
  // Each box edge becomes a grid line, so no box covers a cell only in part and testing whole
  // cells is exact. Boxes spanning 0 to 6 and 6 to 10 together cover an inner box from 0 to 10,
  // though neither does alone.
  std::vector<int32_t> xs{inner.x, inner.x + inner.w}, ys{inner.y, inner.y + inner.h};
  for (int i = 0; i < n; ++i) {
    xs.insert(xs.end(), {boxes[i]->x, boxes[i]->x + boxes[i]->w});
    ys.insert(ys.end(), {boxes[i]->y, boxes[i]->y + boxes[i]->h});
  }
  std::sort(xs.begin(), xs.end());
  std::sort(ys.begin(), ys.end());
  for (size_t a = 0; a + 1 < xs.size(); ++a) {
    // Skips columns outside the inner box and the empty ones that duplicate edges create.
    if (xs[a] < inner.x || xs[a + 1] > inner.x + inner.w || xs[a] == xs[a + 1]) continue;
    for (size_t b = 0; b + 1 < ys.size(); ++b) {
      if (ys[b] < inner.y || ys[b + 1] > inner.y + inner.h || ys[b] == ys[b + 1]) continue;
      bool covered = false;
      for (int i = 0; i < n && !covered; ++i) {
        const WsUiItem& r = *boxes[i];
        covered = r.x <= xs[a] && xs[a + 1] <= r.x + r.w && r.y <= ys[b] && ys[b + 1] <= r.y + r.h;
      }
      if (!covered) return false;
    }
  }
  return true;
}

// Top-rank parts that are not rectangles but lie wholly inside selected boxes.
void select_enclosed(const WsUiItem* items, int n, uint16_t top, bool* selected) {
  std::vector<const WsUiItem*> around;
  for (int i = 0; i < n; ++i) {
    // Parts added here do not serve as cover for others, because the cover must be rectangular;
    // the result therefore does not depend on the item order.
    if (selected[i] || items[i].rank != top || !items[i].not_axis) continue;
    around.clear();
    for (int j = 0; j < n; ++j)
      if (selected[j] && !items[j].not_axis && overlaps(items[j], items[i])) around.push_back(&items[j]);
    if (union_covers(items[i], around.data(), int(around.size()))) {
      selected[i] = true;
      ++prescan.counters.enclosed_parts;
    }
  }
}

// Each group's items anchor bands at the group's left edge, or its right
// edge when the group's centre lies at or past half the display height.
void set_band_anchors(WsUiItem* items, int n, int32_t height) {
  const int32_t h2 = height / 2;
  for (int i = 0; i < n; ++i) {
    int32_t left = INT32_MAX, right = INT32_MIN;
    for (int j = 0; j < n; ++j) {
      if (items[j].root != items[i].root) continue;
      left = std::min(left, items[j].x);
      right = std::max(right, items[j].x + items[j].w);
    }
    items[i].band_anchor = (left + right) / 2 < h2 ? left : right;
  }
}

// A split-screen game's HUD group over the centre of the picture is drawn
// once per half: its items anchor at the centre and carry the centre flag.
void mark_centre_groups(WsUiItem* items, int n, const WalkContext& ctx) {
  const int32_t w = ctx.width;
  for (int i = 0; i < n; ++i) {
    // Handles each group once, at the item whose index is the group's root.
    if (items[i].root != uint32_t(i)) continue;
    int32_t left = INT32_MAX, right = INT32_MIN, top = INT32_MAX, bottom = INT32_MIN;
    bool full_area = true;
    for (int j = 0; j < n; ++j) {
      if (items[j].root != uint32_t(i)) continue;
      left = std::min(left, items[j].x);
      right = std::max(right, items[j].x + items[j].w);
      top = std::min(top, items[j].y);
      bottom = std::max(bottom, items[j].y + items[j].h);
      full_area = full_area && items[j].full_area;
    }
    // On a 320 by 240 display the group must straddle x = 160, be at most 160 wide and 60 high,
    // and have every item drawn with a full-width area.
    if (!full_area || !(left < w / 2 && w / 2 < right) || right - left > w / 2 || bottom - top > ctx.height / 4)
      continue;
    for (int j = 0; j < n; ++j) {
      if (items[j].root != uint32_t(i)) continue;
      items[j].centre = 1;
      items[j].anchor = ctx.origin_x + w / 2;
    }
  }
}

bool contains(const WsUiItem& outer, const WsUiItem& inner) {
  return outer.x <= inner.x && outer.y <= inner.y && outer.x + outer.w >= inner.x + inner.w &&
         outer.y + outer.h >= inner.y + inner.h;
}

int32_t vertical_gap(const WsUiItem& a, const WsUiItem& b) {
  if (a.y + a.h <= b.y) return b.y - (a.y + a.h);
  if (b.y + b.h <= a.y) return a.y - (b.y + b.h);
  return 0;
}

// Keeps the top rank's flat boxes and the untextured panels behind them one
// rank lower; groups them and gives each its anchor.
void select_and_group(const WalkContext& ctx) {
  WsPrescanCounters& c = prescan.counters;
  const int n = prescan.item_count;
  if (n == 0) return;
  if (ctx.top_rank < 0) {
    c.rank += uint32_t(n);
    prescan.item_count = 0;
    return;
  }
  WsUiItem* items = prescan.items;
  const uint16_t top = uint16_t(ctx.top_rank);
  prescan.rank = top;
  bool selected[kWsUiItems] = {};
  int second = -1;
  for (int i = 0; i < n; ++i) {
    if (items[i].not_axis) continue;
    // The first pass takes the top rank's rectangles and finds the next lower rank that holds one,
    // which need not be the top rank minus one.
    if (items[i].rank == top) selected[i] = true;
    else if (items[i].rank < top) second = std::max(second, int(items[i].rank));
  }
  for (bool grew = second >= 0; grew;) {
    grew = false;
    for (int i = 0; i < n; ++i) {
      const WsUiItem& p = items[i];
      if (selected[i] || p.not_axis || p.rank != second) continue;
      // Matches untextured quads, flat or shaded (0x28, 0x2A, 0x38, 0x3A), and untextured
      // rectangles of free size (0x60).
      const bool untextured_panel = (p.opcode & 0xEC) == 0x28 || (p.opcode & 0xFC) == 0x60;
      for (int j = 0; j < n && !selected[i]; ++j) {
        // Only top-rank boxes can pull in a panel, so a panel just added does not bring in others
        // of its own rank.
        if (!selected[j] || items[j].rank != top) continue;
        const bool behind = untextured_panel && contains(p, items[j]);
        // A small box may be textured: it qualifies if it shares columns with a selected box and
        // lies less than 5 lines above or below it.
        const bool beside = p.w <= ctx.width / 4 && p.h <= ctx.height / 4 && overlaps_x(p, items[j]) &&
                            vertical_gap(p, items[j]) < 5;
        if (behind || beside) {
          selected[i] = grew = true;
          ++c.backing_panels;
        }
      }
    }
  }
  // Must follow the panel step, because panels selected there also count as cover for the enclosed
  // parts.
  select_enclosed(items, n, top, selected);
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    if (selected[i]) {
      // Compacts in place and keeps list order; the write position does not pass the read
      // position.
      items[kept++] = items[i];
    } else if (prescan.dropped_count < 8) {
      prescan.dropped[prescan.dropped_count++] = {items[i].opcode, items[i].rank, items[i].x, items[i].w, items[i].y,
                                                  items[i].h};
    }
  }
  c.rank += uint32_t(n - kept);
  prescan.item_count = kept;
  prescan.dense = kept >= 32 && !ws_settings.gte_game_mode && !ws_local_viewport_native_wide_ok();
  WsUiBox boxes[kWsUiItems];
  for (int i = 0; i < kept; ++i) boxes[i] = {items[i].key, items[i].x, items[i].w, items[i].y, items[i].h, 0, 0};
  gpu_ws_group_ui_boxes(boxes, kept, ctx.width, prescan.dense, ws_settings.auto_ui_anchor_in_place);
  for (int i = 0; i < kept; ++i) {
    // Grouping worked in coordinates of the shown half, so the origin turns the anchor back into a
    // drawing coordinate.
    items[i].anchor = boxes[i].anchor + ctx.origin_x;
    items[i].root = boxes[i].group;
  }
  set_band_anchors(items, kept, ctx.height);
  // Runs after grouping because it needs the final roots and replaces the anchors given above.
  if (ws_settings.mode == kWsProjection && ws_local_viewport_on() && gpu_local_viewport_state_ok())
    mark_centre_groups(items, kept, ctx);
}

bool prescan_applies() {
  return ws_settings.auto_ui_squash && ws_settings.proj_num != ws_settings.proj_den && !ws_decide_frame_is_2d();
}

// The index is sorted on the first search after the record changes. If a key was recorded twice,
// the packet visited first is returned.
const WsPrescanPacket* find_packet(uint32_t key) {
  if (prescan.index_generation != prescan.generation) {
    for (int i = 0; i < prescan.packet_count; ++i) prescan.index[i] = uint16_t(i);
    std::sort(prescan.index, prescan.index + prescan.packet_count,
              [](uint16_t a, uint16_t b) { return gpu_ws_compare_prescan_index(a, b); });
    prescan.index_generation = prescan.generation;
  }
  const uint16_t* begin = prescan.index;
  const uint16_t* end = begin + prescan.packet_count;
  const uint16_t* at = std::lower_bound(begin, end, key,
                                        [](uint16_t i, uint32_t k) { return prescan.packets[i].key < k; });
  return at != end && prescan.packets[*at].key == key ? &prescan.packets[*at] : nullptr;
}

// The buffer holds 256 words. The caller compares the count with the recorded one first, and that
// came from an 8-bit header field, so it is at most 255.
WsTagHash hash_guest_words(uint32_t address, uint32_t count) {
  uint32_t words[256];
  for (uint32_t i = 0; i < count; ++i) words[i] = peek(address + 4 + 4 * i);
  return gpu_ws_tag_hash(words, count);
}

}  // namespace

// Equal keys fall back to visiting order, which makes the sort result fixed although std::sort is
// not stable.
bool gpu_ws_compare_prescan_index(uint16_t a, uint16_t b) {
  const uint32_t ka = prescan.packets[a].key, kb = prescan.packets[b].key;
  return ka != kb ? ka < kb : a < b;
}

int gpu_ws_prescan_display_list(uint32_t address) {
  // Emptied before the applies test, so that a frame without prescan does not keep the previous
  // list's items.
  empty_record();
  prescan.counters = {};
  prescan.dropped_count = 0;
  if (!prescan_applies()) return 0;
  const GpuState& s = gpu_regs;
  WalkContext ctx{int32_t(s.draw_area_left), int32_t(s.draw_area_right)};
  ctx.width = gpu_display_base_width();
  ctx.height = gpu_ws_display_height();
  ctx.display_width = gpu_display_width_or_default();
  ctx.origin_x = gpu_local_viewport_x();
  for (uint32_t at = address & kListEnd; at != kListEnd;) {
    // The cap also ends a list that loops back on itself. The record is emptied rather than left
    // partial, as later packets would be missing from it and be reported as stale.
    if (prescan.packet_count == kWsPrescanPackets) {
      ++prescan.counters.cap;
      empty_record();
      return 0;
    }
    const uint32_t header = peek(at);
    const uint32_t count = header >> 24;
    uint32_t words[256];
    for (uint32_t i = 0; i < count; ++i) words[i] = peek(at + 4 + 4 * i);
    prescan.packets[prescan.packet_count++] = {psx_mem_dma_word_offset(at), header, gpu_ws_tag_hash(words, count)};
    // An empty packet, as an ordering table entry is, starts the next rank, so commands further
    // down the list rank higher.
    if (count == 0) ++ctx.rank_counter;
    for (uint32_t i = 0; i < count;) {
      const uint8_t op = uint8_t(words[i] >> 24);
      const int n = gpu_gp0_command_words(op);
      // Stops at a command of unknown length, at an image upload, whose data is not part of the
      // command length, and at a command cut off by the packet's end. The walk still goes on to
      // the next packet.
      if (n <= 0 || (op >= 0xA0 && op <= 0xBF) || i + uint32_t(n) > count) break;
      if (op == 0xE3) ctx.area_left = int32_t(words[i] & 0x3FF);
      if (op == 0xE4) ctx.area_right = int32_t(words[i] & 0x3FF);
      if (op >= 0x20 && op < 0x80 && ctx.rank_counter != kWsNoRank) {
        // Raised before the command is classified, so a line or oversized box can set the top rank
        // too. If that rank then holds no rectangle, no item is kept.
        ctx.top_rank = std::max(ctx.top_rank, int(ctx.rank_counter));
        classify(words + i, n, at + 4 + 4 * i, ctx);
      }
      i += uint32_t(n);
    }
    at = header & kListEnd;
  }
  select_and_group(ctx);
  return prescan.packet_count;
}

void gpu_ws_prescan_check_packet(uint32_t address, uint32_t header) {
  // Without items there is nothing to protect, so the search is skipped; this also keeps one
  // mismatch from being counted again for each later packet.
  if (prescan.item_count == 0) return;
  const uint32_t key = psx_mem_dma_word_offset(address);
  const WsPrescanPacket* p = find_packet(key);
  if (!p) invalidate(2, key);
  else if (p->header != header) invalidate(3, key);
}

void gpu_ws_prescan_check_packet_words(uint32_t address, uint32_t count) {
  if (prescan.item_count == 0) return;
  const uint32_t key = psx_mem_dma_word_offset(address);
  // The word count is tested before memory is read again, so the costlier hash runs only when the
  // lengths agree.
  const WsPrescanPacket* p = find_packet(key);
  if (!p) invalidate(2, key);
  else if (p->tag.words != count) invalidate(4, key);
  else if (p->tag != hash_guest_words(address, count)) invalidate(5, key);
}

// Returns the item behind the current GP0 command, or null. The pointer leads into the shared
// record, so use it before the next prescan or restore overwrites the entry.
const WsUiItem* gpu_ws_ui_group_lookup() {
  if (!ws_settings.auto_ui_squash || prescan.item_count == 0 || ws_settings.proj_num == ws_settings.proj_den)
    return nullptr;
  const uint32_t source = gpu_regs.gp0_cmd_source_addr;
  if (source == 0xFFFFFFFFu || ws_decide_frame_is_2d()) return nullptr;
  ++prescan.group_lookups;
  const uint32_t key = psx_mem_dma_word_offset(source & 0x1FFFFFFF);
  const uint32_t n = uint32_t(std::max(0, gpu_gp0_command_words(uint8_t(gpu_regs.gp0_cmd_buf[0] >> 24))));
  for (int i = 0; i < prescan.item_count; ++i) {
    const WsUiItem& item = prescan.items[i];
    if (item.src != key) continue;
    // The address alone is not enough, as the game may have rewritten the packet since the walk.
    // On a mismatch the whole record is dropped, not just this item.
    if (item.tag == gpu_ws_tag_hash(gpu_regs.gp0_cmd_buf, n)) return &item;
    invalidate(1, key);
    return nullptr;
  }
  return nullptr;
}

int gpu_ws_prescan_item_count() { return prescan.item_count; }
const WsUiItem* gpu_ws_prescan_items() { return prescan.items; }
uint32_t gpu_ws_prescan_generation() { return prescan.generation; }
void gpu_ws_prescan_counters(WsPrescanCounters* out) { *out = prescan.counters; }
int32_t gpu_ws_prescan_rank() { return prescan.rank == kWsNoRank ? -1 : int32_t(prescan.rank); }
int gpu_ws_prescan_dense() { return prescan.dense; }
uint64_t gpu_ws_ui_group_lookups() { return prescan.group_lookups; }

// Save and restore copy only the used parts of the tables, and the sorted index is rebuilt by the
// next search.
void gpu_ws_prescan_checkpoint() { copy_record(prescan, checkpoint); }
void gpu_ws_prescan_restore_checkpoint() { copy_record(checkpoint, prescan); }

void gpu_ws_prescan_clear() {
  empty_record();
  prescan.counters = {};
  prescan.dropped_count = 0;
}

// Writes the fields without enclosing braces, so the caller must supply them, and returns the text
// length.
int gpu_ws_ui_groups_json(char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  BoundedText t{buffer, size};
  const WsPrescanCounters& c = prescan.counters;
  const bool active = ws_settings.proj_num != ws_settings.proj_den && !ws_decide_frame_is_2d();
  t.add("\"active\":%d,\"squash\":%d,\"dense\":%d,\"rank\":%d,\"disp_x\":%d,\"disp_w\":%d,\"join_gap\":%d,",
        int(active), int(ws_settings.auto_ui_squash), int(prescan.dense),
        prescan.rank == kWsNoRank ? -1 : int(prescan.rank), gpu_local_viewport_x(), gpu_display_base_width(), 24);
  t.add("\"rejected\":{\"opcode\":%u,\"not_axis\":%u,\"degenerate\":%u,\"too_big\":%u,\"cap\":%u,\"rank\":%u,"
        "\"stale\":%u},",
        c.rejected_opcode, c.not_axis, c.degenerate, c.too_big, c.cap, c.rank, c.stale);
  t.add("\"stale_why\":[%u,%u,%u,%u,%u],\"stale_addr\":\"0x%08X\",\"backing_panels\":%u,\"enclosed_parts\":%u,"
        "\"n\":%u,",
        c.stale_why[1], c.stale_why[2], c.stale_why[3], c.stale_why[4], c.stale_why[5], c.stale_addr,
        c.backing_panels, c.enclosed_parts, uint32_t(prescan.item_count));
  t.add("\"rank_dropped\":[");
  // Stops early to leave room for an entry and the closing text; the item loop below does the same
  // with a larger reserve.
  for (int i = 0; i < prescan.dropped_count && t.length < size - 120; ++i) {
    const DroppedItem& d = prescan.dropped[i];
    t.add("%s{\"op\":\"%02x\",\"rank\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d}", i ? "," : "", d.opcode,
          d.rank, d.x, d.w, d.y, d.h);
  }
  t.add("],\"items\":[");
  for (int i = 0; i < prescan.item_count && t.length < size - 220; ++i) {
    const WsUiItem& it = prescan.items[i];
    // Repeats the band that went into the item's key: the centre line divided by 24, so a centre
    // at 100 prints band 4.
    const int32_t centre = it.y + it.h / 2;
    t.add("%s{\"i\":%u,\"op\":\"%02x\",\"key\":\"%08x\",\"root\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d,"
          "\"band\":%u,\"family\":%u,\"anchor\":%d,\"src\":\"%08x\"}",
          i ? "," : "", uint32_t(i), it.opcode, it.key, it.root, it.x, it.w, it.y, it.h,
          centre < 0 ? 0u : uint32_t(centre / 24) & 31, it.opcode < 0x60 ? 1u : 2u, it.anchor, it.src);
  }
  t.add("]");
  return t.length;
}
