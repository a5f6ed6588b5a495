/* The kernel's TTY on the serial port: putchar, puts and the console's file
   handles 0 and 1, and its input: getchar, getc, gets and the reads of
   handle 0 take what the port's receiver holds and end there (end of
   input when nothing is waiting, never a wait). */
#include "kernel.h"

#define TTY_BYTE (*(volatile uint8_t*)(0xA0000000 | TTY_TX))
#define TTY_STATUS (*(volatile uint8_t*)(0xA0000000 | TTY_STATUS_REG))
#define RECEIVER_READY 0x01
#define TAB_STOP 8
#define LINE_BYTES 128
#define QUOTE_NEXT 0x16
#define END_OF_INPUT (-1)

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

static int receive(void) { return TTY_STATUS & RECEIVER_READY ? TTY_BYTE : END_OF_INPUT; }

int tty_read(char* destination, int length) {
  int n = 0;
  for (int ch; n < length && (ch = receive()) != END_OF_INPUT; ++n) destination[n] = (char)ch;
  return n;
}

int getchar(void) {
  int ch = receive();
  return ch == END_OF_INPUT ? END_OF_INPUT : ch & 0x7F;
}

/* A line with echo: backspace and DEL take back a character, CR or LF ends
   it, 0x16 takes the next character as it is. Null when the input ended
   before any character. */
char* gets(char* destination) {
  uint32_t n = 0;
  int ch = END_OF_INPUT;
  while ((ch = receive()) != END_OF_INPUT) {
    if (ch == '\r' || ch == '\n') break;
    if (ch == '\b' || ch == 0x7F) {
      if (n) {
        --n;
        puts("\b \b");
      }
      continue;
    }
    if (ch == QUOTE_NEXT && (ch = receive()) == END_OF_INPUT) break;
    if (n + 1 < LINE_BYTES) {
      destination[n++] = (char)ch;
      putchar(ch);
    }
  }
  destination[n] = 0;
  if (ch == END_OF_INPUT && n == 0) return 0;
  putchar('\n');
  return destination;
}
