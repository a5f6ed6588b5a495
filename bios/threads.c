/* Threads: the TCB table and the process block. The switch itself is system
   call 3 (change_thread in kernel_entry.S). */
#include "kernel.h"

/* A fresh thread starts with interrupts on: the word is the pushed form of
   IEc and IM2, which the return from the switch pops. */
#define FRESH_THREAD_SR 0x404
#define THREAD_HANDLE 0xFF000000

static Tcb* tcb_table(void) { return (Tcb*)TABLE_WORD(TCB_TABLE); }
static uint32_t tcb_count(void) { return TABLE_WORD(TCB_TABLE + 4) / sizeof(Tcb); }

void init_threads(void) {
  Tcb* tcbs = tcb_table();
  for (uint32_t i = 0; i < tcb_count(); ++i) {
    tcbs[i].status = TCB_FREE;
    tcbs[i].sr = FRESH_THREAD_SR;
  }
  /* The boot thread runs in the first TCB. */
  tcbs[0].status = TCB_IN_USE;
  *(Tcb**)TABLE_WORD(PCB_TABLE) = &tcbs[0];
}

uint32_t open_thread(uint32_t pc, uint32_t sp, uint32_t gp) {
  Tcb* tcbs = tcb_table();
  for (uint32_t i = 0; i < tcb_count(); ++i) {
    if (tcbs[i].status != TCB_FREE) continue;
    tcbs[i].status = TCB_IN_USE;
    tcbs[i].unused = 0x1000;
    tcbs[i].epc = pc;
    tcbs[i].regs[29] = sp;
    tcbs[i].regs[30] = sp;
    tcbs[i].regs[28] = gp;
    return THREAD_HANDLE | i;
  }
  return 0xFFFFFFFF;
}

int close_thread(uint32_t handle) {
  uint32_t i = handle & 0xFFFF;
  if (i < tcb_count()) tcb_table()[i].status = TCB_FREE;
  return 1;
}
