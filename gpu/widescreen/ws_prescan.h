// The display-list prescan: before a linked-list DMA sends a frame's list,
// every packet is recorded with a hash of its words and the flat HUD boxes
// of the top ordering-table rank are grouped, so that projection mode can
// anchor each HUD group instead of squashing it about the picture.
#pragma once

#include <cstdint>

#include "gpu/widescreen/ws_tags.h"

constexpr int kWsPrescanPackets = 8192;
constexpr int kWsUiItems = 2048;
constexpr uint16_t kWsNoRank = 0xFFFF;

struct WsUiItem {
  uint32_t key;  // family: palette, texture page, 24-line band, kind
  int32_t x, w, y, h;
  int32_t anchor;
  int32_t band_anchor;
  uint32_t root;
  uint32_t src;  // RAM offset of the command
  uint16_t rank;
  uint8_t opcode, full_area, not_axis;
  uint8_t centre;  // a split-screen centre HUD: drawn once in each half
  WsTagHash tag;
};

struct WsPrescanCounters {
  uint32_t rejected_opcode, not_axis, degenerate, too_big, cap, rank, stale;
  uint32_t stale_why[6];  // 1 group lookup, 2 missing, 3 header, 4 count, 5 words
  uint32_t stale_addr;
  uint32_t backing_panels;
  uint32_t enclosed_parts;
};

// Walks the list from its DMA start address; returns the packets recorded.
int gpu_ws_prescan_display_list(uint32_t address);
// The linked-list walk's check of each packet it sends.
void gpu_ws_prescan_check_packet(uint32_t address, uint32_t header);
void gpu_ws_prescan_check_packet_words(uint32_t address, uint32_t count);
// The order of the packet index: by the packet's key, then by its number.
bool gpu_ws_compare_prescan_index(uint16_t a, uint16_t b);
// The HUD group of the current GP0 command, or null.
const WsUiItem* gpu_ws_ui_group_lookup();

int gpu_ws_prescan_item_count();
const WsUiItem* gpu_ws_prescan_items();
uint32_t gpu_ws_prescan_generation();
void gpu_ws_prescan_counters(WsPrescanCounters* out);
// The selected ordering-table rank (-1 when none) and the dense flag.
int32_t gpu_ws_prescan_rank();
int gpu_ws_prescan_dense();
// Searches of the HUD groups for a command.
uint64_t gpu_ws_ui_group_lookups();
// The record as JSON members for the debug command; writes nothing past
// `size` (the text is cut there) and returns the length written.
int gpu_ws_ui_groups_json(char* buffer, int size);
// The GPU checkpoint keeps the record and puts it back.
void gpu_ws_prescan_checkpoint();
void gpu_ws_prescan_restore_checkpoint();
// Empties the record (new setting, reset).
void gpu_ws_prescan_clear();
