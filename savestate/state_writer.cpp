// The writer: the whole machine, section by section, in the order readers
// expect. Device records come from each device's own save function.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "cdrom/cdrom.h"
#include "core/core.h"
#include "core/devices/device_table.h"
#include "core/timing/cpu_timing.h"
#include "devices/devices.h"
#include "gpu/gpu.h"
#include "platform/platform.h"
#include "savestate/device_records.h"
#include "savestate/state_format.h"
#include "savestate/vram_mirror.h"

namespace {

using Buffer = std::unique_ptr<uint8_t, decltype(&std::free)>;

Buffer allocate(size_t bytes) { return Buffer(static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1)), std::free); }

// A device's record in a buffer of its own size.
int put_device(SaveStateStream* s, SaveStateSectionId id) {
  const DeviceSection* section = savestate_device_section(id);
  if (!section) return 0;
  const uint32_t size = section->size();
  Buffer record = allocate(size);
  if (!record) return 0;
  section->save(record.get());
  return savestate_put_section(s, id, record.get(), size);
}

// The leading-bit count GTE data register 31 reads as, from register 30.
uint32_t lzcr_of(uint32_t lzcs) {
  const uint32_t v = lzcs ^ uint32_t(int32_t(lzcs) >> 31);
  return v == 0 ? 32 : uint32_t(__builtin_clz(v));
}

int put_cpu(SaveStateStream* s, const GuestContext* ctx) {
  uint32_t words[kGuestContextCpuBytes / 4];
  std::memcpy(words, ctx, sizeof words);
  constexpr size_t kLzcr = (offsetof(GuestContext, gte_data) + 31 * 4) / 4;
  words[kLzcr] = lzcr_of(ctx->gte_data[30]);
  return savestate_put_section(s, kSectionCpu, words, sizeof words);
}

int put_interrupts(SaveStateStream* s) {
  const uint32_t words[3] = {psx_memory_map.i_stat, psx_memory_map.i_mask, psx_vblank_accum_get()};
  return savestate_put_raw_section(s, kSectionInterrupts, kSectionRaw, words, sizeof words);
}

int put_cycle(SaveStateStream* s) {
  savestate_flush_cycle_batch();
  const uint64_t cycle = psx_sched_now();
  return savestate_put_raw_section(s, kSectionCycle, kSectionRaw, &cycle, sizeof cycle);
}

int put_vram(SaveStateStream* s) {
  if (s->raw_only && gpu_soft_dirty_rows_enabled())
    return savestate_put_section(s, kSectionVram, savestate_vram_mirror_update(), kVramBytes);
  return savestate_put_vram_readback(s);
}

int put_code_dirty(SaveStateStream* s) {
  const uint32_t count = psx_mem_code_dirty_word_count();
  Buffer words = allocate(size_t(count) * 4);
  if (!words) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t w = psx_mem_code_dirty_word(i);
    std::memcpy(words.get() + size_t(i) * 4, &w, 4);
  }
  return savestate_put_section(s, kSectionCodeDirty, words.get(), size_t(count) * 4);
}

int put_expansion(SaveStateStream* s) {
  const uint32_t size = psx_mem_expansion_state_size();
  Buffer chunk = allocate(size);
  if (!chunk) return 0;
  psx_mem_expansion_state_save(chunk.get());
  return savestate_put_section(s, kSectionExpansion, chunk.get(), size);
}

int put_gpu(SaveStateStream* s) {
  const uint32_t size = gpu_state_size();
  Buffer record = allocate(size);
  if (!record) return 0;
  gpu_state_save(record.get());
  return savestate_put_section(s, kSectionGpu, record.get(), size);
}

int put_entry_reached(SaveStateStream* s) {
  const uint32_t flag = psx_exec_entry_reached() ? 1 : 0;
  return savestate_put_raw_section(s, kSectionEntryReached, kSectionRaw, &flag, sizeof flag);
}

int put_clock(SaveStateStream* s) {
  uint8_t record[12];
  if (psx_sched_clock_record_size() != sizeof record) return 0;
  psx_sched_clock_record_save(record);
  return savestate_put_raw_section(s, kSectionClock, kSectionRaw, record, sizeof record);
}

uint32_t cycles_until(uint64_t ready) {
  const uint64_t now = psx_sched_now();
  return ready > now ? uint32_t(ready - now) : 0;
}

int put_cpu_timing(SaveStateStream* s, const GuestContext* ctx) {
  uint8_t t[48] = {};
  const uint32_t gte = cycles_until(ctx->gte_ready_cycle), muldiv = cycles_until(ctx->muldiv_ready_cycle);
  std::memcpy(t, &gte, 4);
  std::memcpy(t + 4, &muldiv, 4);
  std::memcpy(t + 8, ctx->load_delay, 33);
  t[41] = ctx->load_delay_cursor;
  t[42] = ctx->load_last_target;
  t[43] = ctx->load_pending_target;
  std::memcpy(t + 44, &ctx->load_latency, 4);
  return savestate_put_raw_section(s, kSectionCpuTiming, kSectionRaw, t, sizeof t);
}


// Memory writers own their buffer until it is handed out.
int write_to_memory(GuestContext* ctx, uint32_t bios, uint32_t game, uint8_t** out, size_t* out_size, bool raw,
                    size_t first_capacity) {
  if (!out || !out_size) return 0;
  *out = nullptr;
  *out_size = 0;
  SaveStateStream s;
  s.raw_only = raw;
  s.data = static_cast<uint8_t*>(std::malloc(first_capacity));
  if (!s.data) return 0;
  s.capacity = first_capacity;
  if (!savestate_write(&s, ctx, bios, game)) {
    std::free(s.data);
    return 0;
  }
  *out = s.data;
  *out_size = s.used;
  return 1;
}

struct EntryDump {
  char path[512];
  uint32_t bios, game;
} entry_dump;

}  // namespace

void savestate_flush_cycle_batch() { psx_sched_flush(); }

int savestate_put_timers(SaveStateStream* stream) {
  uint8_t record[48];
  if (psx_timers_state_size() != sizeof record) return 0;
  psx_timers_state_save(record);
  return savestate_put_raw_section(stream, kSectionRootCounters, kSectionRaw, record, sizeof record);
}

int savestate_put_vram_readback(SaveStateStream* stream) {
  std::unique_ptr<uint16_t[]> pixels(new (std::nothrow) uint16_t[kVramWidth * kVramHeight]);
  if (!pixels) return 0;
  savestate_vram_read_back(pixels.get());
  return savestate_put_section(stream, kSectionVram, pixels.get(), kVramBytes);
}

int savestate_write(SaveStateStream* s, GuestContext* ctx, uint32_t bios, uint32_t game) {
  if (!s || !ctx) return 0;
  const bool expansion = psx_mem_expansion_state_size() != 0;
  const bool clock = psx_sched_clock_multiplier() != 1;
  SaveStateHeader h{kStateMagic,  kStateVersion,        bios, game, savestate_codegen_hash(), kStateAbiTag,
                    kStateCodegenVersion, 19u + expansion + clock, savestate_profile_word()};
  savestate_flush_cycle_batch();
  psx_sched_run_events();
  spu_catch_up();
  if (!savestate_stream_append(s, &h, sizeof h)) return 0;
  const int ok = put_cpu(s, ctx) && savestate_put_section(s, kSectionRam, psx_mem_ram(), psx_mem_ram_size()) &&
                 savestate_put_section(s, kSectionScratchpad, psx_mem_scratchpad(), kScratchpadBytes) &&
                 (!expansion || put_expansion(s)) && put_interrupts(s) && savestate_put_timers(s) && put_cycle(s) &&
                 put_gpu(s) && put_vram(s) && put_device(s, kSectionSpu) &&
                 savestate_put_section(s, kSectionSpuRam, spu_ram_base(), spu_ram_size()) && put_device(s, kSectionCdrom) &&
                 put_device(s, kSectionDma) && put_device(s, kSectionSio) && put_device(s, kSectionMdec) &&
                 savestate_put_section(s, kSectionIcache, psx_icache_tags(), kICacheWords * 4) && put_code_dirty(s) &&
                 put_entry_reached(s) && put_device(s, kSectionCdAudio) && put_cpu_timing(s, ctx) &&
                 (!clock || put_clock(s));
  return ok;
}

void savestate_temp_path(const char* path, char* out, size_t capacity) {
  std::snprintf(out, capacity, "%s.tmp", path);
}

int savestate_write_temp(GuestContext* ctx, uint32_t bios, uint32_t game, const char* path) {
  if (!path) return 0;
  char temp[640];
  savestate_temp_path(path, temp, sizeof temp);
  SaveStateStream s;
  s.file = std::fopen(temp, "wb");
  if (!s.file) return 0;
  bool ok = savestate_write(&s, ctx, bios, game) != 0;
  ok = std::fflush(s.file) == 0 && ok;
  ok = std::fclose(s.file) == 0 && ok;
  if (!ok) std::remove(temp);
  return ok ? 1 : 0;
}

int savestate_commit_temp(const char* path) {
  char temp[640];
  savestate_temp_path(path, temp, sizeof temp);
  std::string error;
  if (platform_move_file_replace(temp, path, error)) return 1;
  std::remove(temp);
  return 0;
}

int savestate_write_file(GuestContext* ctx, uint32_t bios, uint32_t game, const char* path) {
  return savestate_write_temp(ctx, bios, game, path) && savestate_commit_temp(path) ? 1 : 0;
}

int savestate_write_to_memory_raw(GuestContext* ctx, uint32_t bios, uint32_t game, uint8_t** out,
                                  size_t* out_size) {
  return write_to_memory(ctx, bios, game, out, out_size, true, 12u << 20);
}

int savestate_write_to_memory(GuestContext* ctx, uint32_t bios, uint32_t game, uint8_t** out, size_t* out_size) {
  return write_to_memory(ctx, bios, game, out, out_size, false, 2u << 20);
}

void savestate_arm_entry_dump(const char* path, uint32_t bios, uint32_t game) {
  std::snprintf(entry_dump.path, sizeof entry_dump.path, "%s", path ? path : "");
  entry_dump.bios = bios;
  entry_dump.game = game;
}

void savestate_write_entry_dump(GuestContext* ctx) {
  if (entry_dump.path[0] == '\0' || !ctx) return;
  savestate_write_file(ctx, entry_dump.bios, entry_dump.game, entry_dump.path);
  entry_dump.path[0] = '\0';
}
