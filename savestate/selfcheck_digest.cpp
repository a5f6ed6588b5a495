/*
 * Reduces the machine's state to CRC-32 words and tells which of them differ between two captures.
 * Device records come through the device table, read in place or saved into a reused scratch
 * buffer, while RAM, VRAM and the scratchpad are hashed where they lie. Combined digests hash the
 * finished digests of smaller parts, so a change in one part also shows in the sums above it.
 * savestate_selfcheck_digest gathers a full set and savestate_selfcheck_compare names the parts
 * that differ. The scratch buffers are static and unlocked, so calls must not overlap across
 * threads.
 */
#include "savestate/selfcheck_digest.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/core.h"
#include "core/devices/device_table.h"
#include "core/timing/cpu_timing.h"
#include "devices/devices.h"
#include "gpu/gpu.h"
#include "platform/platform.h"
#include "platform/print.h"
#include "savestate/hooks/shell.h"
#include "gpu/vram_mirror.h"

namespace {

// Feeds the object's raw bytes into a running CRC. The running value is not inverted: a chain
// starts at 0xFFFFFFFF and its user applies ~ once at the end. Padding bytes would be hashed too,
// so pass only types without padding.
template <typename T>
uint32_t chain(uint32_t crc, const T& value) {
  return psx_crc32_update(crc, reinterpret_cast<const uint8_t*>(&value), sizeof value);
}

uint32_t chain_bytes(uint32_t crc, const void* data, size_t length) {
  return psx_crc32_update(crc, static_cast<const uint8_t*>(data), length);
}

// Scratch for device records: grown once, reused.
std::vector<uint8_t>& scratch(int which) {
  // Buffer 0 serves crc_of, 1 the GPU state and 2 the SIO record, so a pointer into one stays
  // valid while another is refilled.
  static std::vector<uint8_t> buffers[3];
  return buffers[which];
}

// A record into scratch, or where it lies; its length, 0 when it has none.
size_t record_bytes(const DeviceSection* s, const GuestContext* ctx, std::vector<uint8_t>& out,
                    const uint8_t** bytes) {
  const uint32_t size = s ? s->size() : 0;
  if (size == 0) return 0;
  // A null from in_place falls through to the saved copy below.
  if (const void* in_place = s->in_place ? s->in_place(false) : nullptr) {
    *bytes = static_cast<const uint8_t*>(in_place);
    return size;
  }
  // The buffer never shrinks, so bytes past size can be left over from a larger record; users must
  // go by the returned length, not by out.size().
  if (out.size() < size) out.resize(size);
  if (s->save_context) s->save_context(ctx, out.data());
  else s->save(out.data());
  *bytes = out.data();
  return size;
}

// A missing section and an empty record both digest to 0.
uint32_t crc_of(const DeviceSection* s, const GuestContext* ctx) {
  const uint8_t* bytes = nullptr;
  const size_t n = record_bytes(s, ctx, scratch(0), &bytes);
  return n ? psx_crc32(bytes, n) : 0;
}

// No context is at hand here, so a section that has save_context receives null.
uint32_t crc_of_record(SaveStateSectionId id) { return crc_of(device_section(id), nullptr); }

bool spu_registers_only() {
  // Evaluated on the first call only: the message prints at most once, and later changes to the
  // environment have no effect.
  static const bool only = [] {
    // Exactly 1: a value such as 10 leaves SPU RAM in.
    const bool on = platform_env_number_parse(platform_env_text("PSX_RB_SPU_DIG_REGS_ONLY"), 0, 0, 1LL << 40) == 1;
    if (on)
      platform_print_stderr(
          "varnlode: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 — skip SPU RAM in spu/aux)\n");
    return on;
  }();
  return only;
}

}  // namespace

void savestate_digest_core(const GuestContext* ctx, SaveStateCoreDigest* out) {
  *out = SaveStateCoreDigest{};
  if (!ctx) return;
  // Works on a copy so that pc can be cleared without touching the running machine. Two passes
  // that stop at different pc values therefore still get the same cpu digest.
  GuestContext c = *ctx;
  c.pc = 0;
  uint32_t crc = 0xFFFFFFFFu;
  crc = chain(crc, c.gpr);
  crc = chain(crc, c.pc);
  crc = chain(crc, c.hi);
  crc = chain(crc, c.lo);
  crc = chain(crc, c.cop0[kCop0Sr]);
  crc = chain(crc, c.cop0[kCop0Cause]);
  crc = chain(crc, c.cop0[kCop0Epc]);
  crc = chain(crc, c.gte_data);
  crc = chain(crc, c.gte_ctrl);
  out->cpu = ~crc;
  crc = chain(0xFFFFFFFFu, psx_sched_now());
  crc = chain(crc, psx_memory_map.i_stat);
  crc = chain(crc, psx_memory_map.i_mask);
  crc = chain(crc, psx_vblank_accum_get());
  out->clk = ~chain_bytes(crc, psx_icache_tags(), kICacheWords * 4);
  // Must hold psx_timers_state_size() bytes. Only that many are hashed, so an unwritten tail never
  // reaches the digest.
  uint8_t timers[48];
  psx_timers_state_save(timers);
  out->tim = psx_crc32(timers, psx_timers_state_size());
  out->ram = psx_mem_ram() ? psx_crc32(psx_mem_ram(), psx_mem_ram_size()) : 0;
  const uint32_t words = psx_mem_code_dirty_word_count();
  // With no words dirty stays 0, which is also what an empty chain gives, since ~0xFFFFFFFF is 0.
  if (words != 0) {
    crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < words; ++i) crc = chain(crc, psx_mem_code_dirty_word(i));
    out->dirty = ~crc;
  }
  crc = 0xFFFFFFFFu;
  // Hashes the five digests, not the data behind them again. The title word joins only when the
  // shell hook supplies one; savestate_selfcheck_compare looks at neither title nor core.
  for (uint32_t v : {out->cpu, out->clk, out->tim, out->ram, out->dirty}) crc = chain(crc, v);
  uint32_t title = 0;
  if (savestate_shell_hooks.shell_netplay_profile_state_value(&title)) {
    out->title = title;
    crc = chain(crc, title);
  }
  out->core = ~crc;
}

uint32_t savestate_digest_gpu() {
  std::vector<uint8_t>& buffer = scratch(1);
  const uint32_t size = gpu_state_size();
  const uint16_t* vram = gpu_vram();
  if (size == 0 && !vram) return 0;
  uint32_t crc = 0xFFFFFFFFu;
  if (size != 0) {
    if (buffer.size() < size) buffer.resize(size);
    gpu_state_save(buffer.data());
    // The last 12 bytes are left out of the comparison by zeroing them in the copy; with a size of
    // 100 these are bytes 88 to 99. The size test keeps the subtraction from going below the
    // buffer's start.
    if (size > 11) std::memset(buffer.data() + size - 12, 0, 12);
    crc = chain_bytes(crc, buffer.data(), size);
  }
  if (vram) crc = chain_bytes(crc, vram, kVramBytes);
  return ~crc;
}

uint32_t savestate_digest_spu_record() { return crc_of_record(kSectionSpu); }
uint32_t savestate_digest_mdec() { return crc_of_record(kSectionMdec); }

// The record enters as its finished CRC, so even without SPU RAM the result differs in form from
// savestate_digest_spu_record and the two can't be compared.
uint32_t savestate_digest_spu() {
  uint32_t crc = chain(0xFFFFFFFFu, savestate_digest_spu_record());
  if (!spu_registers_only()) crc = chain_bytes(crc, spu_ram_base(), spu_ram_size());
  return ~crc;
}

uint32_t savestate_digest_aux() {
  uint32_t crc = chain(0xFFFFFFFFu, savestate_digest_spu());
  return ~chain(crc, savestate_digest_mdec());
}

uint32_t savestate_digest_cdrom() { return crc_of_record(kSectionCdrom); }
uint32_t savestate_digest_scratchpad() { return psx_crc32(psx_mem_scratchpad(), kScratchpadBytes); }
uint32_t savestate_digest_dma() { return crc_of_record(kSectionDma); }

namespace {

// The SIO record into scratch and its five parts' ends; false when the
// layout does not match the record.
bool sio_record(const uint8_t** bytes, size_t* n, uint32_t ends[5]) {
  *n = record_bytes(device_section(kSectionSio), nullptr, scratch(2), bytes);
  sio_state_layout(ends);
  // The last end has to equal the record's length. *n stays set on failure, which lets
  // savestate_digest_sio fall back to the whole record.
  if (*n == 0 || ends[4] != *n) return false;
  uint32_t from = 0;
  for (int i = 0; i < 5; ++i) {
    // Ends may repeat but not go backwards, or the unsigned part lengths would wrap. Ends of 10,
    // 30, 30, 50, 60 pass for a 60-byte record, with an empty third part.
    if (ends[i] < from || ends[i] > *n) return false;
    from = ends[i];
  }
  return true;
}

}  // namespace

void savestate_digest_sio_parts(uint32_t out[5]) {
  std::memset(out, 0, 5 * sizeof(uint32_t));
  const uint8_t* bytes = nullptr;
  size_t n = 0;
  uint32_t ends[5];
  // On a layout mismatch all five digests stay 0.
  if (!sio_record(&bytes, &n, ends)) return;
  uint32_t from = 0;
  for (int i = 0; i < 5; ++i) {
    out[i] = psx_crc32(bytes + from, ends[i] - from);
    from = ends[i];
  }
}

uint32_t savestate_digest_sio() {
  const uint8_t* bytes = nullptr;
  size_t n = 0;
  uint32_t ends[5];
  // ends[3] closes the fourth part, so only the fifth is left out, the same one
  // savestate_selfcheck_compare ignores.
  if (sio_record(&bytes, &n, ends)) return psx_crc32(bytes, ends[3]);
  return n ? psx_crc32(bytes, n) : 0;
}

void savestate_digest_named_records(const GuestContext* ctx, SelfCheckDigests* out) {
  out->named_count = 0;
  for (const DeviceSection& s : device_sections()) {
    // Named records past the eighth are dropped. The table's order decides the index, and the
    // comparison pairs entries by index.
    if (!s.digest_name || out->named_count == kMostNamedRecordDigests) continue;
    out->named[out->named_count++] = {s.digest_name, crc_of(&s, ctx)};
  }
}

uint32_t savestate_digest_core_total(const GuestContext* ctx) {
  SaveStateCoreDigest d;
  savestate_digest_core(ctx, &d);
  return d.core;
}

uint32_t savestate_digest_devices() {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t v : {savestate_digest_aux(), savestate_digest_cdrom(), savestate_digest_scratchpad(),
                     savestate_digest_dma(), savestate_digest_sio()})
    crc = chain(crc, v);
  return ~crc;
}

uint32_t savestate_digest_core_cd(const GuestContext* ctx) {
  const uint32_t crc = chain(0xFFFFFFFFu, savestate_digest_core_total(ctx));
  return ~chain(crc, savestate_digest_cdrom());
}

void savestate_selfcheck_digest(const GuestContext* ctx, SelfCheckDigests* out) {
  savestate_digest_core(ctx, &out->core);
  out->av = savestate_digest_gpu();
  out->aux = savestate_digest_aux();
  out->cd = savestate_digest_cdrom();
  out->spad = savestate_digest_scratchpad();
  out->dma = savestate_digest_dma();
  savestate_digest_sio_parts(out->sio);
  savestate_digest_named_records(ctx, out);
}

// Returns how many parts differ, even if parts is null or too small for the names. If only ram and
// cd differ, the text is "ram,cd" and the result 2.
int savestate_selfcheck_compare(const SelfCheckDigests& a, const SelfCheckDigests& b, char* parts, size_t capacity) {
  const struct {
    const char* name;
    uint32_t x, y;
  } compared[] = {
      {"cpu", a.core.cpu, b.core.cpu},   {"clk", a.core.clk, b.core.clk}, {"tim", a.core.tim, b.core.tim},
      {"ram", a.core.ram, b.core.ram},   {"dirty", a.core.dirty, b.core.dirty}, {"av", a.av, b.av},
      {"aux", a.aux, b.aux},             {"cd", a.cd, b.cd},             {"spad", a.spad, b.spad},
      {"dma", a.dma, b.dma},             {"sioR", a.sio[0], b.sio[0]},   {"sioP", a.sio[1], b.sio[1]},
      {"sioM", a.sio[2], b.sio[2]},      {"sioT", a.sio[3], b.sio[3]},
  };
  if (parts && capacity) parts[0] = '\0';
  int count = 0;
  auto note = [&](const char* name) {
    if (parts && capacity) {
      const size_t used = std::strlen(parts);
      // snprintf cuts at the space left and keeps the terminator, so a full buffer loses names but
      // is never overrun.
      std::snprintf(parts + used, capacity - used, "%s%s", count ? "," : "", name);
    }
    ++count;
  };
  for (const auto& c : compared) {
    if (c.x != c.y) note(c.name);
  }
  // Only indices present in both sets are compared; surplus records in the longer one don't count
  // as differences.
  const uint32_t named = a.named_count < b.named_count ? a.named_count : b.named_count;
  for (uint32_t i = 0; i < named; ++i) {
    if (a.named[i].crc != b.named[i].crc) note(a.named[i].name);
  }
  return count;
}
