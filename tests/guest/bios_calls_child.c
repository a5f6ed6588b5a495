/* The child program of the Exec test: reports its arguments, stack and gp
   to the report its second argument points at and returns. Started by
   LoadExec it gets 1 and 0 and says so. */
#include <stdint.h>

int k_printf(const char* format, ...);
int child_main(uint32_t argument, uint32_t* report, uint32_t entry_sp);

int child_main(uint32_t argument, uint32_t* report, uint32_t entry_sp) {
  uint32_t gp;
  __asm__ volatile("move %0, $gp" : "=r"(gp));
  if (!report) {
    k_printf("child: started with %d and no report\n", argument);
    return 0;
  }
  k_printf("child: started with %d\n", argument);
  report[0] = argument * 2 + 1;
  report[1] = entry_sp;
  report[2] = gp;
  return 7;
}
