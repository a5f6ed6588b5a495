// The reader: every section is framed, sized, inflated and checked before
// the first one is applied, so a damaged or foreign state changes nothing.
// Size rules are judged on the stored uncompressed length before anything is
// allocated, sections that will be skipped are never inflated, and all
// inflated sections together stay within 64 MiB.
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/core.h"
#include "core/devices/device_table.h"
#include "core/timing/cpu_timing.h"
#include "devices/devices.h"
#include "gpu/gpu.h"
#include "platform/print.h"
#include "savestate/device_records.h"
#include "savestate/state_format.h"
#include "savestate/vram_mirror.h"

namespace {

constexpr uint32_t kLastKnownId = kSectionCdAudio;

uint32_t load_u32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void append_problem(char* text, size_t capacity, const char* problem) {
  if (!text || capacity == 0) return;
  const size_t used = std::strlen(text);
  std::snprintf(text + used, capacity - used, "%s%s", used ? "," : "", problem);
}

uint32_t device_record_size(uint32_t id) {
  const DeviceSection* s = savestate_device_section(id);
  return s ? s->size() : 0;
}

// The size rules a section's length must pass, judged before it is inflated.
bool size_allowed(uint32_t id, uint64_t n) {
  switch (id) {
    case kSectionCpu: return n == kGuestContextCpuBytes;
    case kSectionRam: return n == psx_mem_ram_size();
    case kSectionScratchpad: return n == kScratchpadBytes;
    case kSectionInterrupts: return n == 8 || n == 12;
    case kSectionRootCounters: return n == 48;
    case kSectionCycle: return n == 8;
    case kSectionGpu: return n == gpu_state_size();
    case kSectionVram: return n == kVramBytes;
    case kSectionSpu: return n < (1ull << 32) && spu_state_size_valid(uint32_t(n));
    case kSectionSpuRam: return n == spu_ram_size();
    case kSectionCdrom: return n == device_record_size(kSectionCdrom);
    case kSectionDma: return n == device_record_size(kSectionDma);
    case kSectionSio: return n != 0 && n < (1ull << 32);
    case kSectionCodeDirty: return n % 4 == 0 && n <= uint64_t(psx_mem_code_dirty_word_count()) * 4;
    case kSectionMdec: return n != 0 && n < (1ull << 32);
    case kSectionIcache: return n == kICacheWords * 4;
    case kSectionExpansion: return n != 0 && n < (1ull << 32);
    case kSectionEntryReached: return n == 4;
    case kSectionClock: return n == 12;
    case kSectionCpuTiming: return n == 48;
    case kSectionCdAudio: return n >= 4 && n % 4 == 0 && n <= 4 + 4ull * kCdAudioRingFrames;
    default: return true;
  }
}

// The checks of a section's decoded bytes: values the machine later uses as
// indexes or counts, and the devices' own validation where they offer one.
bool payload_allowed(uint32_t id, const uint8_t* p, uint64_t n) {
  switch (id) {
    case kSectionSio: return sio_state_size_valid(p, uint32_t(n)) != 0;
    case kSectionMdec: return mdec_state_valid(p, uint32_t(n));
    case kSectionExpansion: return psx_mem_expansion_state_check(p, uint32_t(n)) != 0;
    case kSectionEntryReached: return load_u32(p) <= 1;
    case kSectionCpuTiming:
      // The scoreboard cursor indexes 32 windows; the two registers are 0..32.
      return p[41] < 32 && p[42] <= kLoadNoTarget && p[43] <= kLoadNoTarget;
    case kSectionCdAudio: return 4 + 4ull * load_u32(p) == n;
    default: return true;
  }
}

struct Section {
  uint32_t id = 0;
  const uint8_t* data = nullptr;
  uint64_t length = 0;
  std::unique_ptr<uint8_t, decltype(&std::free)> owned{nullptr, std::free};
};

struct Timing {
  double inflate = 0, ram = 0, vram = 0, spuram = 0, other = 0;
};

// Steps 2 to 4: the table of decoded sections, or false with nothing changed.
bool decode(const uint8_t* data, size_t size, uint32_t count, uint32_t version, std::vector<Section>& out,
            Timing& timing) {
  if (count < 1 || count > kStateMostSections) return false;
  out.reserve(count);
  size_t at = kStateHeaderBytes;
  uint64_t inflated_total = 0;
  uint32_t seen = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t remaining = size - at;
    if (remaining < kSectionHeaderBytes) return false;
    Section s;
    s.id = load_u32(data + at);
    const uint32_t encoding = load_u32(data + at + 4);
    std::memcpy(&s.length, data + at + 8, 8);
    if (s.length > kStateMostBytes || s.length > remaining - kSectionHeaderBytes) return false;
    const uint8_t* payload = data + at + kSectionHeaderBytes;
    at += kSectionHeaderBytes + size_t(s.length);
    const bool known = s.id >= 1 && s.id <= kLastKnownId;
    if (encoding == kSectionZlib) {
      if (s.length < 4) return false;
      const uint32_t stored = load_u32(payload);
      if (stored == 0 || stored > kStateMostBytes) return false;
      if (known && !size_allowed(s.id, stored)) return false;
      if (known) {
        inflated_total += stored;
        if (inflated_total > kStateMostBytes) return false;
        const double started = savestate_now_ms();
        s.owned.reset(static_cast<uint8_t*>(std::malloc(stored)));
        if (!s.owned) return false;
        uLongf produced = stored;
        const int z = uncompress(s.owned.get(), &produced, payload + 4, uLong(s.length - 4));
        timing.inflate += savestate_now_ms() - started;
        if (z != Z_OK || produced != stored) return false;
        s.data = s.owned.get();
        s.length = stored;
      }
    } else if (encoding == kSectionRaw) {
      if (known && !size_allowed(s.id, s.length)) return false;
      s.data = payload;
    } else {
      return false;
    }
    if (known && !payload_allowed(s.id, s.data, s.length)) return false;
    if (s.id == kSectionEntryReached && (seen >> kSectionEntryReached & 1)) return false;
    if (s.id < 32) seen |= 1u << s.id;
    out.push_back(std::move(s));
  }
  uint32_t needed = 0xFFFEu;  // ids 1 to 15
  if (psx_mem_expansion_state_size() != 0) needed |= 1u << kSectionExpansion;
  if (version == kStateVersion) needed |= 1u << kSectionEntryReached;
  return (seen & needed) == needed;
}

// Bytes a loader reads as words: in place when aligned, else copied.
template <typename Word>
const Word* aligned(const Section& s, std::vector<Word>& copy) {
  if (reinterpret_cast<uintptr_t>(s.data) % alignof(Word) == 0) return reinterpret_cast<const Word*>(s.data);
  copy.resize(size_t(s.length / sizeof(Word)));
  std::memcpy(copy.data(), s.data, copy.size() * sizeof(Word));
  return copy.data();
}

bool apply_device(const Section& s) {
  const DeviceSection* d = savestate_device_section(s.id);
  return d && d->load(s.data, uint32_t(s.length));
}

void apply_cpu_timing(const uint8_t* t, GuestContext* ctx) {
  const uint64_t now = psx_sched_now();
  ctx->gte_ready_cycle = now + load_u32(t);
  ctx->muldiv_ready_cycle = now + load_u32(t + 4);
  std::memcpy(ctx->load_delay, t + 8, 33);
  ctx->load_delay_cursor = t[41];
  ctx->load_last_target = t[42];
  ctx->load_pending_target = t[43];
  ctx->load_latency = load_u32(t + 44);
}

bool apply(const Section& s, GuestContext* ctx) {
  switch (s.id) {
    case kSectionCpu:
      std::memcpy(ctx, s.data, kGuestContextCpuBytes);
      gte_after_state_load(ctx);
      return true;
    case kSectionRam:
      std::memcpy(psx_mem_ram(), s.data, size_t(s.length));
      psx_mem_kernel_verdicts_invalidate(0, uint32_t(s.length));
      return true;
    case kSectionScratchpad: std::memcpy(psx_mem_scratchpad(), s.data, kScratchpadBytes); return true;
    case kSectionInterrupts:
      psx_memory_map.i_stat = load_u32(s.data);
      psx_memory_map.i_mask = load_u32(s.data + 4);
      psx_vblank_accum_set(s.length == 12 ? load_u32(s.data + 8) : 0);
      return true;
    case kSectionRootCounters: return psx_timers_state_load(s.data, uint32_t(s.length)) != 0;
    case kSectionCycle:
      std::memcpy(&psx_scheduler.cycle, s.data, 8);
      psx_scheduler.scale_fraction = 0;
      return true;
    case kSectionGpu: return gpu_state_load(s.data, size_t(s.length)) != 0;
    case kSectionVram: {
      std::vector<uint16_t> copy;
      const uint16_t* pixels = aligned(s, copy);
      gpu_backend_upload_restore(0, 0, kVramWidth, kVramHeight, pixels);
      savestate_vram_mirror_loaded(pixels);
      return true;
    }
    case kSectionSpuRam: std::memcpy(spu_ram_base(), s.data, size_t(s.length)); return true;
    case kSectionCodeDirty: {
      std::vector<uint32_t> words(size_t(s.length / 4));
      if (!words.empty()) std::memcpy(words.data(), s.data, size_t(s.length));
      psx_mem_code_dirty_load(words.data(), uint32_t(words.size()));
      return true;
    }
    case kSectionIcache: {
      uint32_t tags[kICacheWords];
      std::memcpy(tags, s.data, sizeof tags);
      psx_icache_load_tags(tags);
      return true;
    }
    case kSectionExpansion: return psx_mem_expansion_state_load(s.data, uint32_t(s.length)) != 0;
    case kSectionEntryReached: psx_exec_set_entry_reached(s.data[0]); return true;
    case kSectionClock: return psx_sched_clock_record_load(s.data, uint32_t(s.length)) != 0;
    case kSectionCpuTiming: apply_cpu_timing(s.data, ctx); return true;
    case kSectionSpu:
    case kSectionCdrom:
    case kSectionDma:
    case kSectionSio:
    case kSectionMdec:
    case kSectionCdAudio: return apply_device(s);
    default: return true;
  }
}

double& timing_slot(Timing& t, uint32_t id) {
  if (id == kSectionRam) return t.ram;
  if (id == kSectionVram) return t.vram;
  if (id == kSectionSpuRam) return t.spuram;
  return t.other;
}

struct Problem {
  char text[96];
};

}  // namespace

double savestate_now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

int savestate_check_header(const uint8_t* data, size_t size, uint32_t bios, uint32_t game, char* problem,
                           size_t capacity) {
  if (problem && capacity) problem[0] = '\0';
  Problem p;
  if (!data || size < kStateHeaderBytes) {
    append_problem(problem, capacity, "missing_or_truncated");
    return 0;
  }
  if (size > kStateMostBytes) {
    append_problem(problem, capacity, "too_large");
    return 0;
  }
  SaveStateHeader h;
  std::memcpy(&h, data, sizeof h);
  bool ok = true;
  auto note = [&](const char* format, auto... values) {
    std::snprintf(p.text, sizeof p.text, format, values...);
    append_problem(problem, capacity, p.text);
    ok = false;
  };
  if (h.magic != kStateMagic) note("magic=%08X(want %08X)", h.magic, kStateMagic);
  if (h.profile != savestate_profile_word()) {
    if (h.profile == savestate_profile_word(true)) {
      const unsigned now = psx_mem_ram_is_8mb() ? 8 : 2;
      note("main_ram=%uMiB(want %uMiB)", now == 8 ? 2u : 8u, now);
    } else {
      note("%s", "enhancement_memory_layout_or_execution_profile");
    }
    return 0;
  }
  if (h.version < kStateOldestVersion || h.version > kStateVersion)
    note("version=%u(want %u..%u)", h.version, kStateOldestVersion, kStateVersion);
  if (h.bios != bios) note("bios=%08X(want %08X)", h.bios, bios);
  if (h.entry != game) note("entry=%08X(want %08X)", h.entry, game);
  if (h.codegen_hash != savestate_codegen_hash())
    note("codegen_hash=%08X(want %08X)", h.codegen_hash, savestate_codegen_hash());
  if (h.abi_tag != kStateAbiTag) note("abi_tag=%d(want %d)", int(h.abi_tag), int(kStateAbiTag));
  if (h.codegen_ver != kStateCodegenVersion) note("codegen_ver=%u(want %u)", h.codegen_ver, kStateCodegenVersion);
  return ok ? 1 : 0;
}

StateLoad savestate_load(const uint8_t* data, size_t size, uint32_t bios, uint32_t game, GuestContext* ctx) {
  if (!ctx) return StateLoad::rejected;
  const double started = savestate_now_ms();
  char problem[256];
  if (!savestate_check_header(data, size, bios, game, problem, sizeof problem)) {
    platform_print_stderr("boot_state: reject — %s\n", problem[0] ? problem : "unknown");
    return StateLoad::rejected;
  }
  SaveStateHeader h;
  std::memcpy(&h, data, sizeof h);
  Timing timing;
  std::vector<Section> sections;
  if (!decode(data, size, h.section_count, h.version, sections, timing)) return StateLoad::rejected;
  for (const Section& s : sections) {
    if (s.id < 1 || s.id > kLastKnownId) continue;
    const double at = savestate_now_ms();
    const bool ok = apply(s, ctx);
    timing_slot(timing, s.id) += savestate_now_ms() - at;
    if (!ok) return StateLoad::apply_failed;
  }
  sections.clear();
  psx_mem_after_state_load();
  devices_after_load();
  platform_print_stderr(
      "savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f apply_spuram=%.1f "
      "apply_other=%.1f total=%.1f ms (file=%zu)\n",
      timing.inflate, timing.ram, timing.vram, timing.spuram, timing.other, savestate_now_ms() - started, size);
  return StateLoad::applied;
}

int savestate_load_from_memory(const uint8_t* data, size_t size, uint32_t bios, uint32_t game, GuestContext* ctx) {
  return savestate_load(data, size, bios, game, ctx) == StateLoad::applied ? 1 : 0;
}

StateLoad savestate_boot_state(const char* path, uint32_t bios, uint32_t game, GuestContext* ctx) {
  std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) {
    platform_print_stderr("boot_state: reject — missing %s\n", path ? path : "(null)");
    return StateLoad::rejected;
  }
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(f, std::fclose);
  if (std::fseek(f, 0, SEEK_END) != 0) return StateLoad::rejected;
  const long size = std::ftell(f);
  if (size < long(kStateHeaderBytes) || uint64_t(size) > kStateMostBytes) {
    platform_print_stderr("boot_state: reject — bad size %ld for %s\n", size, path);
    return StateLoad::rejected;
  }
  if (std::fseek(f, 0, SEEK_SET) != 0) return StateLoad::rejected;
  std::unique_ptr<uint8_t, decltype(&std::free)> bytes(static_cast<uint8_t*>(std::malloc(size_t(size))), std::free);
  if (!bytes || std::fread(bytes.get(), 1, size_t(size), f) != size_t(size)) return StateLoad::rejected;
  file.reset();
  return savestate_load(bytes.get(), size_t(size), bios, game, ctx);
}

int boot_state(const char* path, uint32_t bios, uint32_t game, GuestContext* ctx) {
  return savestate_boot_state(path, bios, game, ctx) == StateLoad::applied ? 1 : 0;
}
