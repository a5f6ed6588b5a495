// The writer: the whole machine, one section for each record of the device
// table's list that is present, in the list's order.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "core/core.h"
#include "core/devices/device_table.h"
#include "devices/devices.h"
#include "platform/platform.h"
#include "savestate/state_format.h"

namespace {

using Buffer = std::unique_ptr<uint8_t, decltype(&std::free)>;

// Used both for the header's count and for choosing what to write, so the two agree.
bool written(const DeviceSection& s) { return !s.present || s.present(); }

int put_bytes(SaveStateStream* stream, const DeviceSection& s, const void* data, uint32_t size) {
  return s.never_compressed ? savestate_put_raw_section(stream, s.id, kSectionRaw, data, size)
                            : savestate_put_section(stream, s.id, data, size);
}

// A record from a copy in a buffer of its own size.
int put_copy(SaveStateStream* stream, const DeviceSection& s, const GuestContext* ctx) {
  const uint32_t size = s.size();
  // malloc(0) may return null, which would look like a failed allocation, so an empty record asks
  // for one byte.
  Buffer copy(static_cast<uint8_t*>(std::malloc(size ? size : 1)), std::free);
  if (!copy) return 0;
  if (s.save_context) s.save_context(ctx, copy.get());
  else s.save(copy.get());
  return put_bytes(stream, s, copy.get(), size);
}

// Memory writers own their buffer until it is handed out.
int write_to_memory(GuestContext* ctx, uint32_t bios, uint32_t game, uint8_t** out, size_t* out_size, bool raw,
                    size_t first_capacity) {
  // The outputs are cleared first and set only on success, so after a failed write the caller has
  // nothing to free.
  if (!out || !out_size) return 0;
  *out = nullptr;
  *out_size = 0;
  SaveStateStream s;
  s.raw_only = raw;
  s.data = static_cast<uint8_t*>(std::malloc(first_capacity));
  if (!s.data) return 0;
  s.capacity = first_capacity;
  if (!savestate_write(&s, ctx, bios, game)) {
    // Frees the stream's current pointer, since growth may have moved the buffer from its first
    // address.
    std::free(s.data);
    return 0;
  }
  *out = s.data;
  *out_size = s.used;
  return 1;
}

// The one pending entry dump; an empty path means none is armed.
struct EntryDump {
  char path[512];
  uint32_t bios, game;
} entry_dump;

}  // namespace

void savestate_flush_cycle_batch() { psx_sched_flush(); }

int savestate_put_record(SaveStateStream* stream, const DeviceSection& record, const GuestContext* ctx) {
  // in_place is told whether the stream is raw-only and may answer null, in which case the record
  // is copied instead.
  if (const void* data = record.in_place ? record.in_place(stream->raw_only) : nullptr)
    return put_bytes(stream, record, data, record.size());
  return put_copy(stream, record, ctx);
}

int savestate_put_timers(SaveStateStream* stream) {
  const DeviceSection* record = device_section(kSectionRootCounters);
  return record ? savestate_put_record(stream, *record, nullptr) : 0;
}

int savestate_put_vram_readback(SaveStateStream* stream) {
  const DeviceSection* record = device_section(kSectionVram);
  // Goes straight to the copy, bypassing in_place, so the record's save function supplies the
  // pixels.
  return record ? put_copy(stream, *record, nullptr) : 0;
}

int savestate_write(SaveStateStream* s, GuestContext* ctx, uint32_t bios, uint32_t game) {
  if (!s || !ctx) return 0;
  const std::span<const DeviceSection> records = device_sections();
  // The reader takes exactly this many sections, so no record's presence may change between this
  // count and the loop below.
  const uint32_t count = uint32_t(std::count_if(records.begin(), records.end(), written));
  SaveStateHeader h{kStateMagic, kStateVersion,        bios,  game, savestate_codegen_hash(), kStateAbiTag,
                    kStateCodegenVersion, count, savestate_profile_word()};
  // These three steps come before the first byte so that all sections describe the same moment.
  // They act on the running machine, even if the write then fails.
  savestate_flush_cycle_batch();
  psx_sched_run_events();
  spu_catch_up();
  if (!savestate_stream_append(s, &h, sizeof h)) return 0;
  for (const DeviceSection& record : records) {
    if (written(record) && !savestate_put_record(s, record, ctx)) return 0;
  }
  return 1;
}

void savestate_temp_path(const char* path, char* out, size_t capacity) {
  std::snprintf(out, capacity, "%s.tmp", path);
}

// The temporary name depends only on path, so two writes to the same target must not overlap.
int savestate_write_temp(GuestContext* ctx, uint32_t bios, uint32_t game, const char* path) {
  if (!path) return 0;
  char temp[640];
  savestate_temp_path(path, temp, sizeof temp);
  SaveStateStream s;
  s.file = std::fopen(temp, "wb");
  if (!s.file) return 0;
  bool ok = savestate_write(&s, ctx, bios, game) != 0;
  // The call stands before ok so that it runs even after a failed write; the close below likewise.
  // Buffered data can fail to reach the file only at these points, so both results count.
  ok = std::fflush(s.file) == 0 && ok;
  ok = std::fclose(s.file) == 0 && ok;
  if (!ok) std::remove(temp);
  return ok ? 1 : 0;
}

// Call only after savestate_write_temp has succeeded for the same path.
int savestate_commit_temp(const char* path) {
  char temp[640];
  savestate_temp_path(path, temp, sizeof temp);
  std::string error;
  if (platform_move_file_replace(temp, path, error)) return 1;
  std::remove(temp);
  return 0;
}

// A failed first half skips the commit, so the target is not replaced.
int savestate_write_file(GuestContext* ctx, uint32_t bios, uint32_t game, const char* path) {
  return savestate_write_temp(ctx, bios, game, path) && savestate_commit_temp(path) ? 1 : 0;
}

int savestate_write_to_memory_raw(GuestContext* ctx, uint32_t bios, uint32_t game, uint8_t** out,
                                  size_t* out_size) {
  // Raw snapshots start with 12 MiB, against 2 MiB for compressed ones, to spare regrowth; a
  // larger state still doubles the buffer.
  return write_to_memory(ctx, bios, game, out, out_size, true, 12u << 20);
}

int savestate_write_to_memory(GuestContext* ctx, uint32_t bios, uint32_t game, uint8_t** out, size_t* out_size) {
  return write_to_memory(ctx, bios, game, out, out_size, false, 2u << 20);
}

// A null or empty path disarms the dump, and a new call replaces the one pending.
void savestate_arm_entry_dump(const char* path, uint32_t bios, uint32_t game) {
  std::snprintf(entry_dump.path, sizeof entry_dump.path, "%s", path ? path : "");
  entry_dump.bios = bios;
  entry_dump.game = game;
}

void savestate_write_entry_dump(GuestContext* ctx) {
  if (entry_dump.path[0] == '\0' || !ctx) return;
  savestate_write_file(ctx, entry_dump.bios, entry_dump.game, entry_dump.path);
  // Disarmed whether or not the write succeeded, so one arming gives at most one attempt. A null
  // context returns earlier and leaves it armed.
  entry_dump.path[0] = '\0';
}
