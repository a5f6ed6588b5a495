/* The TTY calls of console programs: printf with a flag after the width,
   and getchar, getc, gets, read, isatty and ioctl with no input waiting,
   which end at once rather than wait. */
#include <stdint.h>

#include "bios_checks.h"

/* Each group compares a console or file call with the exact value it must give: the count printf
   returns, the end-of-input results with nothing typed, and the answers for console, disc and
   unused handles. Where errno is checked, it is read right after the failing call. */
#define OPEN_READ 1
#define END_OF_INPUT (-1)
#define ERR_BAD_HANDLE 0x09
#define ERR_INVALID 0x16

static char line[128];

static void formats(void) {
  k_printf("printf: ");
  /* The count is 2 for " 5", 1 for the point, 2 for "3 ", 1 for the bar, 5 for "ab   " and 1 for
     the last bar: 12. */
  int count = k_printf("%2d.%2-d|%-5s|", 5, 3, "ab");
  k_printf("\n");
  check("printf counts what it printed", count == 12);
  k_printf("printf: ");
  /* Fields of 4, 3, 3, 3, 1 and 3 characters with five bars between them make 22. The star takes
     its width, 3, from the arguments. */
  count = k_printf("%4-x|%3-c|%-3d|%03d|%.1s|%*d", 0xAB, 'z', 7, 7, "xy", 3, 1);
  k_printf("\n");
  check("printf flags after the width", count == 22);
}

static void input(void) {
  check("getchar ends at once", k_getchar() == END_OF_INPUT);
  check("B(3Ch) getchar ends at once", k_b_getchar() == END_OF_INPUT);
  check("getc of the console ends at once", k_getc(0) == END_OF_INPUT);
  /* A nonzero first byte, so the check can tell that gets emptied the line. */
  line[0] = 'x';
  check("gets with no input", k_gets(line) == 0 && line[0] == 0);
  check("read of the console gives nothing", k_read(0, line, 4) == 0);
  check("getc of an unused handle", k_getc(7) == END_OF_INPUT && k_get_errno() == ERR_BAD_HANDLE);
}

static void devices(void) {
  check("isatty of the console", k_isatty(0) == 1 && k_isatty(1) == 1);
  check("isatty of an unused handle", k_isatty(9) == -1 && k_get_errno() == ERR_BAD_HANDLE);
  check("ioctl of the console", k_ioctl(0, 1, 0) == 1);
  int fd = k_open("cdrom:\\SYSTEM.CNF;1", OPEN_READ);
  check("isatty of a disc file", fd >= 2 && k_isatty(fd) == 0);
  check("ioctl of a disc file", k_ioctl(fd, 1, 0) == -1 && k_get_errno() == ERR_INVALID);
  /* Two calls give successive bytes, so getc must advance the file position. */
  check("getc of a disc file", k_getc(fd) == 'B' && k_getc(fd) == 'O');
  k_close(fd);
}

void program_main(void) {
  k_printf("tty: start\n");
  formats();
  input();
  devices();
  k_printf("tty: done\n");
}
