// The backend's operations table, the backend choice and the status object
// the debug server and the last-run report read.
#include <cstdio>
#include <cstring>

#include "overlay/autocompile_state.h"

namespace {

// Reads as gcc until overlay_backend_resolve has run. Relaxed order is enough because no other
// data is published through it.
std::atomic<int32_t> effective_backend{1};

const char* state_name(int32_t state) { return state == 1 ? "running" : state == 2 ? "done" : "idle"; }

}  // namespace

const OverlayCompileBackend* overlay_autocompile_backend() {
  static const OverlayCompileBackend backend = {"gcc", overlay_autocompile_configured, overlay_autocompile_launch,
                                                overlay_autocompile_busy, overlay_autocompile_poll};
  return &backend;
}

// Yields 1 (gcc) or 3 (tcc), never 4, and stores the result for overlay_backend_effective. A
// recognised PSX_OVERLAY_BACKEND beats the setting; an unknown value there falls through to the
// setting.
int32_t overlay_backend_resolve(const char* setting, int32_t gcc_available) {
  // Null, empty and unknown texts, "auto" among them, all become 0, which leaves the choice to
  // gcc's availability.
  auto code_of = [](const char* text) {
    if (!text || !*text) return 0;
    if (std::strcmp(text, "gcc") == 0) return 1;
    if (std::strcmp(text, "tcc") == 0) return 3;
    if (std::strcmp(text, "auto-no-gcc") == 0) return 4;
    return 0;
  };
  const int32_t wanted = code_of(setting);
  int32_t result;
  const char* forced = platform_env_text("PSX_OVERLAY_BACKEND");
  if (forced && std::strcmp(forced, "gcc") == 0) {
    result = 1;
  } else if (forced && (std::strcmp(forced, "tcc") == 0 || std::strcmp(forced, "auto-no-gcc") == 0)) {
    result = 3;
  } else if (forced && std::strcmp(forced, "auto") == 0) {
    result = gcc_available ? 1 : 3;
  } else {
    // An explicit "gcc" gives 1 even when gcc_available is 0; only code 0 looks at availability.
    // Codes 3 and 4 both end as tcc.
    result = wanted == 4 || wanted == 3 ? 3 : wanted == 1 ? 1 : gcc_available ? 1 : 3;
  }
  effective_backend.store(result, std::memory_order_relaxed);
  return result;
}

const char* overlay_backend_name(int32_t code) {
  switch (code) {
    case 1: return "gcc";
    case 3: return "tcc";
    case 4: return "auto-no-gcc";
    default: return "auto";
  }
}

int32_t overlay_backend_effective() { return effective_backend.load(std::memory_order_relaxed); }

// Writes the inside of a JSON string, without the surrounding quotes, and terminates it unless
// out_size is 0. Text that does not fit loses its end, and a buffer under 8 bytes gives an empty
// string.
void overlay_json_escape(char* out, size_t out_size, const char* text, size_t length) {
  if (out_size == 0) return;
  size_t used = 0;
  for (size_t i = 0; i < length && out_size - used >= 8; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r') continue;
    if (c == '\t') {
      used += size_t(std::snprintf(out + used, out_size - used, "\\t"));
    } else if (c == '\n') {
      used += size_t(std::snprintf(out + used, out_size - used, "\\n"));
    } else if (c == '"' || c == '\\') {
      out[used++] = '\\';
      out[used++] = char(c);
    } else if (c < 0x20 || c >= 0x80) {
      used += size_t(std::snprintf(out + used, out_size - used, "\\u%04x", c));
    } else {
      out[used++] = char(c);
    }
  }
  out[used] = '\0';
}

// Returns snprintf's count, the length the full object needs, so a result of size or more means
// the text was cut.
int32_t overlay_autocompile_status_json(char* buffer, size_t size) {
  OverlayAutocompilePipeline& p = overlay_autocompile_pipeline();
  char reason[720 + 1];
  char tail[2048];
  OverlayRunCounters run;
  uint32_t ready, highwater, preparing, runs, fails, rescans, consecutive, fail_total;
  uint64_t retry_not_before;
  bool degraded;
  {
    // One lock covers all the copies, so the counters belong to the same moment. Formatting
    // happens after its release and does not hold up the compile threads. The state and last exit
    // code are atomics read later, and can be newer than the rest.
    std::lock_guard<std::mutex> hold(p.lock);
    run = p.run;
    runs = p.runs;
    fails = p.fails;
    rescans = p.rescans;
    consecutive = p.consecutive_fails;
    fail_total = p.shard_fail_total;
    retry_not_before = p.retry_not_before_ms;
    ready = p.ready_count;
    highwater = p.ready_highwater;
    preparing = p.loads_in_flight;
    degraded = !p.degraded_reason.empty();
    overlay_json_escape(reason, sizeof reason, p.degraded_reason.data(), p.degraded_reason.size());
    // Only the newest 900 bytes are kept. Even if each were a quote they would take 1800 bytes,
    // within the 2048 of the buffer.
    const size_t from = p.tail.size() > 900 ? p.tail.size() - 900 : 0;
    overlay_json_escape(tail, sizeof tail, p.tail.data() + from, p.tail.size() - from);
  }
  const uint64_t now = p.ops.now_ms();
  // Compared before subtracting because the values are unsigned: a deadline of 5000 at time 4200
  // gives 800, and a past one gives 0.
  const unsigned long long retry_ms =
      retry_not_before > now ? static_cast<unsigned long long>(retry_not_before - now) : 0ull;
  return std::snprintf(
      buffer, size,
      "{\"degraded\":%d,\"degraded_reason\":\"%s\",\"configured\":%d,\"state\":\"%s\",\"runs\":%u,\"fails\":%u,"
      "\"rescans\":%u,\"last_exit\":%d,\"consecutive_fails\":%u,\"retry_ms\":%llu,\"shard_ok\":%u,\"shard_fail\":%u,"
      "\"shard_skipped\":%u,\"shard_fail_total\":%u,\"shard_result_seen\":%d,\"publish_ready\":%u,"
      "\"publish_ready_highwater\":%u,\"publish_preparing\":%u,\"publish_prepare_count\":%u,"
      "\"publish_prepare_fail\":%u,\"publish_prepare_retry\":%u,\"publish_prepare_giveup\":%u,"
      "\"publish_prepare_total_us\":%llu,\"publish_prepare_max_us\":%llu,\"publish_prepare_last_us\":%llu,"
      "\"output_tail\":\"%s\"}",
      degraded ? 1 : 0, reason, overlay_autocompile_configured(), state_name(p.state.load(std::memory_order_relaxed)),
      runs, fails, rescans, p.last_exit.load(std::memory_order_relaxed), consecutive, retry_ms, run.ok, run.failed,
      run.skipped, fail_total, run.result_seen ? 1 : 0, ready, highwater, preparing,
      run.prepare_count, run.prepare_fail, run.prepare_retry, run.prepare_giveup,
      static_cast<unsigned long long>(run.prepare_total_us), static_cast<unsigned long long>(run.prepare_max_us),
      static_cast<unsigned long long>(run.prepare_last_us), tail);
}
