// Data shard recording, folder loading, matching and replay. Everything runs
// on the emulation thread; the debug command only reads the counters.
#include "overlay/datashards.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <forward_list>
#include <memory>
#include <new>
#include <string>

#include "core/core.h"

namespace {

constexpr uint32_t kPageBytes = 4096;
// Rounded up: 0x800400 bytes make 2049 pages, the last holding only the 0x400 scratchpad bytes.
constexpr uint32_t kIndexPages = (kDataShardIndexEnd + kPageBytes - 1) / kPageBytes;
// Limits the byte marks of one recording; a byte first read and later written counts twice.
constexpr uint32_t kBudgetBytes = 0x400000;
constexpr uint32_t kLoadedKeyLimit = 256;
constexpr uint32_t kChargeStep = 2048;

enum class Poison { io, dma, thread, budget, stale };

// The one recording that can be in progress. Poisoning leaves `active` set, so the call is still
// followed to its return and only then dropped.
struct Recording {
  bool active = false;
  bool poisoned = false;
  GuestContext* ctx = nullptr;
  // Stack pointer and return address at entry, by which the finish recognises the return of this
  // very call.
  uint32_t key = 0, sp = 0, ra = 0;
  uint32_t args[4] = {};
  uint64_t start_cycle = 0;
  // One entry per index-space byte: read before the call wrote it, written by the call, and the
  // value seen at that first read. They are allocated when a recording first needs them and then
  // kept.
  std::unique_ptr<uint8_t[]> read_set, write_set, first_read;
  uint8_t touched_flag[kIndexPages] = {};
  // Pages with at least one mark, in order of first touch, so clearing and collecting need not
  // scan the whole index space.
  std::vector<uint32_t> touched;
  uint32_t bytes = 0;
};

struct Counters {
  uint64_t enters, replays, armed, ok, poisoned, verify_fail, bytes_replayed, cycles_credited;
  uint32_t last_key, last_poison_key;
  uint32_t poison_io, poison_dma, poison_thread, poison_budget, poison_stale;
};

struct DataShards {
  int32_t enabled = 0;
  std::string folder;
  std::vector<uint32_t> loaded_keys;
  // List nodes never move, so adding a shard leaves references to the others valid.
  std::forward_list<DataShard> buckets[64];
  uint32_t shard_count = 0;
  Recording rec;
  Counters counters{};
};

DataShards& shards() {
  static DataShards d;
  return d;
}

// Keys 256 apart, such as 0x80010000 and 0x80010100, share a bucket, so users of the list must
// still compare the key.
std::forward_list<DataShard>& bucket_of(uint32_t key) { return shards().buckets[(key / 4) % 64]; }

// Index-space byte, or null when the index is outside memory.
uint8_t* memory_at(uint32_t index) {
  // Indexes between the end of RAM and the scratchpad base have no memory behind them.
  if (index < kDataShardScratchBase) return index < psx_memory_map.ram_size ? psx_memory_map.ram + index : nullptr;
  return index < kDataShardIndexEnd ? psx_memory_map.scratchpad + (index - kDataShardScratchBase) : nullptr;
}

void poison(Poison cause) {
  DataShards& d = shards();
  // Only the first cause is counted; later ones for the same recording are ignored.
  if (!d.rec.active || d.rec.poisoned) return;
  d.rec.poisoned = true;
  ++d.counters.poisoned;
  d.counters.last_poison_key = d.rec.key;
  switch (cause) {
    case Poison::io:
      ++d.counters.poison_io;
      break;
    case Poison::dma:
      ++d.counters.poison_dma;
      break;
    case Poison::thread:
      ++d.counters.poison_thread;
      break;
    case Poison::budget:
      ++d.counters.poison_budget;
      break;
    case Poison::stale:
      ++d.counters.poison_stale;
      break;
  }
}

// The index of a physical address, -1 for the BIOS ROM (ignored) and -2 for
// I/O (poisons).
int64_t index_of(uint32_t address) {
  // Drops the segment bits, so 0x80001234 and 0xA0001234 both become 0x1234.
  uint32_t phys = address & 0x1FFFFFFF;
  // Folds RAM mirrors onto one index: with a mask of 0x1FFFFF, 0x201000 is recorded as 0x1000.
  if (phys < 0x800000) return phys & psx_memory_map.ram_mask;
  if (phys >= 0x1F800000 && phys < 0x1F800000 + kScratchpadBytes) return kDataShardScratchBase + (phys - 0x1F800000);
  return phys >= 0x1FC00000 ? -1 : -2;
}

void note(uint32_t address, uint32_t length, bool write) {
  Recording& r = shards().rec;
  if (!r.active || r.poisoned) return;
  int64_t base = index_of(address);
  if (base == -2) return poison(Poison::io);
  if (base < 0) return;
  for (uint32_t i = 0; i < length; ++i) {
    uint32_t index = uint32_t(base) + i;
    uint8_t* live = memory_at(index);
    // An access running past the end of memory is noted only up to that end.
    if (!live) break;
    // Reading back a byte the call itself wrote is no input, and a second write needs no new mark.
    // A write after a read is still marked, since that byte is both input and output.
    if (r.write_set[index] || (!write && r.read_set[index])) continue;
    if (write) {
      r.write_set[index] = 1;
    } else {
      r.read_set[index] = 1;
      // The call has not written this byte yet, so the live value is the one it depends on.
      // Written values are not kept here; the finish takes them from memory.
      r.first_read[index] = *live;
    }
    uint32_t page = index / kPageBytes;
    if (!r.touched_flag[page]) {
      r.touched_flag[page] = 1;
      r.touched.push_back(page);
    }
    // Exactly 0x400000 marks are accepted; the next one ends the recording's usefulness.
    if (++r.bytes > kBudgetBytes) return poison(Poison::budget);
  }
}

// Resets only the touched pages instead of wiping two arrays of about 8 MiB. `first_read` may keep
// old values, because it is consulted only where `read_set` is marked.
void clear_touched(Recording& r) {
  for (uint32_t page : r.touched) {
    // The last page is cut short here; a full 4096 bytes would run past the arrays.
    uint32_t start = page * kPageBytes, length = std::min(kPageBytes, kDataShardIndexEnd - start);
    std::memset(r.read_set.get() + start, 0, length);
    std::memset(r.write_set.get() + start, 0, length);
    r.touched_flag[page] = 0;
  }
  r.touched.clear();
  r.bytes = 0;
  r.poisoned = false;
}

// Compares every recorded input byte with live memory and stops at the first difference; the CRC
// plays no part. A shard that read nothing matches.
bool reads_match(const DataShard& s) {
  size_t offset = 0;
  for (const DataShardRange& range : s.reads) {
    for (uint32_t i = 0; i < range.length; ++i) {
      const uint8_t* live = memory_at(range.start + i);
      if (!live || *live != s.read_bytes[offset + i]) return false;
    }
    offset += range.length;
  }
  return true;
}

// Puts the shard at the front, so the newest is tried first and `overlay_datashard_finish` can
// find it there. The CRC is computed here for loaded and recorded shards alike.
void add_shard(DataShard&& shard) {
  shard.read_crc = psx_crc32(shard.read_bytes.data(), shard.read_bytes.size());
  bucket_of(shard.key).push_front(std::move(shard));
  ++shards().shard_count;
}

bool read_whole(const std::string& path, std::vector<uint8_t>& out) {
  struct stat st;
  // The size is tested before the file is opened or a buffer sized for it.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      uint64_t(st.st_size) > overlay_datashard_max_file_bytes())
    return false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out.resize(size_t(st.st_size));
  // Needs the full size and then end of file, so a file that shrank or grew since the stat is
  // refused.
  bool ok = std::fread(out.data(), 1, out.size(), f) == out.size() && std::fgetc(f) == EOF;
  std::fclose(f);
  return ok;
}

// Every valid "<KEY>_*.dss" of the folder joins the key's bucket; damaged
// files are skipped.
void load_key_files(uint32_t key) {
  DataShards& d = shards();
  if (d.folder.empty()) return;
  DIR* dir = opendir(d.folder.c_str());
  if (!dir) return;
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%08X_", key);
  std::vector<uint8_t> bytes;
  std::string error;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    // Nine characters of prefix and four of ".dss" make 13, the shortest name accepted.
    if (name.size() < 13 || name.compare(0, 9, prefix) != 0 || !name.ends_with(".dss")) continue;
    DataShard shard;
    // The catch sits inside the loop, so running out of memory on one file does not stop the
    // others from loading.
    try {
      if (read_whole(d.folder + "/" + name, bytes) &&
          overlay_datashard_parse(bytes.data(), bytes.size(), key, psx_memory_map.ram_size, shard, error))
        add_shard(std::move(shard));
    } catch (const std::bad_alloc&) {
      // Too large for memory now: skipped like a damaged file.
    }
  }
  closedir(dir);
}

void write_shard_file(const DataShard& shard) {
  const std::string& folder = shards().folder;
  if (folder.empty()) return;
  char name[32];
  // The name joins the key and the CRC of the read bytes; an existing file of that name is
  // replaced.
  std::snprintf(name, sizeof name, "/%08X_%08X.dss", shard.key, shard.read_crc);
  std::vector<uint8_t> bytes = overlay_datashard_serialize(shard);
  std::FILE* f = std::fopen((folder + name).c_str(), "wb");
  // If the file cannot be opened, the shard still serves from memory for this run.
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

void overlay_datashards_enable(int32_t enabled) { shards().enabled = enabled; }

// Set the folder before the keys are first entered: a key in `loaded_keys` is not looked up again
// when the folder changes. A null `game_id` leaves that part of the path empty.
int32_t overlay_datashards_set_dir(const char* root, const char* game_id) {
  if (!root) return 1;
  std::string folder = std::string(root) + "/" + (game_id ? game_id : "") + "/datashards";
  if (folder.size() > 1023) return 1;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  shards().folder = folder;
  return 0;
}

// The pointer belongs to the stored string and may dangle after the next
// `overlay_datashards_set_dir`.
const char* overlay_datashards_dir() { return shards().folder.c_str(); }

void overlay_datashard_note_read(uint32_t address, uint32_t length) { note(address, length, false); }
void overlay_datashard_note_write(uint32_t address, uint32_t length) { note(address, length, true); }
void overlay_datashard_poison_dma() { poison(Poison::dma); }
void overlay_datashard_poison_thread() { poison(Poison::thread); }
void overlay_datashard_poison_mmio() { poison(Poison::io); }

// Tries to replay a matching shard and otherwise arms a recording, so the caller must run the call
// itself on 0. Disabling affects only new entries: a recording under way still collects and
// finishes.
int32_t overlay_datashard_enter(GuestContext* ctx, uint32_t key) {
  DataShards& d = shards();
  if (!d.enabled) return 0;
  ++d.counters.enters;
  d.counters.last_key = key;
  Recording& r = d.rec;
  if (r.active) {
    // The nested call runs normally and its accesses count towards the outer recording.
    if (r.ctx == ctx && r.key != key) return 0;  // a nested call
    // The same key again, or another context, means the entry and return can no longer be paired
    // with confidence, so the recording is given up.
    poison(Poison::stale);
    return 0;
  }
  if (std::find(d.loaded_keys.begin(), d.loaded_keys.end(), key) == d.loaded_keys.end()) {
    if (d.loaded_keys.size() < kLoadedKeyLimit) d.loaded_keys.push_back(key);
    load_key_files(key);
  }
  for (DataShard& shard : bucket_of(key)) {
    // r4 to r7 are the four argument registers; one key can hold shards for many argument sets and
    // memory states.
    if (shard.key != key || !std::equal(shard.args, shard.args + 4, &ctx->gpr[4])) continue;
    if (!reads_match(shard)) {
      // Counts shards, not calls: one entry that tries three stale shards adds three.
      ++d.counters.verify_fail;
      continue;
    }
    ++shard.replays;
    ++d.counters.replays;
    overlay_datashard_replay(ctx, shard);
    // The call counts as done, so execution goes on at its return address. r31 is not among the
    // exit registers, so restoring them leaves it alone.
    ctx->pc = ctx->gpr[31];
    return 1;
  }

  if (!r.read_set) {
    // All three arrays or none: after a failed allocation the call merely runs unrecorded, and
    // testing `read_set` alone is enough next time. The two mark arrays must start zeroed.
    r.read_set.reset(new (std::nothrow) uint8_t[kDataShardIndexEnd]());
    r.write_set.reset(new (std::nothrow) uint8_t[kDataShardIndexEnd]());
    r.first_read.reset(new (std::nothrow) uint8_t[kDataShardIndexEnd]);
    if (!r.read_set || !r.write_set || !r.first_read) {
      r.read_set.reset();
      r.write_set.reset();
      r.first_read.reset();
      return 0;
    }
  }
  // Also lifts the poison of the previous recording.
  clear_touched(r);
  r.ctx = ctx;
  r.key = key;
  r.sp = ctx->gpr[29];
  r.ra = ctx->gpr[31];
  std::copy(&ctx->gpr[4], &ctx->gpr[8], r.args);
  r.start_cycle = psx_sched_now();
  r.active = true;
  overlay_set_datashard_recording(true);
  ++d.counters.armed;
  return 0;
}

std::vector<DataShardRange> overlay_datashard_collect_ranges(const uint8_t* marks, std::vector<uint8_t>& bytes,
                                                             const uint8_t* values, bool from_live, uint32_t* total) {
  std::vector<uint32_t> pages = shards().rec.touched;
  // Pages were listed as they were touched, but the file format requires ascending ranges.
  std::sort(pages.begin(), pages.end());
  std::vector<DataShardRange> ranges;
  ranges.reserve(64);
  bool open = false;
  uint32_t previous_end = 0;
  for (uint32_t page : pages) {
    uint32_t start = page * kPageBytes, end = std::min(start + kPageBytes, kDataShardIndexEnd);
    // An open range carries on into the next page only if that page directly follows. Marks from
    // 0xFFE to 0x1001 give one range of length 4 across pages 0 and 1.
    if (open && previous_end != start) open = false;  // a gap closes the range
    for (uint32_t i = start; i < end; ++i) {
      if (!marks[i]) {
        open = false;
        continue;
      }
      if (!open) ranges.push_back({i, 0});
      open = true;
      ++ranges.back().length;
      // `memory_at` cannot be null here, because `note` marks only bytes that have memory. With
      // `from_live` set, `values` is unused and may be null.
      bytes.push_back(from_live ? *memory_at(i) : values[i]);
    }
    previous_end = end;
  }
  uint32_t sum = 0;
  for (const DataShardRange& range : ranges) sum += range.length;
  if (total) *total = sum;
  return ranges;
}

void overlay_datashard_finish(GuestContext* ctx) {
  DataShards& d = shards();
  Recording& r = d.rec;
  // Returns with another context, stack pointer or return address belong to other calls and leave
  // the recording open.
  if (!r.active || r.ctx != ctx || ctx->gpr[29] != r.sp || ctx->gpr[31] != r.ra) return;
  r.active = false;
  overlay_set_datashard_recording(false);
  if (!r.poisoned) {
    DataShard shard;
    shard.key = r.key;
    std::copy(r.args, r.args + 4, shard.args);
    // Inputs take the values at first read, outputs those in memory now, so intermediate writes
    // are not kept. Both calls need the touched list, which is cleared only at the end.
    shard.reads =
        overlay_datashard_collect_ranges(r.read_set.get(), shard.read_bytes, r.first_read.get(), false, nullptr);
    shard.writes = overlay_datashard_collect_ranges(r.write_set.get(), shard.written_bytes, nullptr, true, nullptr);
    // Slots 0 to 14 hold r1 to r15. r16 to r23 are left out; by the MIPS calling convention a
    // function hands them back unchanged.
    for (int i = 0; i < 15; ++i) shard.exit_regs[i] = ctx->gpr[i + 1];
    shard.exit_regs[15] = ctx->gpr[24];
    shard.exit_regs[16] = ctx->gpr[25];
    shard.exit_regs[17] = ctx->hi;
    shard.exit_regs[18] = ctx->lo;
    shard.cycles = psx_sched_now() - r.start_cycle;
    ++d.counters.ok;
    add_shard(std::move(shard));
    // `shard` has been moved from, so the file is written from the stored copy that `add_shard`
    // put in front.
    write_shard_file(bucket_of(r.key).front());
  }
  clear_touched(r);
}

void overlay_datashard_replay(GuestContext* ctx, DataShard& shard) {
  DataShards& d = shards();
  size_t offset = 0;
  for (const DataShardRange& range : shard.writes) {
    bool ram = range.start < kDataShardScratchBase;
    // Turns an index back into a guest address: 0x1234 becomes 0x80001234, and 0x800010 becomes
    // 0x1F800010.
    uint32_t base = ram ? 0x80000000u + range.start : 0x1F000000u + range.start;
    for (uint32_t i = 0; i < range.length; ++i) ctx->write8(base + i, shard.written_bytes[offset + i]);
    // Replayed bytes may overwrite guest code, so the RAM range is reported as changed.
    if (ram) psx_mem_mark_code_dirty(range.start, range.length);
    offset += range.length;
  }
  // Must mirror the slot order used in `overlay_datashard_finish`.
  for (int i = 0; i < 15; ++i) ctx->gpr[i + 1] = shard.exit_regs[i];
  ctx->gpr[24] = shard.exit_regs[15];
  ctx->gpr[25] = shard.exit_regs[16];
  ctx->hi = shard.exit_regs[17];
  ctx->lo = shard.exit_regs[18];
  d.counters.bytes_replayed += shard.written_bytes.size();
  // Time passes in slices so that interrupts are serviced during a long call's worth of cycles:
  // 5000 is charged as 2048, 2048 and 904. It comes after the memory and registers, so a handler
  // sees the finished call.
  for (uint64_t left = shard.cycles; left > 0;) {
    uint32_t step = uint32_t(std::min<uint64_t>(left, kChargeStep));
    psx_sched_charge_inline(step);
    psx_irq_service_at(ctx, ctx->gpr[31]);
    left -= step;
  }
  d.counters.cycles_credited += shard.cycles;
}

void overlay_datashards_status_json(char* buffer, size_t size) {
  const DataShards& d = shards();
  const Counters& c = d.counters;
  // Writes the members without enclosing braces; text beyond `size` is cut off.
  std::snprintf(buffer, size,
                "\"enabled\":%d,\"enters\":%" PRIu64 ",\"replays\":%" PRIu64 ",\"captures_armed\":%" PRIu64
                ",\"captures_ok\":%" PRIu64 ",\"captures_poisoned\":%" PRIu64 ",\"verify_fail\":%" PRIu64
                ",\"shards\":%u,\"bytes_replayed\":%" PRIu64 ",\"cyc_credited\":%" PRIu64
                ",\"recording\":%d,\"last_key\":\"0x%08X\",\"last_poison_key\":\"0x%08X\",\"poison_mmio\":%u,"
                "\"poison_dma\":%u,\"poison_thread\":%u,\"poison_budget\":%u,\"poison_stale\":%u",
                d.enabled, c.enters, c.replays, c.armed, c.ok, c.poisoned, c.verify_fail, d.shard_count,
                c.bytes_replayed, c.cycles_credited, d.rec.active ? 1 : 0, c.last_key, c.last_poison_key, c.poison_io,
                c.poison_dma, c.poison_thread, c.poison_budget, c.poison_stale);
}

uint32_t overlay_datashards_count() { return shards().shard_count; }
