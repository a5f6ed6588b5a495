// The reader: every section is framed, sized, inflated and checked by its
// record's entry in the device table before the first one is applied, so a
// damaged or foreign state changes nothing.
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

#include "core/core.h"
#include "core/devices/device_table.h"
#include "platform/print.h"
#include "savestate/state_format.h"

namespace {

// Copies through memcpy because the offsets in the stream need not be aligned for a 32-bit read.
uint32_t load_u32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The text must already be terminated within capacity, so the space left is at least one byte. A
// name that does not fit is cut short, and the text stays terminated.
void append_problem(char* text, size_t capacity, const char* problem) {
  if (!text || capacity == 0) return;
  const size_t used = std::strlen(text);
  std::snprintf(text + used, capacity - used, "%s%s", used ? "," : "", problem);
}

// The size rule a section's length must pass, judged before it is inflated.
bool size_allowed(const DeviceSection& record, uint64_t n) {
  // Without a rule of its own, a record accepts exactly its fixed size.
  return record.size_allowed ? record.size_allowed(n) : n == record.size();
}

// The check of its decoded bytes: values the machine later uses as indexes
// or counts, and the record's own validation where it offers one.
bool payload_allowed(const DeviceSection& record, const uint8_t* p, uint64_t n) {
  // The narrowing to 32 bits loses nothing: decode has already held n to 64 MiB.
  return !record.payload_allowed || record.payload_allowed(p, uint32_t(n));
}

// Whether a state of this version must hold the record.
bool required(const DeviceSection& record, uint32_t version) {
  // A required_from of 0 makes the record optional in every version. With 3, a version 2 state may
  // leave it out, while a version 3 state must hold it unless this machine reports the record as
  // not present.
  return record.required_from != 0 && version >= record.required_from && (!record.present || record.present());
}

// The ids a reader notes as seen: every id the format has.
constexpr uint64_t id_bit(uint32_t id) { return id < 64 ? 1ull << id : 0; }
// An id of 64 or more has no bit and would never count as seen, so a duplicate would go unnoticed
// and a required record would look absent.
static_assert(kSectionCdAudio < 64);

// One section after decoding. A raw section's data points into the caller's input, which must
// therefore outlive the table; an inflated one points into owned.
struct Section {
  uint32_t id = 0;
  const DeviceSection* record = nullptr;  // null: no entry reads it, and it is skipped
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
  uint64_t seen = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // This cannot wrap: the header check guarantees at least 36 bytes, and the length check below
    // keeps at from passing size.
    const size_t remaining = size - at;
    if (remaining < kSectionHeaderBytes) return false;
    Section s;
    s.id = load_u32(data + at);
    s.record = device_section(s.id);
    const uint32_t encoding = load_u32(data + at + 4);
    std::memcpy(&s.length, data + at + 8, 8);
    // The subtraction relies on the framing check above. With 100 bytes remaining, a payload may
    // take at most 84.
    if (s.length > kStateMostBytes || s.length > remaining - kSectionHeaderBytes) return false;
    const uint8_t* payload = data + at + kSectionHeaderBytes;
    at += kSectionHeaderBytes + size_t(s.length);
    const DeviceSection* known = s.record;
    if (encoding == kSectionZlib) {
      // A compressed payload begins with its 4-byte uncompressed length, and the zlib stream
      // follows.
      if (s.length < 4) return false;
      const uint32_t stored = load_u32(payload);
      if (stored == 0 || stored > kStateMostBytes) return false;
      if (known && !size_allowed(*known, stored)) return false;
      if (known) {
        inflated_total += stored;
        // Only sections that get inflated count here. Two of 40 MiB each pass singly, but the
        // second brings the sum to 80 MiB and the state is refused.
        if (inflated_total > kStateMostBytes) return false;
        const double started = savestate_now_ms();
        s.owned.reset(static_cast<uint8_t*>(std::malloc(stored)));
        if (!s.owned) return false;
        uLongf produced = stored;
        // The buffer holds exactly the stored length, so a longer stream fails in zlib and a
        // shorter one shows up as a smaller produced count. Either rejects the state.
        const int z = uncompress(s.owned.get(), &produced, payload + 4, uLong(s.length - 4));
        timing.inflate += savestate_now_ms() - started;
        if (z != Z_OK || produced != stored) return false;
        s.data = s.owned.get();
        // From here on length means decoded bytes, as it does for a raw section.
        s.length = stored;
      }
    } else if (encoding == kSectionRaw) {
      if (known && !size_allowed(*known, s.length)) return false;
      s.data = payload;
    } else {
      return false;
    }
    // The test for known must come first: an unknown compressed section was not inflated and its
    // data is still null.
    if (known && !payload_allowed(*known, s.data, s.length)) return false;
    // Tested before the bit is set, so the first occurrence passes. Records without at_most_once
    // may repeat, and each occurrence is applied.
    if (known && known->at_most_once && (seen & id_bit(s.id))) return false;
    seen |= id_bit(s.id);
    // Moving hands over the owned buffer without relocating its bytes, so data stays valid.
    out.push_back(std::move(s));
  }
  // Runs after the last section because sections may come in any order.
  for (const DeviceSection& record : device_sections()) {
    if (required(record, version) && !(seen & id_bit(record.id))) return false;
  }
  return true;
}

// The context form wins when an entry offers both. Call this only for sections with a record.
bool apply(const Section& s, GuestContext* ctx) {
  const DeviceSection& r = *s.record;
  return r.load_context ? r.load_context(ctx, s.data, uint32_t(s.length)) : r.load(s.data, uint32_t(s.length));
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

// A steady clock does not jump when the system time is set, so differences between two calls are
// usable as durations.
double savestate_now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Mismatches are gathered rather than stopping at the first, so one message can name several. Size
// and profile problems end the check at once.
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
  // The profile word also mixes in the identity of the generated code, so a state from another
  // build normally stops here with the general message, before the separate codegen_hash
  // comparison.
  if (h.profile != savestate_profile_word()) {
    if (h.profile == savestate_profile_word(true)) {
      // The state matches the other RAM size, so its size is the opposite of the current one: on
      // an 8 MiB machine the text reads main_ram=2MiB(want 8MiB).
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
  // The last point at which a refusal leaves the machine untouched; everything below changes it.
  if (!decode(data, size, h.section_count, h.version, sections, timing)) return StateLoad::rejected;
  for (const Section& s : sections) {
    if (!s.record) continue;
    const double at = savestate_now_ms();
    const bool ok = apply(s, ctx);
    timing_slot(timing, s.id) += savestate_now_ms() - at;
    // Earlier sections stay applied and the after-load steps do not run, so the caller must not
    // treat the machine as either the old or the new state.
    if (!ok) return StateLoad::apply_failed;
  }
  // Releases the inflated buffers before the after-load steps, which run only once every record is
  // in place.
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

// Reads the whole file into memory and passes it to savestate_load, which does the checking. The
// two owners close the file and free the bytes on every return.
StateLoad savestate_boot_state(const char* path, uint32_t bios, uint32_t game, GuestContext* ctx) {
  std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) {
    platform_print_stderr("boot_state: reject — missing %s\n", path ? path : "(null)");
    return StateLoad::rejected;
  }
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(f, std::fclose);
  if (std::fseek(f, 0, SEEK_END) != 0) return StateLoad::rejected;
  const long size = std::ftell(f);
  // A failed ftell gives -1, which the lower bound catches before the cast to unsigned.
  if (size < long(kStateHeaderBytes) || uint64_t(size) > kStateMostBytes) {
    platform_print_stderr("boot_state: reject — bad size %ld for %s\n", size, path);
    return StateLoad::rejected;
  }
  if (std::fseek(f, 0, SEEK_SET) != 0) return StateLoad::rejected;
  std::unique_ptr<uint8_t, decltype(&std::free)> bytes(static_cast<uint8_t*>(std::malloc(size_t(size))), std::free);
  if (!bytes || std::fread(bytes.get(), 1, size_t(size), f) != size_t(size)) return StateLoad::rejected;
  // Closes the file before the load begins, since all its bytes are now in memory.
  file.reset();
  return savestate_load(bytes.get(), size_t(size), bios, game, ctx);
}

int boot_state(const char* path, uint32_t bios, uint32_t game, GuestContext* ctx) {
  return savestate_boot_state(path, bios, game, ctx) == StateLoad::applied ? 1 : 0;
}
