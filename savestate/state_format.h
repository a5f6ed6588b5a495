// The save-state byte stream: a 36-byte header, then tagged sections each
// raw or zlib-compressed (core/state/section_ids.h names them). The writer
// serialises the running machine into a file or a growing buffer, one
// section for each record of the device table's list; the reader decodes
// and checks every section by its record's entry before it changes
// anything, then applies them in file order. Emulation thread only, at a
// safe point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/state/section_ids.h"

struct DeviceSection;
struct GuestContext;

constexpr uint32_t kStateMagic = 0x50535842;  // "BXSP"
constexpr uint32_t kStateAbiTag = 0x2001E;
constexpr uint32_t kStateCodegenVersion = 18;
constexpr uint32_t kStateMostSections = 256;
constexpr size_t kStateHeaderBytes = 36;
constexpr size_t kSectionHeaderBytes = 16;
// Whole files, stored sections and all inflated sections together stay
// within this.
constexpr uint64_t kStateMostBytes = 64ull << 20;
constexpr uint32_t kSectionRaw = 0;
constexpr uint32_t kSectionZlib = 1;
constexpr uint32_t kCompressFrom = 256;

struct SaveStateHeader {
  uint32_t magic;
  uint32_t version;
  uint32_t bios;
  uint32_t entry;
  uint32_t codegen_hash;
  uint32_t abi_tag;
  uint32_t codegen_ver;
  uint32_t section_count;
  uint32_t profile;
};
static_assert(sizeof(SaveStateHeader) == kStateHeaderBytes);

// Where the writer puts bytes: straight into file when it is set, else a
// buffer that doubles from 256 KiB as it fills. Raw-only turns compression
// off and takes video memory from the dirty-row mirror.
struct SaveStateStream {
  std::FILE* file = nullptr;
  uint8_t* data = nullptr;
  size_t used = 0;
  size_t capacity = 0;
  bool raw_only = false;
};

// ---- identity ----
// The profile word of the running machine (of the other RAM size when
// opposite_ram is true) and the build's identity of its generated code.
uint32_t savestate_profile_word(bool opposite_ram = false);
uint32_t savestate_codegen_hash();

// ---- writer (1 on success, 0 at the first failure) ----
int savestate_write(SaveStateStream* stream, GuestContext* ctx, uint32_t bios, uint32_t game);
// Appends bytes to the file or the buffer; false on a short write or a
// failed growth.
bool savestate_stream_append(SaveStateStream* stream, const void* data, size_t length);
int savestate_put_section(SaveStateStream* stream, uint32_t id, const void* data, uint64_t length);
int savestate_put_raw_section(SaveStateStream* stream, uint32_t id, uint32_t encoding, const void* data,
                              uint64_t length);
// One record of the device table's list as the writer writes it: from where
// it lies when its entry says so, else from a copy; raw when the format
// keeps it so.
int savestate_put_record(SaveStateStream* stream, const DeviceSection& record, const GuestContext* ctx);
// Section 5; section 8 read back from the renderer whatever the mirror holds.
int savestate_put_timers(SaveStateStream* stream);
int savestate_put_vram_readback(SaveStateStream* stream);
// Compressed, to a temporary file beside path that is flushed to disk and
// renamed over it: a failed or interrupted write leaves path as it was.
int savestate_write_file(GuestContext* ctx, uint32_t bios, uint32_t game, const char* path);
// Its two halves: the state into the temporary name (written and closed,
// not yet flushed to disk), then that file flushed to disk and renamed over
// path. Each removes the temporary file when it fails.
int savestate_write_temp(GuestContext* ctx, uint32_t bios, uint32_t game, const char* path);
int savestate_commit_temp(const char* path);
// A new buffer for the caller to free(): raw (the pre-load backup and the
// self-check's snapshots) or compressed.
int savestate_write_to_memory_raw(GuestContext* ctx, uint32_t bios, uint32_t game, uint8_t** out, size_t* out_size);
int savestate_write_to_memory(GuestContext* ctx, uint32_t bios, uint32_t game, uint8_t** out, size_t* out_size);
// Moves the pending cycle batch into the guest cycle counter (psx_sched_flush).
void savestate_flush_cycle_batch();

// The temporary name a state file is written under: one per target.
void savestate_temp_path(const char* path, char* out, size_t capacity);

// ---- entry-point dump ----
void savestate_arm_entry_dump(const char* path, uint32_t bios, uint32_t game);
void savestate_write_entry_dump(GuestContext* ctx);

// ---- reader ----
// 1 when the header may be loaded; the problems found, joined with ",", go
// to problem (optional, cleared first).
int savestate_check_header(const uint8_t* data, size_t size, uint32_t bios, uint32_t game, char* problem,
                           size_t capacity);

enum class StateLoad {
  rejected,      // nothing was changed
  apply_failed,  // a device refused its record after earlier sections were applied
  applied,
};
StateLoad savestate_load(const uint8_t* data, size_t size, uint32_t bios, uint32_t game, GuestContext* ctx);
// 1 when the whole state was applied.
int savestate_load_from_memory(const uint8_t* data, size_t size, uint32_t bios, uint32_t game, GuestContext* ctx);
// A state file; its reject lines name the path.
StateLoad savestate_boot_state(const char* path, uint32_t bios, uint32_t game, GuestContext* ctx);
int boot_state(const char* path, uint32_t bios, uint32_t game, GuestContext* ctx);

// Milliseconds of a monotonic clock.
double savestate_now_ms();
