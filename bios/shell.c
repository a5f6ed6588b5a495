/* The shell: with a disc it returns 1 (the boot code boots it); without
   one it shows the kernel's text screen asking for one and returns 0
   (shell_entry then waits). */
#include <stdint.h>

void shell_puts(const char* text);
int shell_disc_present(void);
void shell_show(const char* const* lines, uint32_t count);
int shell_main(void);

int shell_main(void) {
  if (shell_disc_present()) return 1;
  static const char* const lines[] = {"OpenBIOS", "Insert a disc."};
  shell_show(lines, 2);
  shell_puts("OpenBIOS shell: insert a disc\n");
  return 0;
}
