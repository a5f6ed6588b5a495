// The linked-list walker of channel 2: packets headed by a word whose top
// byte counts the payload words and whose low 24 bits link the next header,
// ended by 0xFFFFFF. One guest cycle per step.
#pragma once

#include <cstdint>

#include "core/timing/device_events.h"

struct DmaListWalk {
  uint8_t active;
  uint8_t phase;  // 1 header, 2 packet start, 3 payload word
  uint8_t accept;
  uint8_t cut_short;
  uint32_t start;
  uint32_t current;
  uint32_t next;
  uint32_t packet_words;
  uint32_t word_index;
  uint32_t wait;
  uint32_t headers_read;
  uint32_t header_limit;
  uint32_t words_read;
  int32_t slot_index;
};

// Callbacks of a walk; read_word is required, the rest may be null.
struct DmaLinkedListOps {
  uint32_t (*translate)(void* ctx, uint32_t address);
  uint32_t (*read_word)(void* ctx, uint32_t address);
  void (*on_header)(void* ctx, uint32_t address, uint32_t header);
  bool (*on_packet)(void* ctx, uint32_t address, uint32_t word_count);
  void (*on_word)(void* ctx, uint32_t address, uint32_t word);
  void (*on_end)(void* ctx, bool cut_short);
};

constexpr uint32_t kDmaListEnd = 0xFFFFFF;
constexpr uint32_t kDmaGpuHeaderLimit = 0x40000;

void dma_list_walk_begin(DmaListWalk* walk, uint32_t start, uint32_t header_limit);
void dma_list_walk_clear(DmaListWalk* walk);
// Cycles before the next step may run (at least 1); kNoDeviceEvent when idle.
// Inline: the DMA's next-event answer asks at every step of a walk.
inline uint32_t dma_list_walk_wait(const DmaListWalk* walk) {
  if (!walk->active) return kNoDeviceEvent;
  return walk->wait ? walk->wait : 1;
}
void dma_list_walk(DmaListWalk* walk, uint32_t budget, const DmaLinkedListOps* ops, void* ctx);
// Cycles until the step that ends the walk runs, read ahead through the
// headers with translate and read_word only (at least 1; kNoDeviceEvent when
// idle or without a reader). Holds while the list in memory does not change.
uint32_t dma_list_walk_cycles_to_end(const DmaListWalk* walk, const DmaLinkedListOps* ops, void* ctx);
