/* Loading and running EXEs from the disc as child-program loaders do:
   LoadTest, Load and Exec of CHILD.EXE (memfill, stack and gp from the
   header, the arguments passed, the caller's registers back and 1), the
   loader's refusal of EXEs whose text does not fit RAM or lies in the
   kernel's, and LoadExec, after whose child the boot EXE (this program)
   runs again from its start. */
#include <stdint.h>

#include "bios_checks.h"

#define CHILD "cdrom:\\CHILD.EXE;1"
#define CHILD_LOAD 0x80100000
/* Survives the reload of this program by LoadExec: above every image. */
#define SECOND_RUN (*(volatile uint32_t*)0x801F0000)
#define SECOND_RUN_MARK 0x4C4F4144

struct ExecHeader {
  uint32_t pc, gp, load, size, data, data_size, fill, fill_size, stack_base, stack_offset;
  uint32_t saved[5];
};

static struct ExecHeader header;
static uint32_t child_stack[1024];
static uint32_t fill[4];
static uint32_t report[3];

static void load_and_exec(void) {
  k_memset(&header, 0, sizeof header);
  uint32_t pc = k_load_test(CHILD, &header);
  k_printf("LoadTest: pc %x load %x\n", pc, header.load);
  check("LoadTest reads the header", pc != 0 && pc == header.pc && header.load == CHILD_LOAD);
  check("LoadTest leaves the text", *(volatile uint32_t*)CHILD_LOAD == 0);
  check("Load loads the text", k_load(CHILD, &header) == 1 && *(volatile uint32_t*)CHILD_LOAD != 0);
  for (int i = 0; i < 4; ++i) fill[i] = 0xA5A5A5A5;
  header.fill = (uint32_t)fill;
  header.fill_size = sizeof fill;
  header.stack_base = (uint32_t)&child_stack[1000];
  header.stack_offset = 0x40;
  int result = k_exec(&header, 21, report);
  k_printf("Exec: %d, child %d\n", result, report[0]);
  check("Exec returns 1 when the child returns", result == 1);
  check("Exec passes the arguments", report[0] == 43);
  check("Exec gives the header's stack", report[1] == header.stack_base + header.stack_offset);
  check("Exec gives the header's gp", report[2] == header.gp);
  check("Exec zeroes the memfill", fill[0] == 0 && fill[3] == 0);
  check("Exec keeps the caller's registers", header.saved[1] != 0);
}

static void refusals(void) {
  struct ExecHeader other;
  check("Load of a missing file", k_load("cdrom:\\NONE.EXE;1", &other) == 0);
  check("LoadTest of a missing file", k_load_test("cdrom:\\NONE.EXE;1", &other) == 0);
  check("Load of a file that is not an EXE", k_load("cdrom:\\SYSTEM.CNF;1", &other) == 0);
  check("Load refuses text larger than RAM", k_load("cdrom:\\BIGTEXT.EXE;1", &other) == 0);
  check("Load refuses text in the kernel's RAM", k_load("cdrom:\\LOWTEXT.EXE;1", &other) == 0);
}

void program_main(void) {
  if (SECOND_RUN == SECOND_RUN_MARK) {
    SECOND_RUN = 0;
    check("LoadExec runs the boot EXE again after its child", entry_a0 == 1);
    k_printf("exec: done\n");
    return;
  }
  k_printf("exec: start\n");
  load_and_exec();
  refusals();
  SECOND_RUN = SECOND_RUN_MARK;
  k_load_exec("cdrom:\\child.exe", (uint32_t)&child_stack[1000], 0x40);
  k_printf("FAIL LoadExec returned\n");
}
