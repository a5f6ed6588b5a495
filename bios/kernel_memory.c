/* The kernel heap (B(00h), B(01h), C(08h)) and the control blocks allocated
   from it at start: exception chain heads, the process block, TCBs and
   EvCBs. Each block follows a word holding its size, bit 0 set while it is
   free; a freed block serves the next request it can hold. */
#include "kernel.h"

#define BLOCK_FREE 1u

static uint8_t* heap_start;
static uint8_t* heap_next;
static uint8_t* heap_end;

void sys_init_memory(uint8_t* start, uint32_t size) {
  heap_start = heap_next = (uint8_t*)(((uint32_t)start + 3) & ~3u);
  heap_end = (uint8_t*)(((uint32_t)start + size) & ~3u);
  if (heap_end < heap_start) heap_end = heap_start;
}

void* alloc_kernel_memory(uint32_t size) {
  if (size > (uint32_t)(heap_end - heap_start)) return 0;
  size = (size + 3) & ~3u;
  uint8_t* block = 0;
  for (uint8_t* at = heap_start; at < heap_next && !block; at += 4 + (*(uint32_t*)at & ~3u)) {
    uint32_t header = *(uint32_t*)at;
    if ((header & BLOCK_FREE) && (header & ~3u) >= size) {
      *(uint32_t*)at = header & ~3u;
      block = at + 4;
      size = header & ~3u;
    }
  }
  if (!block) {
    if ((uint32_t)(heap_end - heap_next) < size + 4) return 0;
    *(uint32_t*)heap_next = size;
    block = heap_next + 4;
    heap_next = block + size;
  }
  memset(block, 0, size);
  return block;
}

/* Only a block this heap handed out is taken back. */
void free_kernel_memory(void* block) {
  for (uint8_t* at = heap_start; at < heap_next; at += 4 + (*(uint32_t*)at & ~3u)) {
    if (at + 4 == block) {
      *(uint32_t*)at |= BLOCK_FREE;
      return;
    }
  }
}

static void* table_block(uint32_t table, uint32_t size) {
  void* block = alloc_kernel_memory(size);
  TABLE_WORD(table) = (uint32_t)block;
  TABLE_WORD(table + 4) = block ? size : 0;
  return block;
}

static int make_tables(uint32_t tcbs, uint32_t evcbs) {
  for (uint32_t offset = 0; offset < 0x58; offset += 4) TABLE_WORD(offset) = 0;
  sys_init_memory((uint8_t*)KERNEL_HEAP, KERNEL_HEAP_BYTES);
  if (tcbs == 0 || tcbs > KERNEL_HEAP_BYTES / sizeof(Tcb) || evcbs > KERNEL_HEAP_BYTES / sizeof(EvCb)) return 0;
  return table_block(EXCB_TABLE, 4 * sizeof(ExCb)) && table_block(PCB_TABLE, 4) &&
         table_block(TCB_TABLE, tcbs * sizeof(Tcb)) && (evcbs == 0 || table_block(EVCB_TABLE, evcbs * sizeof(EvCb)));
}

/* Counts that do not fit the heap (a damaged SYSTEM.CNF) get the
   defaults, never a table at 0. */
void init_kernel_memory(uint32_t tcbs, uint32_t evcbs) {
  if (make_tables(tcbs, evcbs)) return;
  printf("OpenBIOS: %u threads and %u events do not fit; using %u and %u\n", tcbs, evcbs, DEFAULT_TCBS,
         DEFAULT_EVCBS);
  make_tables(DEFAULT_TCBS, DEFAULT_EVCBS);
}

/* New control blocks as a disc's SYSTEM.CNF asks: every event and thread
   is gone and the default handlers are queued again. */
void set_configuration(uint32_t evcbs, uint32_t tcbs) {
  init_kernel_memory(tcbs, evcbs);
  init_threads();
  install_interrupt_handlers();
}
