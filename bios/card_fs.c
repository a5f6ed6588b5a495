/* The memory-card file system: block 0 holds the "MC" header and one
   directory frame per data block; a file is a chain of 8 KiB blocks whose
   first frame names it. Each slot's directory is kept until the card says
   it is new (inserted or swapped since its last write); then it is read
   again and the write-test frame written, which clears that flag. */
#include "files.h"

#define BLOCKS 16
#define BLOCK_BYTES 0x2000
#define NAME_CHARS 20
#define BROKEN_FRAMES_END 36
#define WRITE_TEST_FRAME 63

#define STATE_FIRST 0x51
#define STATE_MIDDLE 0x52
#define STATE_LAST 0x53
#define STATE_FREE 0xA0
#define DELETED 0xA0 /* with the in-use state's low bits */
#define ATTRIBUTE_NORMAL 0x50
#define NO_NEXT 0xFFFF

typedef struct {
  uint32_t state;
  uint32_t size;
  uint16_t next; /* next block minus 1 */
  char name[NAME_CHARS + 1];
  uint8_t zero;
  uint8_t unused[0x5F];
  uint8_t checksum;
} DirFrame;

static DirFrame directories[2][BLOCKS];
static int auto_format;
static uint8_t directory_known[2];
/* The directory of the slot the call works on. */
static DirFrame* directory;

static int slot_of(uint32_t port) { return (port >> 4) & 1; }

void card_fs_forget(uint32_t port) { directory_known[slot_of(port)] = 0; }

static void seal(DirFrame* frame) {
  uint8_t* bytes = (uint8_t*)frame;
  uint8_t sum = 0;
  for (int i = 0; i < FRAME_BYTES - 1; ++i) sum ^= bytes[i];
  frame->checksum = sum;
}

static uint32_t write_frame(uint32_t port, uint32_t sector, void* frame) {
  if (card_sector(port, 1, sector, frame) == CARD_OK) return 0;
  card_fs_forget(port);
  return ERR_GENERAL;
}

static uint32_t read_directory(uint32_t port) {
  for (uint32_t block = 0; block < BLOCKS; ++block) {
    if (card_sector(port, 0, block, (uint8_t*)&directory[block]) != CARD_OK) return ERR_GENERAL;
  }
  const char* header = (const char*)&directory[0];
  return header[0] == 'M' && header[1] == 'C' ? 0 : ERR_GENERAL;
}

static uint32_t load_directory(uint32_t port) {
  int slot = slot_of(port);
  directory = directories[slot];
  uint8_t flag;
  if (card_probe(port, &flag) != CARD_OK) {
    directory_known[slot] = 0;
    return ERR_GENERAL;
  }
  if (directory_known[slot] && !(flag & FLAG_NEW_CARD)) return 0;
  directory_known[slot] = 0;
  uint32_t error = read_directory(port);
  if (error && auto_format) {
    error = card_fs_format(port);
    directory = directories[slot];
    if (!error) error = read_directory(port);
  }
  if (!error && (flag & FLAG_NEW_CARD)) error = write_frame(port, WRITE_TEST_FRAME, &directory[0]);
  directory_known[slot] = !error;
  return error;
}

/* '?' stands for any one character, '*' for the rest of the name. */
static int name_matches(const char* pattern, const char* name) {
  for (int i = 0; i < NAME_CHARS; ++i) {
    char p = pattern[i], n = name[i];
    if (p == '*') return 1;
    if (p == 0 || n == 0) return p == n;
    if (p != '?' && p != n) return 0;
  }
  return pattern[NAME_CHARS] == 0 || pattern[NAME_CHARS] == '*';
}

static int find_in_state(uint32_t block, const char* pattern, uint32_t state) {
  for (; block < BLOCKS; ++block) {
    if (directory[block].state == state && name_matches(pattern, directory[block].name)) return block;
  }
  return -1;
}

static int find_from(uint32_t block, const char* pattern) { return find_in_state(block, pattern, STATE_FIRST); }

static int next_block(int block) {
  uint32_t next = directory[block].next;
  return next == NO_NEXT || next + 1 >= BLOCKS ? -1 : (int)next + 1;
}

static int valid_new_name(const char* name) {
  uint32_t length = 0;
  for (; name[length]; ++length) {
    if (length == NAME_CHARS || name[length] == '?' || name[length] == '*') return 0;
  }
  return length > 0;
}

static uint32_t create(uint32_t port, const char* name, uint32_t blocks) {
  if (!valid_new_name(name)) return ERR_INVALID;
  if (blocks == 0) blocks = 1;
  int chosen[BLOCKS];
  uint32_t found = 0;
  for (int block = 1; block < BLOCKS && found < blocks; ++block) {
    if ((directory[block].state & 0xF0) == STATE_FREE) chosen[found++] = block;
  }
  if (found < blocks) return ERR_CARD_FULL;
  for (uint32_t i = 0; i < blocks; ++i) {
    DirFrame* frame = &directory[chosen[i]];
    memset(frame, 0, sizeof *frame);
    frame->state = i == 0 ? STATE_FIRST : i + 1 == blocks ? STATE_LAST : STATE_MIDDLE;
    frame->next = i + 1 < blocks ? chosen[i + 1] - 1 : NO_NEXT;
    if (i == 0) {
      frame->size = blocks * BLOCK_BYTES;
      strcpy(frame->name, name);
    }
    seal(frame);
  }
  /* The later blocks first, so the file never appears with a broken chain. */
  for (int i = (int)blocks - 1; i >= 0; --i) {
    uint32_t error = write_frame(port, chosen[i], &directory[chosen[i]]);
    if (error) return error;
  }
  return 0;
}

uint32_t card_fs_open(Fcb* fcb, const char* name, uint32_t mode) {
  uint32_t error = load_directory(fcb->port);
  if (error) return error;
  int block = find_from(1, name);
  if (mode & OPEN_CREATE) {
    if (block >= 0) return ERR_EXISTS;
    error = create(fcb->port, name, mode >> 16);
    if (error) return error;
    block = find_from(1, name);
  }
  if (block < 0) return ERR_NOT_FOUND;
  fcb->size = directory[block].size;
  fcb->first_block = block;
  return 0;
}

uint32_t card_fs_transfer(Fcb* fcb, uint8_t* buffer, uint32_t length, int writing, uint32_t* done) {
  *done = 0;
  if ((length | fcb->position) % FRAME_BYTES) return ERR_INVALID;
  if (length == 0) return 0;
  if (fcb->position >= fcb->size) return ERR_INVALID;
  if (length > fcb->size - fcb->position) length = fcb->size - fcb->position;
  uint32_t error = load_directory(fcb->port);
  if (error) return error;
  int block = fcb->first_block;
  for (uint32_t skip = fcb->position / BLOCK_BYTES; skip && block > 0; --skip) block = next_block(block);
  for (uint32_t offset = 0; offset < length; offset += FRAME_BYTES) {
    uint32_t at = fcb->position + offset;
    if (offset && at % BLOCK_BYTES == 0) block = next_block(block);
    if (block <= 0) return ERR_GENERAL;
    uint32_t sector = block * FRAMES_PER_BLOCK + (at % BLOCK_BYTES) / FRAME_BYTES;
    if (card_sector(fcb->port, writing, sector, buffer + offset) != CARD_OK) return ERR_GENERAL;
    *done = offset + FRAME_BYTES;
    fcb->position = at + FRAME_BYTES;
  }
  return 0;
}

uint32_t card_fs_find(Fcb* search, const char* pattern, int first, DirEntry* entry) {
  uint32_t error = load_directory(search->port);
  if (error) return error;
  int block = find_from(first ? 1 : search->position, pattern);
  if (block < 0) return ERR_NOT_FOUND;
  search->position = block + 1;
  memset(entry, 0, sizeof *entry);
  strncpy(entry->name, directory[block].name, sizeof entry->name - 1);
  entry->attribute = ATTRIBUTE_NORMAL;
  entry->size = directory[block].size;
  entry->first_sector = block * FRAMES_PER_BLOCK;
  return 0;
}

uint32_t card_fs_erase(uint32_t port, const char* name) {
  uint32_t error = load_directory(port);
  if (error) return error;
  int block = find_from(1, name);
  if (block < 0) return ERR_NOT_FOUND;
  for (int steps = 0; block > 0 && steps < BLOCKS; ++steps) {
    int next = next_block(block);
    directory[block].state = DELETED | (directory[block].state & 0x0F);
    seal(&directory[block]);
    error = write_frame(port, block, &directory[block]);
    if (error) return error;
    block = next;
  }
  return 0;
}

uint32_t card_fs_format(uint32_t port) {
  card_fs_forget(port);
  directory = directories[slot_of(port)];
  DirFrame* frame = &directory[0];
  memset(frame, 0, sizeof *frame);
  ((char*)frame)[0] = 'M';
  ((char*)frame)[1] = 'C';
  seal(frame);
  uint32_t error = write_frame(port, WRITE_TEST_FRAME, frame);
  for (uint32_t sector = 1; sector < BROKEN_FRAMES_END && !error; ++sector) {
    DirFrame blank;
    memset(&blank, 0, sizeof blank);
    blank.state = sector < BLOCKS ? STATE_FREE : 0xFFFFFFFF; /* then the broken-sector list */
    blank.next = NO_NEXT;
    seal(&blank);
    error = write_frame(port, sector, &blank);
  }
  /* The header last: a card cut off mid-format is not taken for a card. */
  return error ? error : write_frame(port, 0, frame);
}

/* _card_auto: a card without the "MC" header is formatted when its
   directory is first needed. _bu_init turns it off. */
void card_fs_set_auto_format(int flag) { auto_format = flag != 0; }

static uint32_t write_directory_frame(uint32_t port, int block) {
  seal(&directory[block]);
  return write_frame(port, block, &directory[block]);
}

uint32_t card_fs_rename(uint32_t port, const char* old_name, const char* new_name) {
  uint32_t error = load_directory(port);
  if (error) return error;
  int block = find_from(1, old_name);
  if (block < 0) return ERR_NOT_FOUND;
  if (!valid_new_name(new_name)) return ERR_INVALID;
  if (find_from(1, new_name) >= 0) return ERR_EXISTS;
  memset(directory[block].name, 0, sizeof directory[block].name);
  strcpy(directory[block].name, new_name);
  return write_directory_frame(port, block);
}

/* A deleted file whose blocks are all still deleted and in its chain comes
   back whole; one whose blocks were taken since does not come back. */
uint32_t card_fs_undelete(uint32_t port, const char* name) {
  uint32_t error = load_directory(port);
  if (error) return error;
  int first = find_in_state(1, name, DELETED | (STATE_FIRST & 0x0F));
  if (first < 0) return ERR_NOT_FOUND;
  if (find_from(1, directory[first].name) >= 0) return ERR_EXISTS;
  int blocks = 0;
  for (int block = first; block > 0; block = next_block(block)) {
    uint32_t state = directory[block].state;
    if (++blocks > BLOCKS - 1 || (state & 0xF0) != DELETED || state == STATE_FREE) return ERR_GENERAL;
    if (next_block(block) < 0 && state != (DELETED | (blocks == 1 ? 1 : 3))) return ERR_GENERAL;
  }
  /* The later blocks first, as a new file's. */
  int chain[BLOCKS];
  int n = 0;
  for (int block = first; block > 0; block = next_block(block)) chain[n++] = block;
  for (int i = n - 1; i >= 0 && !error; --i) {
    directory[chain[i]].state = 0x50 | (directory[chain[i]].state & 0x0F);
    error = write_directory_frame(port, chain[i]);
  }
  return error;
}

/* _card_load: the directory read again now, whatever was known. */
uint32_t card_fs_load(uint32_t port) {
  card_fs_forget(port);
  return load_directory(port);
}
