// Memory cards on the SIO0 ports: the card images and their files, and the
// card protocol's counters and traces.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Card images ----

constexpr size_t kMemcardFrameBytes = 128;
constexpr uint32_t kMemcardFrames = 1024;
constexpr size_t kMemcardBytes = kMemcardFrameBytes * kMemcardFrames;

struct MemoryCardPaths {
  const char* path1;
  int32_t enable1;
  const char* path2;
  int32_t enable2;
};

struct MemcardProbe {
  int32_t exists;
  int32_t valid;
  int32_t used_entries;
  int32_t entries;
  uint8_t used[15];
  int64_t mtime;
  uint64_t bytes_read;
};

void memcard_mount(const char* folder, const MemoryCardPaths* paths);
void memcard_mount_default(const char* folder);
void memcard_make_dirs(const char* path);
void memcard_format(uint8_t* image);
int memcard_create_file(const char* path);
int memcard_probe_file(const char* path, MemcardProbe* out);
int memcard_present(int slot);
int memcard_read_frame(int slot, uint32_t frame, uint8_t* out);
int memcard_write_frame(int slot, uint32_t frame, const uint8_t* data);
// 0 when the slot is clean afterwards, -1 when its image did not reach the file.
int memcard_flush_slot(int slot);
void memcard_flush_all();
int memcard_copy_image(int slot, uint8_t* out);
int memcard_replace_image(int slot, const uint8_t* image);
int memcard_relocate(const char* folder);
void memcard_set_paths(const char* path1, const char* path2);
int memcard_set_path(int slot, const char* path);
void memcard_reload();
int memcard_status(int slot, char* path_out, size_t path_size, uint8_t head[2], int32_t* present, int32_t* dirty);
size_t memcard_dump(int slot, uint32_t offset, size_t length, uint8_t* out);

// ---- Card traces and counters ----

enum SioHandoffKind : uint8_t {
  kHandoffProbeAbort = 1,
  kHandoffB7Set = 2,
  kHandoffB7Clear = 3,
  kHandoffTx = 4,
  kHandoffCardAck = 5,
};
struct SioHandoffRecord {
  uint8_t kind;
  uint8_t byte;
  uint16_t imask;
  uint32_t pc;
  uint32_t func;
  uint32_t ctrl;
  uint32_t stat;
  uint32_t card_state;
  uint64_t cyc;
};
constexpr uint32_t kSioHandoffRecords = 256;
const SioHandoffRecord* sio_card_handoff_ring(uint32_t* index, uint32_t* count);
uint32_t sio_card_handoff_capacity();
int sio_card_handoff_armed();
// Called by the I_MASK write with the old and the new mask.
void sio_card_trace_note_imask(uint32_t old_mask, uint32_t new_mask);

enum SioTxnEnd : uint8_t {
  kTxnCompleted = 1,
  kTxnCutByProbe = 2,
  kTxnPortReset = 3,
  kTxnOtherPort = 4,
  kTxnRefused = 5,
  kTxnOther = 6,
};
constexpr uint32_t kSioTxnRecords = 1u << 16;
constexpr uint32_t kSioTxnBytes = 256;
struct SioCardTxn {
  uint32_t id;
  uint32_t first_seq, last_seq;
  uint32_t open_func, close_func;
  uint8_t port;
  uint8_t command;
  int16_t sector;
  uint16_t acked;
  uint8_t end_state;
  uint8_t end_reason;
  uint16_t count;
  uint8_t sent[kSioTxnBytes];
  uint8_t answered[kSioTxnBytes];
};
// Any output may be null; returns the transactions closed so far.
uint32_t sio_card_txn_ring(const SioCardTxn** base, uint32_t* write_index, int32_t* open);
const SioCardTxn* sio_card_txn_open_record();

struct SioCardCounters {
  uint32_t mc_probes;
  uint32_t mc_acks;
  uint32_t mc_cmds;
  uint32_t mc_reads;
  uint32_t mc_read_done;
  uint32_t mc_last_caller;
  uint32_t mc_aborts;
  uint32_t mc_abort_state;
  uint32_t mc_abort_ctrl;
  uint32_t mc_max_state;
};
SioCardCounters sio_card_counters();

// 1 while a card transfer is unfinished and SIO bytes flowed recently.
int sio_card_activity_recent();
