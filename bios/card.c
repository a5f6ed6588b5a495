/* Memory-card sectors: InitCard and the sector calls
   (_card_info, _card_load, _card_read, _card_write, _new_card, _card_status,
   _card_wait). A transfer runs to its end inside the call with interrupts
   off, then its events are delivered: the low-level class and the card
   functions' class, each with the outcome's spec. */
#include "files.h"

#define LOW_LEVEL_CLASS 0xF0000011
#define CARD_CLASS 0xF4000001
#define SPEC_DONE 0x0004
#define SPEC_TIMEOUT 0x0100
#define SPEC_NEW_CARD 0x2000
#define SPEC_ERROR 0x8000

#define FLAG_WRITE_ERROR 0x04
#define LAST_SECTOR 0x3FF

#define STATUS_READY 0x01
#define STATUS_NO_CARD 0x11
#define STATUS_FAILED 0x21

static uint8_t slot_status[2] = {STATUS_READY, STATUS_READY};
static int ignore_new_card;
static int last_slot;

static int slot_of(int port) { return (port >> 4) & 1; }

/* Sends a run of bytes, each acknowledged; answers into rx when given. */
static int send_all(const uint8_t* tx, uint8_t* rx, int count) {
  uint8_t answer;
  for (int i = 0; i < count; ++i) {
    if (!sio_exchange(tx ? tx[i] : 0, rx ? &rx[i] : &answer, 1)) return 0;
  }
  return 1;
}

/* The card's address byte and a command: CARD_OK with the card's flag, or
   the way it failed. */
static int start_command(int slot, uint8_t command, uint8_t* flag) {
  uint8_t rx;
  sio_select(slot);
  if (!sio_exchange(0x81, &rx, 1)) return CARD_NO_CARD;
  if (!sio_exchange(command, flag, 1)) return CARD_NO_CARD;
  return CARD_OK;
}

static int transfer(int slot, int writing, uint32_t sector, uint8_t* data, uint8_t* flag) {
  uint8_t header[4], tail[4];
  int result = start_command(slot, writing ? 'W' : 'R', flag);
  if (result != CARD_OK) return result;
  const uint8_t address[2] = {(uint8_t)(sector >> 8), (uint8_t)sector};
  uint8_t checksum = address[0] ^ address[1];
  if (!send_all(0, header, 2) || header[0] != 0x5A || header[1] != 0x5D) return CARD_ERROR;
  if (!send_all(address, 0, 2)) return CARD_ERROR;
  uint8_t end;
  if (writing) {
    for (int i = 0; i < FRAME_BYTES; ++i) checksum ^= data[i];
    if (!send_all(data, 0, FRAME_BYTES) || !send_all(&checksum, 0, 1) || !send_all(0, tail, 2)) return CARD_ERROR;
  } else {
    if (!send_all(0, tail, 4) || tail[0] != 0x5C || tail[1] != 0x5D) return CARD_ERROR;
    if (tail[2] != address[0] || tail[3] != address[1]) return CARD_ERROR;
    uint8_t received;
    if (!send_all(0, data, FRAME_BYTES) || !send_all(0, &received, 1)) return CARD_ERROR;
    for (int i = 0; i < FRAME_BYTES; ++i) checksum ^= data[i];
    if (received != checksum) return CARD_ERROR;
  }
  sio_exchange(0, &end, 0);
  return end == 'G' ? CARD_OK : CARD_ERROR;
}

int card_sector(int port, int writing, uint32_t sector, uint8_t* data) {
  if (sector > LAST_SECTOR) return CARD_ERROR;
  uint8_t flag = 0;
  uint32_t sr = interrupts_off();
  int result = transfer(slot_of(port), writing, sector, data, &flag);
  sio_release();
  interrupts_restore(sr);
  return result;
}

/* The flag byte alone: the read command broken off after it. */
int card_probe(int port, uint8_t* flag) {
  uint32_t sr = interrupts_off();
  int result = start_command(slot_of(port), 'R', flag);
  sio_release();
  interrupts_restore(sr);
  return result;
}

static void report(int port, uint32_t spec) {
  last_slot = slot_of(port);
  slot_status[slot_of(port)] = spec == SPEC_DONE      ? STATUS_READY
                               : spec == SPEC_TIMEOUT ? STATUS_NO_CARD
                                                      : STATUS_FAILED;
  deliver_event(LOW_LEVEL_CLASS, spec);
  deliver_event(CARD_CLASS, spec);
}

static uint32_t spec_of(int result) {
  return result == CARD_OK ? SPEC_DONE : result == CARD_NO_CARD ? SPEC_TIMEOUT : SPEC_ERROR;
}

/* A card that has not been written since it was inserted is refused once
   with the new-card spec, unless _new_card came just before. */
static int sector_call(int port, int writing, uint32_t sector, uint8_t* data) {
  if (sector > LAST_SECTOR) return 0;
  int ignore = ignore_new_card;
  ignore_new_card = 0;
  uint8_t flag;
  int result = card_probe(port, &flag);
  if (result == CARD_OK && (flag & FLAG_NEW_CARD) && !ignore) {
    report(port, SPEC_NEW_CARD);
    return 1;
  }
  if (result == CARD_OK) result = card_sector(port, writing, sector, data);
  report(port, spec_of(result));
  return 1;
}

int card_read(int port, uint32_t sector, uint8_t* dst) { return sector_call(port, 0, sector, dst); }

/* A write into block 0 may change the directory behind the file system. */
int card_write(int port, uint32_t sector, uint8_t* src) {
  if (sector < FRAMES_PER_BLOCK) card_fs_forget(port);
  return sector_call(port, 1, sector, src);
}

int card_info(int port) {
  uint8_t flag;
  int result = card_probe(port, &flag);
  if (result != CARD_OK) {
    report(port, spec_of(result));
  } else if (flag & FLAG_NEW_CARD) {
    report(port, SPEC_NEW_CARD);
  } else {
    report(port, flag & FLAG_WRITE_ERROR ? SPEC_ERROR : SPEC_DONE);
  }
  return 1;
}

void new_card(void) { ignore_new_card = 1; }

/* The slot of the card whose events are being delivered, or were last. */
int card_chan(void) { return last_slot; }

/* card_write_test (A(AFh)): sector 0 written again as the write-test
   frame, which clears the card's new-card flag. */
int card_clear(int port) {
  uint8_t frame[FRAME_BYTES];
  int result = card_sector(port, 0, 0, frame);
  if (result == CARD_OK) result = card_sector(port, 1, FRAMES_PER_BLOCK - 1, frame);
  report(port, spec_of(result));
  return 1;
}

/* _bu_init: the card device as after a reset, auto-format off. */
void bu_init(void) {
  card_fs_forget(0x00);
  card_fs_forget(0x10);
  card_fs_set_auto_format(0);
}

void card_auto(int flag) { card_fs_set_auto_format(flag); }

/* _card_load (A(ACh)): the directory into the kernel's buffers, then the
   outcome's events. */
int card_load(int port) {
  uint8_t flag;
  int result = card_probe(port, &flag);
  if (result == CARD_OK && card_fs_load(port)) result = CARD_ERROR;
  report(port, spec_of(result));
  return 1;
}

int card_status(int slot) { return slot_status[slot & 1]; }

int init_card(int pad_enable) {
  set_pad_enabled(pad_enable);
  sio_init();
  slot_status[0] = slot_status[1] = STATUS_READY;
  return 1;
}
