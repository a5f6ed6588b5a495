/* The kernel heap (B(00h)) and the control blocks allocated from it at
   start: exception chain heads, the process block, TCBs and EvCBs. */
#include "kernel.h"

static uint8_t* kernel_heap_next;

void* alloc_kernel_memory(uint32_t size) {
  size = (size + 3) & ~3u;
  if (kernel_heap_next + size > (uint8_t*)(KERNEL_HEAP + KERNEL_HEAP_BYTES)) return 0;
  void* block = kernel_heap_next;
  kernel_heap_next += size;
  memset(block, 0, size);
  return block;
}

static void* table_block(uint32_t table, uint32_t size) {
  void* block = alloc_kernel_memory(size);
  TABLE_WORD(table) = (uint32_t)block;
  TABLE_WORD(table + 4) = size;
  return block;
}

void init_kernel_memory(uint32_t tcbs, uint32_t evcbs) {
  for (uint32_t offset = 0; offset < 0x58; offset += 4) TABLE_WORD(offset) = 0;
  kernel_heap_next = (uint8_t*)KERNEL_HEAP;
  table_block(EXCB_TABLE, 4 * sizeof(ExCb));
  table_block(PCB_TABLE, 4);
  table_block(TCB_TABLE, tcbs * sizeof(Tcb));
  table_block(EVCB_TABLE, evcbs * sizeof(EvCb));
}

/* New control blocks as a disc's SYSTEM.CNF asks: every event and thread
   is gone and the default handlers are queued again. */
void set_configuration(uint32_t evcbs, uint32_t tcbs) {
  init_kernel_memory(tcbs, evcbs);
  init_threads();
  install_interrupt_handlers();
}
