/* The program heap (InitHeap, malloc, free, calloc, realloc): blocks with a
   size word in front; bit 0 of that word marks a free block. */
#include "kernel.h"

/* Serves allocations first-fit from one contiguous run of blocks. init_heap makes the run a single
   free block, malloc merges and splits blocks as it walks, and free only sets a bit, leaving
   merging to a later malloc. Sizes are multiples of 4, which keeps bit 0 spare for the flag. */
#define FREE_BIT 1u
#define HEADER 4u

static uint32_t* heap_start;
static uint32_t* heap_end;

static uint32_t* next_block(uint32_t* block) { return (uint32_t*)((uint8_t*)block + HEADER + (*block & ~3u)); }

void init_heap(void* start, uint32_t size) {
  heap_start = (uint32_t*)(((uint32_t)start + 3) & ~3u);
  heap_end = (uint32_t*)(((uint32_t)start + size) & ~3u);
  if ((uint8_t*)heap_end - (uint8_t*)heap_start < (int)(2 * HEADER)) {
    heap_start = heap_end = 0;
    return;
  }
  *heap_start = ((uint32_t)((uint8_t*)heap_end - (uint8_t*)heap_start) - HEADER) | FREE_BIT;
}

void* malloc(uint32_t size) {
  if (!heap_start) return 0;
  size = (size + 3) & ~3u;
  for (uint32_t* block = heap_start; block < heap_end; block = next_block(block)) {
    if (!(*block & FREE_BIT)) continue;
    /* Merge the free blocks that follow. */
    for (uint32_t* next = next_block(block); next < heap_end && (*next & FREE_BIT); next = next_block(block)) {
      *block += HEADER + (*next & ~3u);
    }
    uint32_t available = *block & ~3u;
    if (available < size) continue;
    /* Split only when the rest can hold a header and 4 bytes: 24 available for size 8 leaves a
       free block of 24 - 8 - 4 = 12, but 12 available is handed out whole. */
    if (available >= size + 2 * HEADER) {
      *block = size;
      *next_block(block) = (available - size - HEADER) | FREE_BIT;
    } else {
      *block = available;
    }
    return block + 1;
  }
  return 0;
}

void free(void* block) {
  if (block) ((uint32_t*)block)[-1] |= FREE_BIT;
}

void* calloc(uint32_t count, uint32_t size) {
  uint32_t bytes = count * size;
  void* block = malloc(bytes);
  if (block) memset(block, 0, bytes);
  return block;
}

void* realloc(void* block, uint32_t size) {
  if (!block) return malloc(size);
  if (size == 0) {
    free(block);
    return 0;
  }
  /* The old block is released only after the copy, so a failed allocation leaves it intact. */
  void* moved = malloc(size);
  if (!moved) return 0;
  uint32_t old = ((uint32_t*)block)[-1] & ~3u;
  memcpy(moved, block, old < size ? old : size);
  free(block);
  return moved;
}
