/* Character output to the serial port, the kernel's TTY: putchar, puts and
   the console's file handles 0 and 1. */
#include "kernel.h"

#define TTY_BYTE (*(volatile uint8_t*)(0xA0000000 | TTY_TX))
#define TAB_STOP 8

static uint32_t column;

static void send(int ch) { TTY_BYTE = (uint8_t)ch; }

int putchar(int ch) {
  ch &= 0xFF;
  if (ch == '\t') {
    do {
      send(' ');
      ++column;
    } while (column % TAB_STOP);
  } else if (ch == '\n') {
    send('\r');
    send('\n');
    column = 0;
  } else {
    send(ch);
    ++column;
  }
  return ch;
}

void puts(const char* text) {
  if (!text) text = "<NULL>";
  while (*text) putchar(*text++);
}

int tty_write(int fd, const char* source, int length) {
  if (fd != 0 && fd != 1) return -1;
  for (int i = 0; i < length; ++i) putchar(source[i]);
  return length;
}

int tty_putc(int ch, int fd) { return tty_write(fd, (const char*)&ch, 1); }
