// Per-frame dispatch counts of three watched guest addresses, and the address
// range parser of the debug commands.
#include <cctype>
#include <cstdio>

#include "core/exec/exec.h"
#include "core/timing/timing.h"

// Counts notes per frame for a watched address and keeps the finished frames in a 32-entry ring
// that the report prints as JSON members. A frame is closed only by the first note of a different
// frame, so the report shows the current one apart. The range parser shares no state with the
// counters. 0xFFFFFFFF in cur_frame means nothing has been noted yet.
DispatchWatchRecord psx_exec_watch[3] = {
    {{}, 0, 0, 0xFFFFFFFF, 0},
    {{}, 0, 0, 0xFFFFFFFF, 0},
    {{}, 0, 0, 0xFFFFFFFF, 0},
};

void psx_exec_watch_note(DispatchWatchRecord* record) {
  uint32_t frame = psx_trace_frame();
  if (record->cur_frame == frame) {
    ++record->cur_count;
    return;
  }
  if (record->cur_frame != 0xFFFFFFFF) {
    // The cycle stored is that of the note that closes the frame, not of the frame's own end.
    record->history[record->history_total++ & 31] = {record->cur_frame, record->cur_count, psx_scheduler.cycle};
    if (record->cur_count > record->max_per_frame) record->max_per_frame = record->cur_count;
  }
  record->cur_frame = frame;
  record->cur_count = 1;
}

int32_t psx_exec_watch_report(char* buffer, uint32_t length) {
  static const char* const names[3] = {"reentry_interp_8001A954", "dispatch_8001A954", "dispatch_80046264"};
  if (!buffer || length == 0) return 0;
  uint32_t used = 0;
  // snprintf returns the length it wanted, so a cut write pins used at length - 1: with length
  // 100, used 90 and n 20 give 99, leaving room for the terminator.
  auto put = [&](int n) { used = n < 0 ? used : (used + uint32_t(n) < length ? used + uint32_t(n) : length - 1); };
  for (int i = 0; i < 3; ++i) {
    const DispatchWatchRecord& r = psx_exec_watch[i];
    put(std::snprintf(buffer + used, length - used,
                      "  \"%s\": {\"max_per_frame\":%u,\"cur_frame\":%u,\"cur_count\":%u,\"history\":[", names[i],
                      r.max_per_frame, r.cur_frame, r.cur_count));
    uint64_t n = r.history_total < 32 ? r.history_total : 32;
    // An entry takes at most 59 characters, so the 96-byte floor drops whole entries instead of
    // cutting one.
    for (uint64_t k = 0; k < n && length - used >= 96; ++k) {
      // Oldest first: with 40 recorded, n is 32 and k = 0 reads slot 8.
      const DispatchWatchHistory& h = r.history[(r.history_total - n + k) & 31];
      put(std::snprintf(buffer + used, length - used, "%s{\"f\":%u,\"n\":%u,\"cyc\":%llu}", k ? "," : "", h.f, h.n,
                        static_cast<unsigned long long>(h.cyc)));
    }
    put(std::snprintf(buffer + used, length - used, "]},\n"));
  }
  return int32_t(used);
}

namespace {

void skip_spaces(const char*& p) {
  while (*p == ' ' || *p == '\t') ++p;
}

// A number with an optional 0x prefix (hexadecimal) or leading 0 (octal).
bool parse_number(const char*& p, uint32_t* out) {
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  uint64_t value = 0;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
    while (std::isxdigit(static_cast<unsigned char>(*p))) {
      int c = std::tolower(static_cast<unsigned char>(*p++));
      value = value * 16 + uint64_t(c <= '9' ? c - '0' : c - 'a' + 10);
    }
  } else {
    // "010" gives 8, while "08" stops at the 8, which the caller then rejects as a separator.
    uint32_t base = *p == '0' ? 8 : 10;
    while (*p >= '0' && *p < char('0' + base)) value = value * base + uint64_t(*p++ - '0');
  }
  *out = uint32_t(value);
  return true;
}

}  // namespace

// Reads "start,end" pairs separated by ';' and returns their count, -1 for malformed text or -2
// for more than max. A trailing ';' is malformed, and pairs stored before a failure stay written.
int32_t psx_parse_addr_ranges(const char* text, uint32_t* pairs, int32_t max) {
  if (!text) return -1;
  const char* p = text;
  skip_spaces(p);
  if (*p == 0) return -1;
  int32_t count = 0;
  for (;;) {
    uint32_t start, end;
    skip_spaces(p);
    if (!parse_number(p, &start)) return -1;
    skip_spaces(p);
    if (*p++ != ',') return -1;
    skip_spaces(p);
    if (!parse_number(p, &end)) return -1;
    // Segment bits go before the comparison, so 0x80010000 is stored as 0x10000.
    start &= 0x1FFFFFFF;
    end &= 0x1FFFFFFF;
    if (start >= end) return -1;
    if (count >= max) return -2;
    if (pairs) {
      pairs[2 * count] = start;
      pairs[2 * count + 1] = end;
    }
    ++count;
    skip_spaces(p);
    if (*p == 0) return count;
    if (*p++ != ';') return -1;
  }
}
