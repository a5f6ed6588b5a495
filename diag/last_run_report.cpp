/*
 * Builds one JSON object in a static buffer and writes it to disk. diag_write_last_run_report
 * takes the report guard, then hands one ReportText to a series of block writers, so the order of
 * the calls is the order of the keys. Guest state comes from the running context and guest memory,
 * host state from the crash record and platform calls. Block writers leave a trailing comma for
 * the next key, except empty_dirty_block_tail, which must therefore stay last. The static buffers
 * have no lock of their own and rely on the guard.
 */
#include "diag/last_run_report.h"

#include <cstring>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/exec/exec.h"
#include "core/exec/translated_words.h"
#include "core/mem/mem.h"
#include "core/mem/memory_map.h"
#include "core/run/guest_context.h"
#include "core/run/run.h"
#include "core/run/translated_calls.h"
#include "diag/exit_origin.h"
#include "diag/hooks/overlay.h"
#include "diag/report_guard.h"
#include "diag/report_text.h"
#include "diag/unresolved_log.h"

namespace {

// Eight MiB, which leaves ample room beside the largest text copied in whole, the boundary probe's
// report of up to 1 MiB.
constexpr size_t kReportBytes = 8u << 20;
constexpr uint32_t kScratchpadBase = 0x1F800000;
constexpr size_t kReasonField = 384;
constexpr uint32_t kStackWalkCandidates = 300000;
constexpr uint32_t kHistogramEntries = 24;
constexpr uint32_t kRunsEmitted = 256;
constexpr uint32_t kSegmentMissesListed = 50;
constexpr uint32_t kXprobeBytes = 1u << 20;
constexpr uint32_t kHotSiteBytes = 8u << 10;

char g_report[kReportBytes];
constexpr char kPath[] = "psx_last_run_report.json";
// Both names lie in the current folder, so the rename stays within one file system and a reader
// finds either the old report or the new one, not half of one.
constexpr char kTmpPath[] = "psx_last_run_report.json.tmp";

long thread_id() { return long(syscall(SYS_gettid)); }

void write_file(size_t size) { platform_signal_safe_replace_file(kPath, kTmpPath, g_report, size); }

// An indent of 2 is for keys of the outer object; any other value gives the four spaces used
// inside a block.
void key(ReportText& out, const char* name, int indent = 2) {
  out.text(indent == 2 ? "  \"" : "    \"");
  out.text(name);
  out.text("\": ");
}

// One "name": value line inside a block, for host and guest addresses.
void hex_line(ReportText& out, const char* name, uintptr_t value) {
  key(out, name, 4);
  out.host_hex(value);
  out.text(",\n");
}
// The comma is part of the line, so neither this nor hex_line may write the last key of a block.
// Such a key is written out by hand, as module_offset is.
void guest_line(ReportText& out, const char* name, uint32_t value) {
  key(out, name, 4);
  out.guest_hex(value);
  out.text(",\n");
}

// "%Y-%m-%dT%H:%M:%SZ" without the C library's locale-bound conversions.
void timestamp(ReportText& out) {
  const int64_t now = int64_t(time(nullptr));
  int64_t days = now / 86400;
  const int64_t seconds = now % 86400;
  // Moves day 0 from 1970-01-01 to 0000-03-01. With years that start in March the leap day is the
  // last day of a year, so the divisions below need no leap-year test. An era is the 400-year
  // cycle of 146097 days.
  days += 719468;
  const int64_t era = days / 146097;
  const int64_t day_of_era = days - era * 146097;
  // The corrections take out the leap days before dividing by 365. For 2000-02-29 days is 11016 +
  // 719468 = 730484, which gives era 4 and day_of_era 146096. The year is then (146096 - 100 + 4 -
  // 1) / 365 = 399, day_of_year 365, month_index 11 and day 29.
  const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t month_index = (5 * day_of_year + 2) / 153;
  const int64_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
  // Index 0 is March, so 10 and 11 are January and February. They belong to the next calendar
  // year, hence the 1 added below: 399 + 4 * 400 + 1 = 2000 in the example.
  const int64_t month = month_index < 10 ? month_index + 3 : month_index - 9;
  const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  const int64_t fields[] = {year, month, day, seconds / 3600, seconds / 60 % 60, seconds % 60};
  const char separators[] = {'-', '-', 'T', ':', ':', 'Z'};
  char piece[32];
  size_t count = 0;
  piece[count++] = '"';
  for (int i = 0; i < 6; ++i) {
    const int width = i == 0 ? 4 : 2;
    // Digits go out from the highest to the lowest with leading zeros, so minute 7 becomes 07.
    for (int digit = width - 1; digit >= 0; --digit) {
      int64_t value = fields[i];
      for (int k = 0; k < digit; ++k) value /= 10;
      piece[count++] = char('0' + value % 10);
    }
    piece[count++] = separators[i];
  }
  piece[count++] = '"';
  piece[count] = '\0';
  out.text(piece);
}

// Copies guest bytes from the scratchpad or main RAM; any other address, or
// one past the end of either, gives 0 bytes.
uint32_t read_guest(uint32_t address, uint8_t* into, uint32_t length) {
  // Dropping the top three bits removes the segment, so 0x00165000, 0x80165000 and 0xA0165000 all
  // read the same bytes.
  const uint32_t physical = address & 0x1FFFFFFF;
  if (physical >= kScratchpadBase && physical < kScratchpadBase + kScratchpadBytes) {
    const uint8_t* scratchpad = psx_mem_scratchpad();
    if (scratchpad == nullptr) return 0;
    const uint32_t offset = physical - kScratchpadBase;
    // Comparing with the space left avoids an overflowing sum. A read of 64 bytes at 0x1F8003F0
    // has offset 1008 in the 1024 bytes and is cut to 16.
    if (length > kScratchpadBytes - offset) length = kScratchpadBytes - offset;
    std::memcpy(into, scratchpad + offset, length);
    return length;
  }
  // Main RAM repeats through the first 8 MiB of the physical range; addresses above that are not
  // RAM.
  if (physical >= 0x800000) return 0;
  const uint8_t* ram = psx_mem_ram();
  const uint32_t size = psx_mem_ram_size();
  if (ram == nullptr || size == 0) return 0;
  // Folds the mirrors onto the real bytes, which needs a size that is a power of two. With 2 MiB,
  // 0x80200010 becomes offset 0x10.
  const uint32_t offset = physical & (size - 1);
  if (offset >= size) return 0;
  if (length > size - offset) length = size - offset;
  std::memcpy(into, ram + offset, length);
  return length;
}

}  // namespace

void diag_report_peek(ReportText& out, const char* name, uint32_t address, uint32_t length, bool comma) {
  uint8_t bytes[kScratchpadBytes];
  // The request is cut to the local buffer first, then to the end of the memory region. The len
  // key shows what was really read, so it can be smaller than the length asked for, or 0 with an
  // empty hex string.
  const uint32_t got = read_guest(address, bytes, length < sizeof bytes ? length : sizeof bytes);
  if (comma) out.text(",");
  out.text("\"");
  out.text(name);
  out.text("\":{\"addr\":");
  out.guest_hex(address);
  out.text(",\"len\":");
  out.number(got);
  out.text(",\"hex\":\"");
  out.hex_bytes(bytes, got);
  out.text("\"}");
}

namespace {

// Opens the outer object, which stays open until the tail given to with_tail closes it. It must be
// the first block written.
void header(ReportText& out, const char* reason) {
  out.text("{\n");
  key(out, "reason");
  out.quoted(reason, kReasonField, "(unknown)");
  out.text(",\n");
  key(out, "exit_origin");
  out.quoted(psx_exit_origin(), kReasonField);
  out.text(",\n");
  // The overlay compiler is not built into this program: never degraded.
  key(out, "autocompile_degraded");
  out.text("0,\n");
  key(out, "autocompile_degraded_reason");
  out.text("\"\",\n");
  key(out, "build");
  out.text("\"unknown (" __DATE__ " " __TIME__ ")\",\n");
  key(out, "timestamp");
  timestamp(out);
  out.text(",\n");
  key(out, "frame");
  out.number(psx_host_frame_counter);
  out.text(",\n");
  key(out, "dispatch_depth");
  out.signed_number(psx_exec.dispatch_depth);
  out.text(",\n");
  key(out, "last_func_addr");
  out.guest_hex(psx_exec_current_function);
  out.text(",\n");
  key(out, "last_store_pc");
  out.guest_hex(last_store_pc);
  out.text(",\n");
  const ExecMidblockRecord& midblock = psx_exec_midblock;
  key(out, "interp_unsupported");
  out.text("{\n");
  key(out, "midblock_count", 4);
  out.number(midblock.midblock);
  out.text(",\n");
  guest_line(out, "pc", midblock.last_pc);
  guest_line(out, "insn", midblock.last_insn);
  key(out, "reason", 4);
  out.quoted(midblock.reason, 128, "(none)");
  out.text(",\n");
  guest_line(out, "block_entry", midblock.entry);
  guest_line(out, "entry_ra", midblock.entry_ra);
  guest_line(out, "entry_sp", midblock.entry_sp);
  key(out, "insns_into_block", 4);
  out.number(midblock.entry_insns);
  out.text("\n  },\n");
}

// Asks the hook table for the state first and prints afterwards. While the default hooks are
// installed the numbers are zero, except loads_allowed, which is 1 because nothing freezes
// loading.
void overlay_loader(ReportText& out) {
  const DiagOverlayHooks& overlays = diag_overlay_hooks;
  OverlayLoaderStatus status{};
  OverlayDispatchCounters counters{};
  overlays.overlay_loader_status_get(&status);
  overlays.overlay_dispatch_counters(&counters);
  const uint32_t in_progress = overlays.overlay_native_in_progress();
  const int32_t load_freeze = status.load_freeze;
  // Rollback never re-simulates in this program.
  const int32_t resimulating = 0;
  key(out, "overlay_loader");
  out.text("{\n");
  key(out, "inprogress", 4);
  out.guest_hex(in_progress);
  const struct {
    const char* name;
    int64_t value;
  } numbers[] = {{"load_freeze", load_freeze},
                 {"resimulating", resimulating},
                 {"loads_allowed", load_freeze == 0 && resimulating == 0},
                 {"active", status.active},
                 {"valid_count", status.valid_count},
                 {"registered", status.registered},
                 {"regions_checked", status.regions_checked}};
  for (const auto& number : numbers) {
    // The comma goes before the key, so the last number of the block needs no special case.
    out.text(",\n");
    key(out, number.name, 4);
    out.signed_number(number.value);
  }
  out.text(",\n");
  key(out, "last_crc", 4);
  out.guest_hex(status.last_crc);
  const struct {
    const char* name;
    uint64_t value;
  } counts[] = {{"last_file_found", uint64_t(status.last_file_found)},
                {"loads", counters.loads},
                {"invalidations", counters.invalidations},
                {"revalidations", counters.revalidations},
                {"stale_blocked", counters.stale_blocked},
                {"disp_native", counters.disp_native},
                {"disp_interp", counters.disp_interp}};
  for (const auto& count : counts) {
    out.text(",\n");
    key(out, count.name, 4);
    out.number(count.value);
  }
  out.text("\n  },\n");
}

// The per-frame dispatch counts of the three watched hot sites: key lines
// of their own, each ending in a comma.
void hot_sites(ReportText& out) {
  // Static, as are the probe's buffer and the segment tables, to keep large arrays off a stack
  // that may be nearly used up when a crash is reported.
  static char counters[kHotSiteBytes];
  const int32_t length = psx_exec_watch_report(counters, kHotSiteBytes);
  if (length <= 0) return;
  // Ends the text at the reported length, or in the last byte when that length reaches the buffer
  // size, so text() cannot run past the buffer.
  counters[length < int32_t(kHotSiteBytes) ? length : kHotSiteBytes - 1] = '\0';
  out.text(counters);
}

// The boundary probe's report, when it has one.
void xprobe(ReportText& out) {
  static char report[kXprobeBytes];
  const int32_t length = psx_xprobe_report(report, kXprobeBytes);
  if (length <= 0) return;
  report[length < int32_t(kXprobeBytes) ? length : kXprobeBytes - 1] = '\0';
  key(out, "xprobe");
  out.text(report);
  out.text(",\n");
}

// Nothing in this program records recent functions, a recursion word or an
// allocation profile: their fixed empty forms.
void empty_profiles(ReportText& out) {
  key(out, "recursion_func");
  out.text("\"0x00000000\",\n");
  key(out, "recent_fn");
  out.text("{\n    \"total\": 0,\n    \"count\": 0,\n    \"addrs\": []\n  },\n");
  hot_sites(out);
  xprobe(out);
  // Must be large enough for the fixed object: a buffer too small comes back as an empty string,
  // and the ce_profile key would then have no value.
  char profile[256];
  diag_ce_profile_json(profile, sizeof profile);
  key(out, "ce_profile");
  out.text(profile);
  out.text(",\n");
}

void unknown_dispatch_tail(ReportText& out) {
  constexpr uint64_t kListed = 50;
  const uint64_t total = diag_unresolved_dispatch_total();
  const uint64_t count = total < kListed ? total : kListed;
  key(out, "unknown_dispatch_tail");
  out.text("{\n");
  key(out, "total", 4);
  out.number(total);
  out.text(",\n");
  key(out, "count", 4);
  out.number(count);
  out.text(",\n");
  key(out, "entries", 4);
  out.text("[");
  for (uint64_t i = 0; i < count; ++i) {
    // Lists the newest records, oldest first. With a total of 120 the count is 50 and the indexes
    // run from 70 to 119; with a total of 3 they run from 0 to 2.
    const DiagUnresolvedRecord record = diag_unresolved_dispatch_get(total - count + i);
    out.text(i == 0 ? "{\"seq\":" : ",{\"seq\":");
    out.number(record.seq);
    const struct {
      const char* name;
      uint32_t value;
    } words[] = {{",\"addr\":", record.target}, {",\"phys\":", record.physical}, {",\"ra\":", record.ra},
                 {",\"a0\":", record.a0}, {",\"a1\":", record.a1}};
    for (const auto& word : words) {
      out.text(word.name);
      out.guest_hex(word.value);
    }
    out.text(",\"frame\":");
    out.number(record.frame);
    out.text("}");
  }
  out.text("]\n  },\n");
}

// The names carry their own quotes, so they go out through text() and not quoted().
const char* access_name(PlatformAccess access) {
  switch (access) {
    case PlatformAccess::read: return "\"read\"";
    case PlatformAccess::write: return "\"write\"";
    case PlatformAccess::execute: return "\"execute\"";
    default: return "\"?\"";
  }
}

// Ends its block, so the last key has no comma. An address in no known module gives the path "?"
// and zeros for base and offset; otherwise the offset is the address less the load base, which
// stays comparable between runs that load at different addresses.
void module_keys(ReportText& out, uintptr_t address) {
  const char* path = nullptr;
  uintptr_t base = 0;
  const int found = platform_module_of(address, &path, &base);
  key(out, "module", 4);
  out.quoted(found ? path : "?", 520);
  out.text(",\n");
  key(out, "module_base", 4);
  out.host_hex(found ? base : 0);
  out.text(",\n");
  key(out, "module_offset", 4);
  out.host_hex(found ? address - base : 0);
  out.text("\n");
}

// Written only when a fault was recorded. The address and rip keys both hold the faulting
// instruction, while fault_addr holds the memory address involved.
void exception_block(ReportText& out, const PlatformCrash& crash) {
  key(out, "seh");
  out.text("{\n");
  key(out, "signal", 4);
  out.number(uint64_t(crash.signal));
  out.text(",\n");
  key(out, "code", 4);
  out.signed_number(crash.code);
  out.text(",\n");
  hex_line(out, "address", crash.rip);
  key(out, "access", 4);
  out.text(access_name(crash.access));
  out.text(",\n");
  hex_line(out, "fault_addr", crash.fault_address);
  hex_line(out, "rip", crash.rip);
  hex_line(out, "rsp", crash.rsp);
  uintptr_t stack_lo = 0;
  uintptr_t stack_hi = 0;
  if (!platform_installer_stack(&stack_lo, &stack_hi)) stack_lo = stack_hi = 0;
  // The stack grows downwards, so its base is the high bound and its limit the low one. Both are 0
  // when the platform has no bounds for this thread.
  hex_line(out, "stack_base", stack_hi);
  hex_line(out, "stack_limit", stack_lo);
  key(out, "thread_id", 4);
  out.number(uint64_t(thread_id()));
  out.text(",\n");
  key(out, "registers", 4);
  const struct {
    const char* name;
    uintptr_t value;
  } registers[] = {{"rax", crash.rax}, {"rcx", crash.rcx}, {"rdx", crash.rdx}, {"r8", crash.r8}, {"r9", crash.r9}};
  out.text("{");
  for (size_t i = 0; i < sizeof registers / sizeof registers[0]; ++i) {
    out.text(i == 0 ? "\"" : ",\"");
    out.text(registers[i].name);
    out.text("\":");
    out.host_hex(registers[i].value);
  }
  out.text("},\n");
  module_keys(out, crash.rip);
  out.text("  },\n");
}

void cpu_block(ReportText& out, const GuestContext* context) {
  key(out, "cpu");
  if (context == nullptr) {
    out.text("null,\n");
    return;
  }
  const uint32_t sr = context->cop0[12];
  const struct {
    const char* name;
    uint32_t value;
  } words[] = {{"pc", context->pc}, {"hi", context->hi}, {"lo", context->lo}, {"sr", sr},
               {"cause", context->cop0[13]}, {"epc", context->cop0[14]}};
  out.text("{\n");
  for (const auto& word : words) {
    key(out, word.name, 4);
    out.guest_hex(word.value);
    out.text(",\n");
  }
  key(out, "iec", 4);
  out.number(sr & 1);
  out.text(",\n");
  key(out, "im2", 4);
  out.number((sr >> 10) & 1);
  out.text(",\n");
  key(out, "gpr", 4);
  out.text("[");
  for (int i = 0; i < 32; ++i) {
    if (i > 0) out.text(",");
    out.guest_hex(context->gpr[i]);
  }
  out.text("]\n  },\n");
}

// Dumps the memory around the two registers, the target of the last call and two fixed areas.
// Without a context both registers count as 0, so the first two peeks read from address 0 and no
// call is decoded.
void ram_peeks(ReportText& out, const GuestContext* context) {
  const uint32_t ra = context ? context->gpr[31] : 0;
  const uint32_t s0 = context ? context->gpr[16] : 0;
  const uint32_t ra_word = ra & ~3u;
  const uint32_t s0_word = s0 & ~3u;
  key(out, "ram_peeks");
  out.text("{");
  // Starts 32 bytes before the return address, so its 64 bytes show code on both sides: 0x80010100
  // gives 0x800100E0 onwards. Small values skip the subtraction, which would wrap below zero. The
  // s0 peek works the same way with 16 bytes.
  diag_report_peek(out, "ra", ra < 32 ? ra_word : ra_word - 32, 64, false);
  diag_report_peek(out, "s0", s0 < 16 ? s0_word : s0_word - 16, 48, true);
  uint8_t call[4] = {};
  uint32_t word = 0;
  // A MIPS call returns past its delay slot, so the jump itself sits 8 bytes before the return
  // address. The test for ra above 7 keeps this subtraction from wrapping.
  const uint32_t call_site = ra_word - 8;
  if (ra > 7 && read_guest(call_site, call, 4) == 4) word = uint32_t(call[0]) | uint32_t(call[1]) << 8 | uint32_t(call[2]) << 16 | uint32_t(call[3]) << 24;
  const uint32_t opcode = word >> 26;
  // Opcodes 2 and 3 are j and jal, whose low 26 bits are a word index within the current 256 MiB
  // region. The word 0x0C012345 at a call site in 0x8xxxxxxx gives 0x00012345 << 2 = 0x00048D14,
  // so the target is 0x80048D14. Other words, such as a call through a register, get the empty
  // form, so the key is present either way.
  if (opcode == 2 || opcode == 3) {
    diag_report_peek(out, "jal_target", (call_site & 0xF0000000) | ((word & 0x03FFFFFF) << 2), 64, true);
  } else {
    out.text(",\"jal_target\":{\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"}");
  }
  diag_report_peek(out, "overlay_80165000", 0x80165000, 64, true);
  diag_report_peek(out, "scratchpad", kScratchpadBase, kScratchpadBytes, true);
  out.text("},\n");
}

void segment_misses(ReportText& out) {
  static uint32_t pcs[kSegmentMissesListed];
  static uint32_t homes[kSegmentMissesListed];
  static uint64_t counts[kSegmentMissesListed];
  static uint32_t kinds[kSegmentMissesListed];
  // Fills four parallel arrays, where one index describes one miss site. Only the first listed
  // entries are valid; the rest may be left from an earlier report.
  const uint32_t listed = psx_segment_miss_top(pcs, homes, counts, kinds, kSegmentMissesListed);
  key(out, "segment_misses");
  out.text("{\n");
  key(out, "total", 4);
  out.number(psx_segment_miss_total());
  out.text(",\n");
  key(out, "unique", 4);
  out.number(psx_segment_miss_unique());
  out.text(",\n");
  key(out, "top", 4);
  out.text("[");
  for (uint32_t i = 0; i < listed; ++i) {
    out.text(i == 0 ? "{\"pc\":" : ",{\"pc\":");
    out.guest_hex(pcs[i]);
    out.text(",\"home\":");
    out.guest_hex(homes[i]);
    out.text(",\"count\":");
    out.number(counts[i]);
    out.text(",\"kind\":");
    out.quoted(psx_segment_kind_name(kinds[i]), 64);
    out.text("}");
  }
  out.text("]\n  },\n");
}

// Nothing in this program records a dispatch tail or a dirty block.
void empty_dispatch_tail(ReportText& out) {
  key(out, "dispatch_tail");
  out.text("{\n    \"total\": 0,\n    \"count\": 0,\n    \"addrs\": []\n  },\n");
}

// The last block of the object: no comma follows its brace, so a block added after it would break
// the JSON.
void empty_dirty_block_tail(ReportText& out) {
  key(out, "dirty_block_tail");
  out.text("{\n    \"total\": 0,\n    \"count\": 0,\n    \"entries\": []\n  }\n");
}

// An address relative to the module base with a count. In the histogram n is the total for that
// address, in runs it is the length of one unbroken repetition.
struct StackCount {
  uint32_t rva;
  uint32_t n;
};

void run_entry(ReportText& out, const StackCount& run, bool comma) {
  out.text(comma ? ",{\"rva\":" : "{\"rva\":");
  out.host_hex(run.rva);
  out.text(",\"n\":");
  out.number(run.n);
  out.text("}");
}

// A word of the stack as it is: the walk reads frames it does not own,
// the address sanitizer's guard gaps between locals among them.
[[gnu::no_sanitize_address, gnu::noinline]] uintptr_t stack_word(uintptr_t at) {
  return *reinterpret_cast<const uintptr_t*>(at);
}

// Return addresses into the executable's text found on the thread's own
// stack, read only inside the bounds recorded when the thread started.
void native_stack(ReportText& out, const PlatformCrash* crash) {
  static StackCount histogram[kHistogramEntries];
  static StackCount runs[kRunsEmitted];
  const PlatformTextRange text = platform_executable_text();
  uintptr_t stack_lo = 0;
  uintptr_t stack_hi = 0;
  const int own_stack = platform_installer_stack(&stack_lo, &stack_hi);
  const uintptr_t local = reinterpret_cast<uintptr_t>(&text);
  // Starts at the faulting stack pointer when the registers are known, otherwise at a local of
  // this function, which then includes the report's own frames. Rounding down to 8 puts the walk
  // on the slots where return addresses are stored.
  uintptr_t at = (crash != nullptr && crash->has_registers ? crash->rsp : local) & ~uintptr_t(7);
  uint32_t distinct = 0;
  uint32_t run_count = 0;
  uint64_t total = 0;
  StackCount current{0, 0};
  // The start must lie inside this thread's recorded bounds. After a stack switch or with a
  // damaged stack pointer the walk is skipped and the block is written with empty lists.
  const bool walk = own_stack && text.hi != 0 && at >= stack_lo && at < stack_hi;
  // The limit counts accepted return addresses, not words read, so the upper stack bound is what
  // ends most long walks. The test of at + 8 keeps the last read wholly inside the stack.
  for (uint32_t seen = 0; walk && seen < kStackWalkCandidates && at + 8 <= stack_hi; at += 8) {
    const uintptr_t word = stack_word(at);
    // A word counts when it points into the text and follows a call instruction. The 7 bytes of
    // margin keep text in front of it for that check. Stale return addresses from finished calls
    // pass too, so the list is not an exact backtrace.
    if (word < text.lo + 7 || word >= text.hi || !platform_follows_call(word)) continue;
    ++seen;
    ++total;
    const uint32_t rva = uint32_t(word - text.base);
    uint32_t slot = 0;
    while (slot < distinct && histogram[slot].rva != rva) ++slot;
    // Once the table holds 24 addresses, new ones are left out here but still count in total and
    // in the runs.
    if (slot < distinct) {
      ++histogram[slot].n;
    } else if (distinct < kHistogramEntries) {
      histogram[distinct++] = {rva, 1};
    }
    // A different address closes the current run. The sequence A A B A gives the runs A 2, B 1, A
    // 1, while the histogram shows A 3 and B 1. This keeps deep recursion short in the report.
    if (current.n != 0 && current.rva != rva) {
      if (run_count < kRunsEmitted) runs[run_count++] = current;
      current = {rva, 0};
    }
    current.rva = rva;
    ++current.n;
  }
  // The loop stores a run only when the next address differs, so the final one is still pending
  // here.
  if (current.n != 0 && run_count < kRunsEmitted) runs[run_count++] = current;
  key(out, "native_stack");
  out.text("{\n");
  key(out, "module_base", 4);
  out.host_hex(text.base);
  out.text(",\n");
  key(out, "text_lo_rva", 4);
  out.host_hex(text.lo - text.base);
  out.text(",\n");
  key(out, "text_hi_rva", 4);
  out.host_hex(text.hi - text.base);
  out.text(",\n");
  key(out, "frames", 4);
  out.text("[");
  for (uint32_t i = 0; i < run_count; ++i) run_entry(out, runs[i], i > 0);
  out.text("],\n");
  key(out, "total_frames", 4);
  out.number(total);
  out.text(",\n");
  key(out, "runs_emitted", 4);
  out.number(run_count);
  out.text(",\n");
  key(out, "histogram", 4);
  out.text("[");
  for (uint32_t i = 0; i < distinct; ++i) run_entry(out, histogram[i], i > 0);
  out.text("]\n  },\n");
}

}  // namespace

size_t diag_ce_profile_json(char* buffer, size_t size) {
  static constexpr char kProfile[] =
      "{\"cur_frame\":4294967295,\"cur_entries\":0,\"cur_max_kb\":0,\"trip\":{\"frame\":0,\"kb\":0,"
      "\"base\":\"0x0\",\"dealloc\":\"0x0\",\"sp\":\"0x0\"},\"frames\":[]}";
  // The size includes the terminating NUL, while the returned length does not.
  if (size < sizeof kProfile) {
    if (size > 0) buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, kProfile, sizeof kProfile);
  return sizeof kProfile - 1;
}

void diag_write_last_run_report(const char* reason, const DiagExceptionRecord* record) {
  // Without the guard nothing may be touched, since g_report can hold another report in progress.
  if (!diag_report_guard_take()) return;
  ReportText out(g_report, kReportBytes);
  header(out, reason);
  if (record != nullptr) exception_block(out, record->crash);
  // May be null when no guest code is running; both blocks below accept that.
  const GuestContext* context = psx_running_context;
  cpu_block(out, context);
  ram_peeks(out, context);
  overlay_loader(out);
  empty_profiles(out);
  // Complete and valid before the risky walk: a crash inside it keeps this.
  write_file(out.with_tail("  \"native_stack\": null\n}\n"));
  // From here on a fault costs only the blocks that follow, because the first write is already on
  // disk.
  native_stack(out, record != nullptr ? &record->crash : nullptr);
  empty_dispatch_tail(out);
  unknown_dispatch_tail(out);
  segment_misses(out);
  empty_dirty_block_tail(out);
  write_file(out.with_tail("}\n"));
  // Comes after the second write because the next report reuses the same buffer and temporary
  // file.
  diag_report_guard_release();
}
