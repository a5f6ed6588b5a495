/* printf to the TTY: conversions c s d i D u U o O x X p n, flags + space - #
   0, width and precision (also *), and the size letters h l L. */
#include "kernel.h"

/* Walks the format once, printing plain characters as they come and, at each %, gathering flags,
   width and precision before the conversion is chosen. Integer conversions meet in format_number,
   which lays out padding, prefix, zeros and digits; characters and strings are padded in vprintf
   itself. Output goes straight to putchar or puts, with no buffer beyond one number's digits. The
   returned count is of characters handed over, so a newline counts 1 although putchar sends CR and
   LF. */
enum { LEFT = 1, PLUS = 2, SPACE = 4, ALTERNATE = 8, ZERO = 16, SHORT = 32 };

/* A zero or negative count prints nothing and adds 0, so callers pass width minus length
   unchecked. */
static int out_repeat(int ch, int count) {
  for (int i = 0; i < count; ++i) putchar(ch);
  return count > 0 ? count : 0;
}

/* Digits of value in base, into the end of buffer; returns their start. */
static char* digits(char* end, uint32_t value, uint32_t base, int upper) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  /* Filled backwards without a terminator; the loop body runs before its test, so 0 still gives
     one digit. */
  char* p = end;
  do {
    *--p = set[value % base];
    value /= base;
  } while (value);
  return p;
}

static int format_number(uint32_t value, int negative, uint32_t base, int upper, int flags, int width,
                         int precision) {
  /* Octal needs the most room: 11 digits for 32 bits. */
  char buffer[16];
  char* end = buffer + sizeof buffer;
  /* A zero with precision 0 has no digits, only its padding and sign. */
  char* start = (value == 0 && precision == 0) ? end : digits(end, value, base, upper);
  int length = (int)(end - start);
  const char* prefix = "";
  if (negative) {
    prefix = "-";
  } else if (flags & PLUS) {
    prefix = "+";
  } else if (flags & SPACE) {
    prefix = " ";
  } else if ((flags & ALTERNATE) && value) {
    prefix = base == 16 ? (upper ? "0X" : "0x") : base == 8 ? "0" : "";
  }
  int prefix_length = (int)strlen(prefix);
  /* Precision is a minimum digit count: 42 with precision 5 gets 3 zeros. */
  int zeros = precision > length ? precision - length : 0;
  /* The 0 flag counts only without a precision or left-justification: "%+06d" of 42 has room 6 - 1
     - 2 = 3 and prints +00042. */
  if (precision < 0 && (flags & ZERO) && !(flags & LEFT)) {
    int room = width - prefix_length - length;
    if (room > zeros) zeros = room;
  }
  int pad = width - prefix_length - zeros - length;
  int count = 0;
  if (!(flags & LEFT)) count += out_repeat(' ', pad);
  puts(prefix);
  count += prefix_length + out_repeat('0', zeros);
  for (char* p = start; p < end; ++p) putchar(*p);
  count += length;
  if (flags & LEFT) count += out_repeat(' ', pad);
  return count;
}

int vprintf(const char* format, va_list args) {
  int count = 0;
  for (const char* f = format; *f; ++f) {
    if (*f != '%') {
      putchar(*f);
      ++count;
      continue;
    }
    /* Flags, width, precision and size in any order, as the console's
       printf takes them: "%2-d" is left-justified in 2 columns. */
    int flags = 0, width = 0, precision = -1;
    for (++f;; ++f) {
      char c = *f;
      if (c == '-') {
        flags |= LEFT;
      } else if (c == '+') {
        flags |= PLUS;
      } else if (c == ' ') {
        flags |= SPACE;
      } else if (c == '#') {
        flags |= ALTERNATE;
      } else if (c == '0' && width == 0 && precision < 0) {
        /* Only a 0 ahead of the width digits is a flag; in "%10d" it makes the width 10. */
        flags |= ZERO;
      } else if (c >= '0' && c <= '9') {
        if (precision >= 0) {
          precision = precision * 10 + (c - '0');
        } else {
          width = width * 10 + (c - '0');
        }
      } else if (c == '*') {
        int value = va_arg(args, int);
        if (precision >= 0) {
          /* A negative * precision counts as none given. */
          precision = value < 0 ? -1 : value;
        } else {
          if (value < 0) {
            flags |= LEFT;
            value = -value;
          }
          width = value;
        }
      } else if (c == '.') {
        precision = 0;
      } else if (c == 'h') {
        flags |= SHORT;
      } else if (c != 'l' && c != 'L') {
        break;
      }
    }
    char conversion = *f;
    /* A format that ends inside a conversion stops here, with nothing printed for it. */
    if (!conversion) break;
    switch (conversion) {
      case 'd':
      case 'i':
      case 'D': {
        int32_t v = va_arg(args, int32_t);
        if (flags & SHORT) v = (int16_t)v;
        /* Negated as unsigned, so -2147483648 becomes 2147483648 without signed overflow. */
        uint32_t magnitude = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
        count += format_number(magnitude, v < 0, 10, 0, flags, width, precision);
        break;
      }
      case 'u':
      case 'U':
      case 'o':
      case 'O':
      case 'x':
      case 'X': {
        uint32_t v = va_arg(args, uint32_t);
        if (flags & SHORT) v &= 0xFFFF;
        uint32_t base = (conversion == 'o' || conversion == 'O') ? 8 : (conversion == 'x' || conversion == 'X') ? 16 : 10;
        count += format_number(v, 0, base, conversion == 'X', flags & ~(PLUS | SPACE), width, precision);
        break;
      }
      case 'p':
        /* Precision 8 pads to eight digits; a null pointer gets no 0x, since format_number
           prefixes nonzero values only. */
        count += format_number(va_arg(args, uint32_t), 0, 16, 0, ALTERNATE, width, 8);
        break;
      case 'c': {
        int pad = width - 1;
        if (!(flags & LEFT)) count += out_repeat(' ', pad);
        putchar(va_arg(args, int));
        ++count;
        if (flags & LEFT) count += out_repeat(' ', pad);
        break;
      }
      case 's': {
        const char* s = va_arg(args, const char*);
        if (!s) s = "<NULL>";
        int length = (int)strlen(s);
        if (precision >= 0 && precision < length) length = precision;
        int pad = width - length;
        if (!(flags & LEFT)) count += out_repeat(' ', pad);
        for (int i = 0; i < length; ++i) putchar(s[i]);
        count += length;
        if (flags & LEFT) count += out_repeat(' ', pad);
        break;
      }
      case 'n':
        *va_arg(args, int*) = count;
        break;
      default:
        /* An unknown letter prints itself and takes no argument, which is also how %% gives a
           percent sign. */
        putchar(conversion);
        ++count;
        break;
    }
  }
  return count;
}

int printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int count = vprintf(format, args);
  va_end(args);
  return count;
}
