/* Booting a disc: SYSTEM.CNF (BOOT, TCB, EVENT, STACK) from the disc's
   root, the control blocks sized as it asks, the PS-X EXE loaded; boot_disc
   (kernel_entry.S) starts it as the boot thread with its gp and stack. */
#include "files.h"

#define DEFAULT_BOOT "cdrom:\\PSX.EXE;1"
#define BOOT_ARGUMENT 0x80000180
#define BOOT_ARGUMENT_BYTES 0x80
#define BOOT_NAME_CHARS 64

typedef struct {
  char boot[BOOT_NAME_CHARS];
  uint32_t tcbs, evcbs, stack;
  int found;
} BootConfig;


static int is_space(char c) { return c == ' ' || c == '\t'; }

/* Stops at the terminating zero too, since that is neither a space nor a tab. */
static const char* skip_spaces(const char* p) {
  while (is_space(*p)) ++p;
  return p;
}

/* The key must be followed by optional blanks and "=", so "TCB" matches "TCB = 4" but not
   "TCBS=4". value is set only on a match, so callers read it only behind the test. */
static int key_is(const char* line, const char* key, const char** value) {
  uint32_t n = strlen(key);
  if (strncmp(line, key, n) != 0) return 0;
  const char* p = skip_spaces(line + n);
  if (*p != '=') return 0;
  *value = skip_spaces(p + 1);
  return 1;
}

static int end_of_line(char c) { return c == 0 || c == '\r' || c == '\n'; }

/* BOOT's file name, then its argument text copied to 0x180. */
static void take_boot(BootConfig* config, const char* value) {
  uint32_t n = 0;
  /* The last byte is kept for the zero, so at most 63 characters of the name are taken. */
  while (!end_of_line(value[n]) && !is_space(value[n]) && n + 1 < BOOT_NAME_CHARS) {
    config->boot[n] = value[n];
    ++n;
  }
  config->boot[n] = 0;
  const char* argument = skip_spaces(value + n);
  char* out = (char*)BOOT_ARGUMENT;
  uint32_t i = 0;
  for (; !end_of_line(argument[i]) && i + 1 < BOOT_ARGUMENT_BYTES; ++i) out[i] = argument[i];
  /* Without an argument this leaves an empty string at 0x180. */
  out[i] = 0;
}

static void read_config(BootConfig* config) {
  /* The defaults go in first, so a missing file or a missing key leaves a usable value. */
  strcpy(config->boot, DEFAULT_BOOT);
  config->tcbs = DEFAULT_TCBS;
  config->evcbs = DEFAULT_EVCBS;
  config->stack = DEFAULT_STACK;
  config->found = 0;
  uint32_t lba, size;
  if (!cd_find_file("\\SYSTEM.CNF;1", &lba, &size) || cd_read(1, lba, sector_buffer) != 1) return;
  config->found = 1;
  /* Only the first sector was read, so a longer file is cut at 2048 bytes. The zero is what ends
     the line loop, and for a full sector it lands one byte past the data. */
  sector_buffer[size < CD_SECTOR_BYTES ? size : CD_SECTOR_BYTES] = 0;
  for (const char* line = (const char*)sector_buffer; *line;) {
    line = skip_spaces(line);
    const char* value;
    if (key_is(line, "BOOT", &value)) take_boot(config, value);
    /* The numbers are hexadecimal: "TCB = 10" gives 16 blocks. A key given twice keeps its last
       value. */
    if (key_is(line, "TCB", &value)) config->tcbs = strtoul(value, 0, 16);
    if (key_is(line, "EVENT", &value)) config->evcbs = strtoul(value, 0, 16);
    if (key_is(line, "STACK", &value)) config->stack = strtoul(value, 0, 16);
    while (!end_of_line(*line)) ++line;
    while (*line == '\r' || *line == '\n') ++line;
  }
}

/* The reason on the TTY and on the screen, then a halt. */
static void boot_failed(const char* const* lines, uint32_t count) __attribute__((noreturn));
static void boot_failed(const char* const* lines, uint32_t count) {
  screen_show(lines, count);
  system_error();
}

const uint32_t* load_boot_disc(void) {
  /* Static because the caller uses the array after this function has returned. */
  static uint32_t start[3];
  BootConfig config;
  /* cd_init also fails when the drive is open, so that shows the same message. */
  if (!cd_init()) {
    static const char* const no_disc[] = {"OpenBIOS: no disc"};
    printf("%s\n", no_disc[0]);
    boot_failed(no_disc, 1);
  }
  read_config(&config);
  set_conf(config.evcbs, config.tcbs, config.stack);
  ExecHeader header;
  if (!load_exe(config.boot, &header)) {
    printf("OpenBIOS: cannot load %s (%s)\n", config.boot, exe_load_error);
    /* Five entries are the most needed: this one, the SYSTEM.CNF line when the file was not read,
       and the three below. */
    const char* lines[5] = {"The disc does not boot."};
    uint32_t count = 1;
    if (!config.found) lines[count++] = "It has no SYSTEM.CNF.";
    lines[count++] = "Cannot load";
    lines[count++] = config.boot;
    lines[count++] = exe_load_error;
    boot_failed(lines, count);
  }
  remember_boot_exe(config.boot, config.stack);
  uint32_t* fill = (uint32_t*)header.fill;
  /* Cleared in whole words: a fill_size of 0x1000 clears 0x400 of them, 0 none. */
  for (uint32_t i = 0; i < header.fill_size / 4; ++i) fill[i] = 0;
  start[0] = header.pc;
  start[1] = header.gp;
  start[2] = config.stack;
  return start;
}
