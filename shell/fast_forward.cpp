#include "shell/fast_forward.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/frame_latency.h"
#include "diag/osd_messages.h"
#include "platform/platform.h"
#include "shell/frame_report.h"
#include "shell/pacing.h"
#include "shell/perf_diagnostics.h"
#include "shell/presentation_switches.h"

namespace {

constexpr int32_t kUnlimited = -1;
constexpr int32_t kDefaultSpeed = 4;
constexpr int kToggleNoticeMs = 900;

struct FastForward {
  int32_t speed = -2;  // -2 unread
  bool latched = false;
  bool active = false;
  uint32_t present_counter = 0;
};
FastForward state;

int32_t speed() {
  if (state.speed == -2) state.speed = shell_fast_forward_speed_parse(platform_env_text("PSX_FAST_FORWARD_SPEED"));
  return state.speed;
}

}  // namespace

int32_t shell_fast_forward_speed_parse(const char* value) {
  if (value == nullptr || value[0] == '\0') return kDefaultSpeed;
  if (std::strcmp(value, "max") == 0 || std::strcmp(value, "MAX") == 0 || std::strcmp(value, "0") == 0)
    return kUnlimited;
  char* end = nullptr;
  const long parsed = std::strtol(value, &end, 10);
  return *end == '\0' && parsed >= 2 && parsed <= 16 ? int32_t(parsed) : kDefaultSpeed;
}

uint32_t shell_fast_forward_present_mask(int32_t speed) { return speed == kUnlimited || speed >= 5 ? 3 : 1; }

void shell_toggle_fast_forward() {
  state.latched = !state.latched;
  if (!state.latched) {
    diag_osd_message("Fast forward: off", kToggleNoticeMs);
    return;
  }
  char text[48];
  if (speed() == kUnlimited)
    std::snprintf(text, sizeof text, "Fast forward: max (locked)");
  else
    std::snprintf(text, sizeof text, "Fast forward: %dx (locked)", int(speed()));
  diag_osd_message(text, kToggleNoticeMs);
}

bool shell_fast_forward_latched() { return state.latched; }

FastForwardStep shell_fast_forward_step(bool held, double pacing_period_ms) {
  FastForwardStep step;
  state.active = held || state.latched;
  if (!state.active) {
    state.present_counter = 0;
    return step;
  }
  step.active = true;
  shell_set_fast_forward_active(true);
  const int32_t s = speed();
  if (s >= 2 && pacing_period_ms > 0) {
    const uint64_t waited = shell_pacer_wait(pacing_period_ms / s);
    shell_frame_report_note_pacer(waited);
    shell_perf_diag_note_pacer(waited);
    diag_latency_stamp(kLatencyPaced);
    step.paced = true;
  }
  state.present_counter = (state.present_counter + 1) & shell_fast_forward_present_mask(s);
  step.skip_present = state.present_counter != 0;
  return step;
}
