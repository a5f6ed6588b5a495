/* String functions of the A table, with the console's null-argument rules. */
#include "kernel.h"

/* Null has length 0. */
uint32_t strlen(const char* s) {
  uint32_t n = 0;
  if (s) {
    while (s[n]) ++n;
  }
  return n;
}

char* strcpy(char* dst, const char* src) {
  if (!dst || !src) return 0;
  char* d = dst;
  while ((*d++ = *src++)) {
  }
  return dst;
}

char* strncpy(char* dst, const char* src, uint32_t n) {
  if (!dst || !src) return 0;
  uint32_t i = 0;
  /* With n or more characters in src, dst gets no terminating 0; a shorter src is padded with
     zeros up to n. */
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  for (; i < n; ++i) dst[i] = 0;
  return dst;
}

char* strcat(char* dst, const char* src) {
  if (!dst || !src) return 0;
  strcpy(dst + strlen(dst), src);
  return dst;
}

char* strncat(char* dst, const char* src, uint32_t n) {
  if (!dst || !src) return 0;
  /* The 0 is written in addition to the n characters, so dst needs room for strlen(dst) + n + 1
     bytes. */
  char* d = dst + strlen(dst);
  while (n-- && *src) *d++ = *src++;
  *d = 0;
  return dst;
}

int strcmp(const char* a, const char* b) {
  /* Two nulls are equal, and a null sorts before any string. */
  if (!a || !b) return a == b ? 0 : a ? 1 : -1;
  while (*a && *a == *b) ++a, ++b;
  return (uint8_t)*a - (uint8_t)*b;
}

int strncmp(const char* a, const char* b, uint32_t n) {
  if (!a || !b) return a == b ? 0 : a ? 1 : -1;
  for (; n; --n, ++a, ++b) {
    if (*a != *b || !*a) return (uint8_t)*a - (uint8_t)*b;
  }
  return 0;
}

char* strchr(const char* s, int c) {
  if (!s) return 0;
  for (;; ++s) {
    /* Tested before the end check, so searching for 0 finds the terminator. */
    if (*s == (char)c) return (char*)s;
    if (!*s) return 0;
  }
}

char* strrchr(const char* s, int c) {
  if (!s) return 0;
  const char* found = 0;
  for (;; ++s) {
    if (*s == (char)c) found = s;
    if (!*s) return (char*)found;
  }
}

char* strpbrk(const char* s, const char* set) {
  if (!s || !set) return 0;
  for (; *s; ++s) {
    if (strchr(set, *s)) return (char*)s;
  }
  return 0;
}

uint32_t strspn(const char* s, const char* set) {
  uint32_t n = 0;
  while (s[n] && strchr(set, s[n])) ++n;
  return n;
}

uint32_t strcspn(const char* s, const char* set) {
  uint32_t n = 0;
  while (s[n] && !strchr(set, s[n])) ++n;
  return n;
}

/* The first call copies the text into the kernel's own buffer. */
static char token_buffer[256];
static char* token_next;

/* Tokens point into token_buffer and last until the next call with a text. "a,,b" split at ","
   yields "a", "b", then 0. */
char* strtok(char* s, const char* delimiters) {
  if (s) {
    strncpy(token_buffer, s, sizeof token_buffer - 1);
    /* strncpy adds no 0 when 255 or more characters come in; longer text is cut there. */
    token_buffer[sizeof token_buffer - 1] = 0;
    token_next = token_buffer;
  }
  if (!token_next) return 0;
  token_next += strspn(token_next, delimiters);
  if (!*token_next) {
    token_next = 0;
    return 0;
  }
  char* token = token_next;
  token_next += strcspn(token_next, delimiters);
  if (*token_next) {
    *token_next++ = 0;
  } else {
    /* The text is used up, so the next call with null returns 0. */
    token_next = 0;
  }
  return token;
}

char* strstr(const char* s, const char* sub) {
  if (!s || !sub) return 0;
  uint32_t n = strlen(sub);
  for (; *s; ++s) {
    if (strncmp(s, sub, n) == 0) return (char*)s;
  }
  /* An empty `sub` matches at once, even in an empty s, which the loop never enters. */
  return n == 0 ? (char*)s : 0;
}

int toupper(int c) {
  /* Makes a negative char and its unsigned byte compare equal, as same_name needs: -1 becomes 255. */
  c &= 0xFF;
  return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

int tolower(int c) {
  c &= 0xFF;
  return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}
