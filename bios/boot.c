/* Kernel start: the low-RAM words, the vectors and tables, the control
   blocks and the default interrupt handlers. */
#include "kernel.h"

extern const uint32_t kernel_entries[];


/* lui reg, hi(target); addiu reg, reg, lo(target); jr reg; nop */
static void write_jump(uint32_t at, uint32_t reg, uint32_t target) {
  IO32(at) = 0x3C000000 | reg << 16 | ((target + 0x8000) >> 16);
  IO32(at + 4) = 0x24000000 | reg << 21 | reg << 16 | (target & 0xFFFF);
  IO32(at + 8) = 0x00000008 | reg << 21;
  IO32(at + 12) = 0;
}

/* C(07h): the exception vector (k0), also at 0 where null pointers read
   it. */
void install_exception_vectors(void) {
  write_jump(EXCEPTION_VECTOR, 26, (uint32_t)exception_handler);
  write_jump(0x80000000, 26, (uint32_t)exception_handler);
}

void kernel_init(void) {
  __asm__ volatile("mtc0 $zero, $12");
  IO32(RAM_SIZE_WORD) = 2;
  IO32(RAM_SIZE_WORD + 4) = 0;
  IO32(RAM_SIZE_WORD + 8) = 0xFF;

  /* The exception vectors and the three function vectors (t0). */
  install_exception_vectors();
  write_jump(A_VECTOR, 8, kernel_entries[KERNEL_ENTRY_A / 4]);
  write_jump(B_VECTOR, 8, kernel_entries[KERNEL_ENTRY_B / 4]);
  write_jump(C_VECTOR, 8, kernel_entries[KERNEL_ENTRY_C / 4]);
  install_function_tables();

  init_kernel_memory(DEFAULT_TCBS, DEFAULT_EVCBS);
  init_threads();
  install_interrupt_handlers();
  init_files();
  printf("OpenBIOS kernel ready\n");
}
