// The generic linked-list walker: one guest cycle per step, except that a
// non-empty header and its packet start share one.
#include "devices/dma/dma_list_walk.h"

#include <algorithm>

#include "core/timing/device_events.h"

namespace {

// Steps a guest linked list of packets against a cycle budget, and can also work out in advance
// when that walk will end. dma_list_walk_begin sets up the state, then repeated dma_list_walk
// calls resume it through the header, packet start and payload phases and hand what they find to
// the ops callbacks. dma_list_walk_cycles_to_end runs the same phases on local copies, so a change
// to the order or cost of the steps has to be made in both.
uint32_t translated(const DmaLinkedListOps* ops, void* ctx, uint32_t address) {
  return ops->translate ? ops->translate(ctx, address) : address;
}

bool accepted(const DmaLinkedListOps* ops, void* ctx, uint32_t address, uint32_t words) {
  return ops->on_packet ? ops->on_packet(ctx, address, words) : true;
}

// The walk is already idle when on_end runs and nothing touches it afterwards, so the callback
// sees a finished walk. Position and counters stay as the last step left them.
void end_walk(DmaListWalk* w, bool cut_short, const DmaLinkedListOps* ops, void* ctx) {
  w->active = 0;
  w->phase = 0;
  w->wait = 0;
  w->cut_short = cut_short;
  if (ops->on_end) ops->on_end(ctx, cut_short);
}

}  // namespace

void dma_list_walk_clear(DmaListWalk* walk) { *walk = {}; }

void dma_list_walk_begin(DmaListWalk* walk, uint32_t start, uint32_t header_limit) {
  *walk = {};
  walk->active = 1;
  walk->phase = 1;
  walk->start = walk->current = start;
  walk->wait = 1;
  walk->header_limit = header_limit;
  walk->slot_index = -1;
}

void dma_list_walk(DmaListWalk* w, uint32_t budget, const DmaLinkedListOps* ops, void* ctx) {
  if (!ops || budget == 0 || !w->active || !ops->read_word) return;
  if (budget < w->wait) {
    w->wait -= budget;
    return;
  }
  for (;;) {
    const uint32_t preceding = w->wait;
    w->wait = 0;
    uint32_t cost = 1;
    bool ended = false;
    bool cut_short = false;
    switch (w->phase) {
      case 1: {
        if (w->headers_read >= w->header_limit) {
          ended = cut_short = true;
          break;
        }
        w->current = translated(ops, ctx, w->current);
        const uint32_t header = ops->read_word(ctx, w->current);
        if (ops->on_header) ops->on_header(ctx, w->current, header);
        w->packet_words = header >> 24;
        w->word_index = 0;
        w->next = header & 0xFFFFFF;
        ++w->headers_read;
        ++w->words_read;
        if (w->packet_words > 0) {
          w->phase = 2;
          w->accept = 1;
          // Nothing is charged here, so the loop goes on to phase 2 even with the budget used up.
          // Header 0x02FFFFFF shares cycle 1 with its packet start, and its two words take cycles
          // 2 and 3.
          cost = 0;
          break;
        }
        ++w->slot_index;
        w->accept = accepted(ops, ctx, w->current, 0);
        if (w->next == kDmaListEnd)
          ended = true;
        else
          w->current = translated(ops, ctx, w->next);
        break;
      }
      case 2:
        w->accept = accepted(ops, ctx, w->current, w->packet_words);
        w->phase = 3;
        break;
      case 3: {
        const uint32_t address = translated(ops, ctx, w->current + 4 * w->word_index + 4);
        // The words of a refused packet are not read, yet they still count and take their cycles.
        // An accepted word is read even when there is no on_word.
        if (w->accept && ops->on_word) ops->on_word(ctx, address, ops->read_word(ctx, address));
        else if (w->accept) ops->read_word(ctx, address);
        ++w->word_index;
        ++w->words_read;
        if (w->word_index >= w->packet_words) {
          if (w->next == kDmaListEnd) {
            ended = true;
          } else {
            w->phase = 1;
            w->current = translated(ops, ctx, w->next);
          }
        }
        break;
      }
      default:
        ended = cut_short = true;
        break;
    }
    if (ended) return end_walk(w, cut_short, ops, ctx);
    budget -= preceding;
    w->wait = cost;
    if (budget < cost || (budget == 0 && cost != 0)) return;
  }
}

uint32_t dma_list_walk_cycles_to_end(const DmaListWalk* w, const DmaLinkedListOps* ops, void* ctx) {
  if (!w->active || !ops || !ops->read_word) return kNoDeviceEvent;
  // The walk's own steps, their costs summed up to the one that ends it.
  uint64_t t = w->wait;
  // The cap stays below kNoDeviceEvent so that a very long list is not mistaken for an idle walk.
  const auto at_end = [&t](uint64_t extra) {
    return uint32_t(std::clamp<uint64_t>(t + extra, 1, kNoDeviceEvent - 1));
  };
  uint32_t phase = w->phase, index = w->word_index, words = w->packet_words, next = w->next;
  uint32_t current = w->current, headers = w->headers_read;
  for (;;) {
    switch (phase) {
      case 1: {
        // The header limit also bounds this look-ahead, so a list that links back to itself still
        // returns.
        if (headers >= w->header_limit) return at_end(0);
        current = translated(ops, ctx, current);
        const uint32_t header = ops->read_word(ctx, current);
        words = header >> 24;
        index = 0;
        next = header & 0xFFFFFF;
        ++headers;
        if (words > 0) {
          phase = 2;
          break;
        }
        if (next == kDmaListEnd) return at_end(0);
        current = translated(ops, ctx, next);
        ++t;
        break;
      }
      case 2:
        phase = 3;
        ++t;
        break;
      case 3: {
        // A payload word is always taken, the last one ending or linking on.
        const uint32_t left = index < words ? words - index : 1;
        // The first word left is due at t itself, hence left - 1: with a wait of 1 and three words
        // left, the walk ends at cycle 3.
        if (next == kDmaListEnd) return at_end(left - 1);
        t += left;
        phase = 1;
        current = translated(ops, ctx, next);
        break;
      }
      default:
        return at_end(0);
    }
  }
}
