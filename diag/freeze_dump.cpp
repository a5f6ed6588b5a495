/*
 * Builds a freeze dump as JSON text in one static buffer and replaces the file on disk through a
 * temporary name. diag_write_freeze_dump holds the report guard from before the first byte until
 * the file is written, because g_dump and g_frames are reused by successive dumps. Inside the
 * guard it forms the paths, then appends counters, heartbeat ring, empty trace lists, stacks and
 * CPU block in that order. The commas between sections are written by hand, so moving a section
 * means checking its neighbours.
 */
#include "diag/freeze_dump.h"

#include <atomic>
#include <ctime>

#include "diag/crash_handlers.h"
#include "diag/freeze_text.h"
#include "diag/report_guard.h"
#include "diag/report_text.h"
#include "platform/platform.h"

namespace {

constexpr size_t kDumpBytes = 1u << 20;
constexpr int kStackFrames = 128;
constexpr int kStackSamples = 8;
constexpr int kStackWaitMs = 500;
constexpr size_t kSymbolField = 512;

char g_dump[kDumpBytes];
uintptr_t g_frames[kStackFrames];
std::atomic<uint32_t> g_dump_count{0};

// The position advances even when the byte no longer fits, so at the end it holds the length the
// whole text needs and the caller can tell a cut name from a complete one.
void append_char(char* buffer, size_t size, size_t& at, char c) {
  if (at < size) buffer[at] = c;
  ++at;
}

void append_number(char* buffer, size_t size, size_t& at, uint64_t value) {
  // Twenty digits hold the largest 64-bit value, 18446744073709551615. They are collected lowest
  // first, 407 as 7, 0, 4, and written backwards; the do loop gives 0 its one digit.
  char digits[20];
  int count = 0;
  do {
    digits[count++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) append_char(buffer, size, at, digits[--count]);
}

bool file_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

void header(ReportText& out, const WatchdogSample& s, uint32_t wedge_kind) {
  const HeartbeatSample& b = s.beat;
  out.text("{\n");
  FreezeLines lines(out);
  diag_freeze_sample_head_lines(lines, s);
  lines.number("in_exception", b.in_exception);
  lines.number("exception_entries", s.exception_entries);
  lines.number("exception_reentry_blocks", b.reentry_blocks);
  diag_freeze_sample_device_lines(lines, s);
  lines.number("tcp_send_stall_ms", b.send_stall_ms);
  lines.number("tcp_clients_dropped", 0);
  diag_bail_counter_lines(lines);
  // The shell keeps no count of slow presents in this program.
  lines.number("present_slow_count", 0);
  lines.number("present_vsync_disabled", 0);
  lines.number("wedge_kind", wedge_kind);
  lines.quoted("wedge_kind_name", diag_wedge_kind_name(wedge_kind), 32);
  lines.raw("caps",
            "{\"wtrace_all\":262144,\"wtrace\":65536,\"frames\":3600,\"sio_pc\":65536,\"thread\":65536,"
            "\"restore\":65536,\"fn_entry\":65536,\"dirty_block\":262144}");
  // FreezeLines leaves no comma after its last line, so the separator before the next section is
  // added here.
  out.text(",\n");
}

// One named frame; dladdr runs here, on the watchdog thread, never in a
// signal handler.
void frame_entry(ReportText& out, int depth, uintptr_t address) {
  out.text(depth == 0 ? "{\"depth\":" : ",{\"depth\":");
  out.number(uint64_t(depth));
  out.text(",\"addr\":");
  out.host_hex_wide(address);
  const char* symbol = nullptr;
  uintptr_t start = 0;
  // An address whose lookup fails simply lacks these two keys. The displacement is decimal:
  // address 0x5010 in a symbol starting at 0x5000 gives 16.
  if (platform_symbol_of(address, &symbol, &start)) {
    out.text(",\"symbol\":");
    out.quoted(symbol, kSymbolField);
    out.text(",\"displacement\":");
    out.number(address - start);
  }
  const char* module = nullptr;
  uintptr_t base = 0;
  if (platform_module_of(address, &module, &base) && module[0] != '\0') {
    out.text(",\"module\":");
    out.quoted(module, kSymbolField);
    out.text(",\"rva\":");
    out.host_hex(address - base);
  }
  out.text("}");
}

// A count of zero or less still yields a valid empty list.
void native_stack(ReportText& out) {
  const int count = platform_stack_sample(g_frames, kStackFrames, kStackWaitMs);
  out.text("[");
  for (int i = 0; i < count; ++i) frame_entry(out, i, g_frames[i]);
  out.text("]");
}

// Writes both stack keys for any kind, so readers can rely on them. A hard wedge fills main_stack
// with one sample; the three soft kinds fill main_stack_samples with eight, as a thread that still
// moves shows its hot spot only over several. Other kinds leave both lists empty.
void stacks(ReportText& out, uint32_t wedge_kind) {
  out.text("  \"main_stack\":");
  if (wedge_kind == kWedgeHard) {
    native_stack(out);
    out.text(",\n  \"main_stack_samples\":[]");
    return;
  }
  out.text("[],\n  \"main_stack_samples\":[");
  const bool soft = wedge_kind == kWedgeReentryStorm || wedge_kind == kWedgeSlowFrames || wedge_kind == kWedgeSpin;
  for (int i = 0; soft && i < kStackSamples; ++i) {
    if (i > 0) {
      out.text(",");
      // Seven pauses of 2 ms lie between the eight samples, which therefore span at least 14 ms.
      const timespec pause{0, 2000000};
      nanosleep(&pause, nullptr);
    }
    native_stack(out);
  }
  out.text("]");
}

}  // namespace

void diag_freeze_sample_head_lines(FreezeLines& lines, const WatchdogSample& s) {
  const HeartbeatSample& b = s.beat;
  lines.quoted("backend", diag_watchdog_backend(), 32);
  lines.signed_number("wall_clock_epoch", b.wall);
  lines.number("frame_count", b.frame);
  lines.number("psx_cycle_count", b.cycle);
  lines.guest("current_func", b.current_func);
  lines.guest("last_store_pc", b.store_pc);
  lines.number("total_checks", s.total_checks);
  lines.number("dispatch_count", s.dispatch_count);
}

void diag_freeze_sample_device_lines(FreezeLines& lines, const WatchdogSample& s) {
  const HeartbeatSample& b = s.beat;
  lines.hex16("sio_stat", b.sio_stat);
  lines.hex16("sio_ctrl", b.sio_ctrl);
  lines.number("sio_card_active", s.sio_card_active);
  lines.guest("i_stat", b.i_stat);
  lines.guest("i_mask", s.i_mask);
  lines.number("mc_max_state", b.card_max_state);
  lines.number("tx_writes", s.tx_writes);
  lines.number("dirty_ram_blocks", s.dirty_blocks);
  lines.number("dirty_ram_insns", b.dirty_insns);
  lines.number("dirty_pump_max_gap_insns", s.dirty_pump_max_gap);
  lines.number("dirty_pump_count", s.dirty_pump_count);
}

// Backend "gl/x", epoch 1700000000 and n 0 give "psx_freeze_dump_gl_x_1700000000_0.json". On a 0
// return the buffer may lack its terminator and must not be read as a string.
int diag_freeze_dump_path(char* buffer, size_t size, const char* backend, int64_t epoch, uint32_t n) {
  size_t at = 0;
  // Iterating over a literal also visits its terminator, which must not land in the middle of the
  // name.
  for (const char c : "psx_freeze_dump_") {
    if (c != '\0') append_char(buffer, size, at, c);
  }
  for (const char* c = backend ? backend : ""; *c != '\0'; ++c) append_char(buffer, size, at, file_name_byte(*c) ? *c : '_');
  append_char(buffer, size, at, '_');
  if (epoch < 0) append_char(buffer, size, at, '-');
  // Negating as unsigned stays defined for the lowest int64_t, where -epoch would overflow.
  append_number(buffer, size, at, epoch < 0 ? 0 - uint64_t(epoch) : uint64_t(epoch));
  append_char(buffer, size, at, '_');
  append_number(buffer, size, at, n);
  for (const char c : ".json") append_char(buffer, size, at, c);
  // The loop above wrote the terminator too.
  return at - 1 > 0 && at <= size ? 1 : 0;
}

int diag_write_freeze_dump(const WatchdogSample& sample, uint32_t wedge_kind) {
  if (!diag_report_guard_take()) return 0;
  // Taken only once the guard is held, so a refused call uses up no number, though a dump that
  // fails later does. The number keeps two dumps within one second apart.
  const uint32_t n = g_dump_count.fetch_add(1, std::memory_order_relaxed);
  char path[128];
  // A path has at most 127 characters before its terminator, so four more bytes are exactly enough
  // for the suffix.
  char tmp_path[sizeof path + 4];
  int ok = diag_freeze_dump_path(path, sizeof path, diag_watchdog_backend(), sample.beat.wall, n);
  if (ok) {
    size_t at = 0;
    for (const char* c = path; *c != '\0'; ++c) tmp_path[at++] = *c;
    for (const char c : ".tmp") tmp_path[at++] = c;
    ReportText out(g_dump, kDumpBytes);
    header(out, sample, wedge_kind);
    out.text("  \"heartbeat_ring\":");
    diag_heartbeat_ring_json(out, diag_watchdog_ring());
    out.text(",\n");
    // Traces this program does not record, and a command server that start-up
    // never starts: their lists stay empty.
    for (const char* trace : {"wtrace_all", "wtrace", "frame_history", "sio_pc_trace", "thread_trace",
                              "restore_trace", "fn_entry", "dirty_block"}) {
      out.text("  \"");
      out.text(trace);
      out.text("\":[],\n");
    }
    stacks(out, wedge_kind);
    out.text(",\n");
    diag_cpu_block(out);
    const size_t size = out.with_tail("\n}\n");
    ok = platform_signal_safe_replace_file(path, tmp_path, g_dump, size);
  }
  diag_report_guard_release();
  return ok;
}
