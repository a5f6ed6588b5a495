/* Exceptions as programs built with other toolchains meet them: with the
   A(40h) entry of the RAM table replaced, an unaligned load or store
   reaches the replacement with the cause and the faulting address, and
   the program goes on where the replacement says; C(07h) writes the
   vectors again. Last, with the kernel's own A(40h) back, an unaligned load
   prints the kernel's line and the kernel halts there. */
#include <stdint.h>

#include "bios_checks.h"

#define A_TABLE ((volatile uint32_t*)0x80000200)
#define UNRESOLVED 0x40
#define EXCEPTION_CLASS 0xF0000010
#define SPEC_GENERAL 0x1000
#define EPC_OFFSET 0x88
#define CAUSE_LOAD_ADDRESS 4
#define CAUSE_STORE_ADDRESS 5

static volatile uint32_t caught, caught_cause, caught_epc;
static uint8_t bytes[8] __attribute__((aligned(4)));

/* Called by the kernel in its exception context: resumes the thread after
   the faulting instruction. */
static void catch_fault(uint32_t cause, uint32_t epc) {
  ++caught;
  caught_cause = cause;
  caught_epc = epc;
  uint8_t* tcb = **(uint8_t***)0x80000108;
  *(uint32_t*)(tcb + EPC_OFFSET) = epc + 4;
}

extern const char fault_load[], fault_store[];

__attribute__((noinline)) static void faulting_load(void) {
  __asm__ volatile(".set noreorder\n.globl fault_load\nfault_load: lw $t0, 1(%0)\nnop\n.set reorder" : : "r"(bytes) : "t0");
}
__attribute__((noinline)) static void faulting_store(void) {
  __asm__ volatile(".set noreorder\n.globl fault_store\nfault_store: sw $zero, 2(%0)\nnop\n.set reorder" : : "r"(bytes));
}

struct Fault {
  const char* name;
  void (*make)(void);
  const char* at;
  uint32_t code;
};
static const struct Fault faults[] = {
    {"unaligned load", faulting_load, fault_load, CAUSE_LOAD_ADDRESS},
    {"unaligned store", faulting_store, fault_store, CAUSE_STORE_ADDRESS},
};

static void replaced_entry(void) {
  uint32_t kernel_entry = A_TABLE[UNRESOLVED];
  uint32_t event = k_open_event(EXCEPTION_CLASS, SPEC_GENERAL, MODE_MARK, 0);
  k_enable_event(event);
  A_TABLE[UNRESOLVED] = (uint32_t)catch_fault;
  for (uint32_t i = 0; i < sizeof faults / sizeof faults[0]; ++i) {
    char what[64];
    caught = 0;
    faults[i].make();
    k_printf("%s: caught %d, cause %x, at %x\n", faults[i].name, caught, (caught_cause >> 2) & 0x1F,
             caught_epc - (uint32_t)faults[i].at);
    k_strcpy(what, faults[i].name);
    k_strcat(what, " reaches the replaced A(40h)");
    check(what, caught == 1 && ((caught_cause >> 2) & 0x1F) == faults[i].code && caught_epc == (uint32_t)faults[i].at);
    k_strcpy(what, faults[i].name);
    k_strcat(what, " delivers its event first");
    check(what, k_test_event(event) == 1);
  }
  k_close_event(event);
  A_TABLE[UNRESOLVED] = kernel_entry;
}

static void vectors(void) {
  volatile uint32_t* low = (volatile uint32_t*)0x80000000;
  volatile uint32_t* vector = (volatile uint32_t*)0x80000080;
  for (int i = 0; i < 4; ++i) low[i] = 0;
  k_install_exception_handlers();
  int same = 1;
  for (int i = 0; i < 4; ++i) same = same && low[i] == vector[i];
  check("C(07h) writes the vector at 0 as at 0x80", same && low[0] != 0);
}

void program_main(void) {
  k_printf("exceptions: start\n");
  k_enter_critical();
  vectors();
  k_exit_critical();
  replaced_entry();
  k_printf("exceptions: the kernel's own next, fault at %08x\n", (uint32_t)fault_load);
  faulting_load();
  k_printf("FAIL the kernel's own A(40h) returned\n");
}
