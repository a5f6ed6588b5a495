// The boundary probe: crossings between interpreted and translated code made
// through the overlay service that runs guest code, per-frame summaries, and a
// halt when crossings per frame or host stack use pass armed thresholds.
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/exec/exec.h"
#include "core/exec/host_stack.h"
#include "core/hooks/diagnostics.h"
#include "core/mem/mem.h"
#include "core/timing/timing.h"
#include "platform/platform.h"

namespace {

// Counts and records crossings into a watched set of guest addresses, and halts when armed limits
// are passed. Each watched crossing updates the running frame's counters and is added to a ring;
// the first one of another frame closes the old counters into a summary ring. The limits are
// tested last, so the crossing that trips them is already recorded. The report writes the state
// and both rings as JSON into the caller's buffer. The watch list comes from the environment on
// first use unless it was set before, and the environment's limits are read once, at the first
// watched crossing.
constexpr uint32_t kMaxWatched = 32;
constexpr uint64_t kCrossings = 16384;
constexpr uint64_t kSummaries = 512;
constexpr uint8_t kOpResume = 6;
// Stands for no frame yet, in trip_frame until the first watched crossing and in first_depth_frame
// until the first one with a depth above zero.
constexpr uint32_t kNoFrame = 0xFFFFFFFF;

struct XprobeCrossing {
  uint32_t frame;
  uint64_t cycle;
  uint32_t source;
  uint32_t target;
  uint32_t ds;
  uint32_t sp;
  uint32_t ra;
  uint32_t stack_kb;
  uint32_t istat;
  uint32_t imask;
  uint16_t depth;
  uint8_t op;
  uint8_t site;
};

struct XprobeFrameSummary {
  uint32_t frame;
  uint32_t crossings;
  uint32_t a954;
  uint32_t dmax;
  uint32_t stk;
  uint64_t cycles;
};

struct Xprobe {
  uint32_t watch[kMaxWatched];
  uint32_t watch_count;
  bool watch_set;
  int32_t frame_trip, stk_kb_trip, warmup;
  bool tripped;
  bool env_read;
  uint32_t trip_frame = kNoFrame;
  uint32_t cr, a954, dmax, stk;
  uint64_t frame_start_cycle;
  uint32_t first_depth_frame = kNoFrame;
  uint64_t first_depth_cycle;
  XprobeCrossing crossings[kCrossings];
  uint64_t crossing_count;
  XprobeFrameSummary summaries[kSummaries];
  uint64_t summary_count;
};
Xprobe probe;

const char* op_name(uint8_t op) {
  static const char* const names[] = {"JAL", "JALR", "JR", "J", "DD", "BR", "RES"};
  return op < 7 ? names[op] : "?";
}

uint32_t host_stack_kb() { return uint32_t(host_stack_in_use() / 1024); }

// Replaces the whole list and stops at the first item that does not begin with a digit, or after
// 32. Base 0 takes hex and octal as well as decimal: "0x8001A954, 0x80020000" gives 0x0001A954 and
// 0x00020000. Null leaves an empty list that still counts as set, so the environment is not asked
// later.
void parse_watch(const char* text) {
  probe.watch_count = 0;
  probe.watch_set = true;
  if (!text) return;
  const char* p = text;
  while (probe.watch_count < kMaxWatched) {
    while (*p == ' ' || *p == '\t' || *p == ',' || *p == ';') ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return;
    char* end = nullptr;
    unsigned long value = std::strtoul(p, &end, 0);
    if (end == p) return;
    probe.watch[probe.watch_count++] = uint32_t(value) & 0x1FFFFFFF;
    p = end;
  }
}

// The cycles run from the frame's first watched crossing to this call, which for a closed frame is
// the first watched crossing of a later one.
void append_summary() {
  probe.summaries[probe.summary_count++ % kSummaries] = {
      probe.trip_frame, probe.cr, probe.a954, probe.dmax, probe.stk, psx_scheduler.cycle - probe.frame_start_cycle};
}

void read_environment_overrides() {
  auto env_number = [](const char* name, int32_t* out) {
    *out = int32_t(platform_env_number_parse(platform_env_text(name), *out, LLONG_MIN, LLONG_MAX));
  };
  env_number("PSX_XPROBE_FRAME_TRIP", &probe.frame_trip);
  env_number("PSX_XPROBE_STK_KB", &probe.stk_kb_trip);
  env_number("PSX_XPROBE_WARMUP", &probe.warmup);
}

struct Writer {
  char* buffer;
  uint32_t length;
  uint32_t used = 0;
  uint32_t left() const { return length - used; }
  void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    // One byte is kept for the terminator. Text that does not fit is cut and used becomes length -
    // 1, which turns every later add into a no-op: with length 16 and 10 used, 8 more characters
    // leave used at 15.
    if (used + 1 >= length) return;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer + used, length - used, format, args);
    va_end(args);
    if (n > 0) used = used + uint32_t(n) < length ? used + uint32_t(n) : length - 1;
  }
};

void write_crossing(Writer& w, const XprobeCrossing& c, bool first, bool with_irq) {
  w.add("%s{\"f\":%u,\"cyc\":%llu,\"op\":\"%s\",\"site\":%u,\"src\":\"0x%08X\",\"tgt\":\"0x%08X\",\"ds\":\"0x%08X\","
        "\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"d\":%u,\"stk\":%u",
        first ? "" : ",", c.frame, static_cast<unsigned long long>(c.cycle), op_name(c.op), c.site, c.source, c.target,
        c.ds, c.sp, c.ra, c.depth, c.stack_kb);
  if (with_irq) w.add(",\"ist\":\"0x%X\",\"imk\":\"0x%X\"", c.istat, c.imask);
  w.add("}");
}

}  // namespace

// Compares physical addresses, so a watched address matches through any segment.
int32_t psx_xprobe_is_watched(uint32_t address) {
  if (!probe.watch_set) parse_watch(platform_env_text("PSX_XPROBE_WATCH"));
  uint32_t phys = address & 0x1FFFFFFF;
  for (uint32_t i = 0; i < probe.watch_count; ++i) {
    if (probe.watch[i] == phys) return 1;
  }
  return 0;
}

void psx_xprobe_note_crossing(GuestContext* ctx, uint32_t target, uint32_t source, uint32_t phase) {
  if (!psx_xprobe_is_watched(target)) return;
  uint32_t frame = psx_trace_frame();
  if (frame == probe.trip_frame) {
    ++probe.cr;
  } else {
    if (probe.trip_frame != kNoFrame) append_summary();
    probe.trip_frame = frame;
    probe.a954 = probe.dmax = probe.stk = 0;
    probe.frame_start_cycle = psx_scheduler.cycle;
    // The depth starts over with the frame, so its first watched crossing is recorded at depth 0
    // and nothing left from an earlier frame reaches dmax.
    mixed_depth_now = 0;
    probe.cr = 1;
  }
  // Unlike the watch test this compares the full address, so other segments' forms are not counted
  // here.
  if (target == 0x8001A954) ++probe.a954;
  uint32_t depth = mixed_depth_now > 0 ? uint32_t(mixed_depth_now) : 0;
  if (depth > probe.dmax) probe.dmax = depth;
  // Kept from the first time only; neither a new frame nor arming clears it.
  if (mixed_depth_now > 0 && probe.first_depth_frame == kNoFrame) {
    probe.first_depth_frame = frame;
    probe.first_depth_cycle = psx_scheduler.cycle;
  }
  uint32_t stack_kb = host_stack_kb();
  if (stack_kb > probe.stk) probe.stk = stack_kb;
  // The data word is v0 when phase is nonzero and a0 otherwise. The depth is capped to fit its 16
  // bits.
  probe.crossings[probe.crossing_count++ % kCrossings] = {
      frame,        psx_scheduler.cycle,        source,
      target,       phase ? ctx->gpr[2] : ctx->gpr[4], ctx->gpr[29],
      ctx->gpr[31], stack_kb,                   psx_memory_map.i_stat,
      psx_memory_map.i_mask, uint16_t(depth > 0xFFFF ? 0xFFFF : depth), kOpResume, uint8_t(20 + phase)};
  // Values from the environment replace what was armed before this point; arming afterwards
  // replaces them in turn.
  if (!probe.env_read) {
    probe.env_read = true;
    read_environment_overrides();
  }
  // Widened to 64 bits so that a negative warmup holds nothing back; as unsigned it would be a
  // huge frame number.
  if (probe.tripped || int64_t(frame) < probe.warmup) return;
  // A limit of zero or less is off. The count must pass the limit, so 100 halts on the frame's
  // 101st crossing.
  bool too_many = probe.frame_trip > 0 && probe.cr > uint32_t(probe.frame_trip);
  bool too_deep = probe.stk_kb_trip > 0 && stack_kb > uint32_t(probe.stk_kb_trip);
  if (too_many || too_deep) {
    // Set before the halt, so that later crossings do not ask for another until the probe is armed
    // again.
    probe.tripped = true;
    diagnostics_hooks.diag_fatal_halt(
        "xprobe: interp<->compiled boundary onset trip (per-frame crossings/host-stack over armed threshold — see "
        "xprobe rings)");
  }
}

// Lets the probe trip again but keeps the counters, rings and watch list.
void psx_xprobe_arm(int32_t frame_trip, int32_t stk_kb_trip, int32_t warmup) {
  probe.frame_trip = frame_trip;
  probe.stk_kb_trip = stk_kb_trip;
  probe.warmup = warmup;
  probe.tripped = false;
}

void psx_xprobe_set_watch(const char* text) { parse_watch(text); }

int32_t psx_xprobe_watch_get(uint32_t index, uint32_t* out) {
  if (index >= probe.watch_count) return 0;
  if (out) *out = probe.watch[index];
  return 1;
}

// Does not load the list from the environment, so it is 0 until the first watch test or an
// explicit set.
uint32_t psx_xprobe_watch_count() { return probe.watch_count; }

int32_t psx_xprobe_report(char* buffer, uint32_t length) {
  if (!buffer || length == 0) return 0;
  // Adds the open frame's figures so far without closing it, so the same frame gets a further row
  // at the next report or when it ends.
  if (probe.trip_frame != kNoFrame) append_summary();
  Writer w{buffer, length};
  w.add("{\n    \"tripped\": %d, \"trip_frame\": %u, \"mixed_depth_now\": %d,\n    \"first_depth_frame\": %u, "
        "\"first_depth_cycle\": %llu,\n    \"frame_trip\": %d, \"stk_kb_trip\": %d, \"warmup\": %d,\n",
        probe.tripped ? 1 : 0, probe.trip_frame, mixed_depth_now, probe.first_depth_frame,
        static_cast<unsigned long long>(probe.first_depth_cycle), probe.frame_trip, probe.stk_kb_trip, probe.warmup);

  uint64_t kept = probe.crossing_count < kCrossings ? probe.crossing_count : kCrossings;
  uint64_t oldest = probe.crossing_count - kept;
  w.add("    \"watched\": [");
  bool first = true;
  // A crossing's row stays under 240 characters and a summary's under 160, so the loops stop
  // before a row would be cut short.
  for (uint64_t i = oldest; i < probe.crossing_count && w.left() >= 240; ++i) {
    const XprobeCrossing& c = probe.crossings[i % kCrossings];
    if (c.op != kOpResume && !psx_xprobe_is_watched(c.target)) continue;
    write_crossing(w, c, first, false);
    first = false;
  }
  w.add("],\n");

  uint64_t summaries = probe.summary_count < kSummaries ? probe.summary_count : kSummaries;
  w.add("    \"summary\": [");
  for (uint64_t i = probe.summary_count - summaries; i < probe.summary_count && w.left() >= 160; ++i) {
    const XprobeFrameSummary& s = probe.summaries[i % kSummaries];
    w.add("%s{\"f\":%u,\"cr\":%u,\"a954\":%u,\"dmax\":%d,\"stk\":%u,\"cyc\":%llu}",
          i == probe.summary_count - summaries ? "" : ",", s.frame, s.crossings, s.a954, int32_t(s.dmax), s.stk,
          static_cast<unsigned long long>(s.cycles));
  }
  w.add("],\n");

  uint64_t start = kept > 24 ? probe.crossing_count - 24 : oldest;
  // The detail starts 24 crossings before the latest frame's first one still in the ring, to show
  // what led up to it. With 100 crossings kept from index 0 and that frame starting at 60, it
  // starts at 36.
  for (uint64_t i = oldest; i < probe.crossing_count; ++i) {
    if (probe.crossings[i % kCrossings].frame == probe.trip_frame) {
      start = i >= oldest + 24 ? i - 24 : oldest;
      break;
    }
  }
  w.add("    \"detail\": [");
  for (uint64_t i = start; i < probe.crossing_count && w.left() >= 240; ++i) {
    write_crossing(w, probe.crossings[i % kCrossings], i == start, true);
  }
  w.add("]\n  }");
  return int32_t(w.used);
}
