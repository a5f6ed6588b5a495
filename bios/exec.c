/* PS-X EXEs: LoadTest A(41h), Load A(42h), LoadExec A(51h) and the loader
   the disc boot shares; Exec A(43h) is exec_program (kernel_entry.S). The
   loader refuses an EXE whose text or memfill would not lie in the RAM
   above the kernel, with a line saying so. */
#include "files.h"

#define EXE_HEADER_BYTES 0x800
#define EXE_FIELDS_OFFSET 0x10
#define USER_RAM 0x10000
#define RAM_BYTES 0x200000
#define EXEC_NAME_CHARS 32
#define BOOT_NAME_CHARS 64

static ExecHeader load_exec_header;
const char* exe_load_error = "";
static char boot_name[BOOT_NAME_CHARS];
static uint32_t boot_stack;

/* A region of `size` bytes at `address` inside the RAM above the kernel:
   any of the RAM's three segments, no mirror, no wrap. */
static int in_user_ram(uint32_t address, uint32_t size) {
  uint32_t segment = address >> 29;
  uint32_t physical = address & 0x1FFFFFFF;
  if (segment != 0 && segment != 4 && segment != 5) return 0;
  return physical >= USER_RAM && physical <= RAM_BYTES && size <= RAM_BYTES - physical;
}

/* The header into `header`, and with `body` the text too; 1 when done. */
static int load_file(const char* name, ExecHeader* header, int body) {
  int fd = file_open(name, OPEN_READ);
  exe_load_error = "no such file";
  if (fd < 0) return 0;
  int ok = file_read(fd, sector_buffer, EXE_HEADER_BYTES) == EXE_HEADER_BYTES &&
           memcmp(sector_buffer, "PS-X EXE", 8) == 0;
  exe_load_error = ok ? "" : "not a PS-X EXE";
  if (ok) memcpy(header, sector_buffer + EXE_FIELDS_OFFSET, sizeof *header);
  if (ok && (!in_user_ram(header->load, header->size) ||
             (header->fill_size && !in_user_ram(header->fill, header->fill_size)))) {
    printf("OpenBIOS: %s does not fit RAM (text %08x, %x bytes)\n", name, header->load, header->size);
    exe_load_error = "does not fit RAM";
    ok = 0;
  }
  if (ok && body) {
    ok = file_read(fd, (uint8_t*)header->load, header->size) == (int)header->size;
    if (!ok) exe_load_error = "shorter than its header says";
  }
  file_close(fd);
  if (ok && body) flush_cache();
  return ok;
}

uint32_t load_test(const char* name, ExecHeader* header) { return load_file(name, header, 0) ? header->pc : 0; }

int load_exe(const char* name, ExecHeader* header) { return load_file(name, header, 1); }

void remember_boot_exe(const char* name, uint32_t stack) {
  strncpy(boot_name, name, BOOT_NAME_CHARS - 1);
  boot_name[BOOT_NAME_CHARS - 1] = 0;
  boot_stack = stack;
}

/* The device part as it is, the rest upper-cased, ";1" when no version. */
static void exec_name(const char* name, char* out) {
  uint32_t n = 0;
  int in_path = strchr(name, ':') == 0;
  int versioned = 0;
  for (; name[n] && n < EXEC_NAME_CHARS - 3; ++n) {
    char c = name[n];
    out[n] = in_path ? (char)toupper(c) : c;
    if (c == ':') in_path = 1;
    if (c == ';') versioned = 1;
  }
  if (!versioned) {
    out[n++] = ';';
    out[n++] = '1';
  }
  out[n] = 0;
}

static void exit_critical_section(void) {
  __asm__ volatile("li $a0, 2\n\tsyscall" : : : "a0", "v0", "v1", "memory");
}

/* The program named, with the stack given; when it returns or does not
   load, the boot EXE again; when that returns as well, a halt. */
void load_exec(const char* name, uint32_t stack_base, uint32_t stack_offset) {
  char path[EXEC_NAME_CHARS];
  exec_name(name ? name : "", path);
  exit_critical_section();
  if (load_exe(path, &load_exec_header)) {
    load_exec_header.stack_base = stack_base;
    load_exec_header.stack_offset = stack_offset;
    exec_program(&load_exec_header, 1, 0);
  }
  if (load_exe(boot_name, &load_exec_header)) {
    load_exec_header.stack_base = boot_stack;
    load_exec_header.stack_offset = 0;
    exec_program(&load_exec_header, 1, 0);
  }
  system_error();
}
