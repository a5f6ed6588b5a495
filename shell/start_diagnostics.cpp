/*
 * Prints numbered trace lines about the Start button to standard error, each kind behind its own
 * environment switch. A StartSwitch reads its variable at the first question and answers from
 * memory afterwards, so later changes to the environment have no effect. Bisect samples are
 * printed as they come, while consumer samples first pass through StartConsumerLog, which drops
 * repeats. The two kinds of line are numbered by separate counters.
 */
#include "shell/start_diagnostics.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/print.h"

namespace {

constexpr uint16_t kStartBit = 0x0008;  // active low

StartSwitch bisect{"PSX_START_BISECT",
                   "varnlode: start-bisect ON (PSX_START_BISECT=1 \xE2\x80\x94 every SDL/cap/stage/sio Start sample; hold "
                   "Start 1s offline + online; compare streams)\n"};
StartSwitch no_gc_update{"PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT",
                         "varnlode: start-bisect NO GameControllerUpdate in admit spin\n"};
StartSwitch no_tiphold_capture{"PSX_START_BISECT_NO_TIPHOLD_CAPTURE",
                               "varnlode: start-bisect NO TipHold capture refresh\n"};
StartSwitch no_catchup{"PSX_START_BISECT_NO_CATCHUP", "varnlode: start-bisect NO catch-up budget\n"};
StartSwitch no_replay_produce{"PSX_START_BISECT_NO_REPLAY_PRODUCE", "varnlode: start-bisect NO Replay tip produce\n"};
// Without a banner this switch turns on silently.
StartSwitch spin{"PSX_START_BISECT_SPIN", nullptr};
StartSwitch consumer{"PSX_START_CONSUMER",
                     "varnlode: start-consumer ON (PSX_START_CONSUMER=1 \xE2\x80\x94 per-sim Start bit at SIO apply; hold "
                     "Start offline + online; compare game-visible timelines)\n"};

std::atomic<uint32_t> bisect_lines{0};
std::atomic<uint32_t> consumer_lines{0};

// Cut to 32 bits, so it wraps after about 49.7 days; unsigned differences stay right across one
// wrap.
uint32_t wall_ms() { return static_cast<uint32_t>(platform_monotonic_ns() / 1000000); }

// Writes into the caller's buffer, so each value in one print call needs a buffer of its own. -1
// gives "-", 0 gives "0" and 5 gives "1".
const char* tri_state(char (&text)[4], int value) {
  if (value < 0) return "-";
  std::snprintf(text, sizeof text, "%d", value != 0 ? 1 : 0);
  return text;
}

}  // namespace

bool StartSwitch::enabled() {
  // Relaxed order is enough, because no other data is published through this value.
  int state = state_.load(std::memory_order_relaxed);
  if (state < 0) {
    const char* value = platform_env_text(name_);
    state = value != nullptr && std::strcmp(value, "1") == 0 ? 1 : 0;
    state_.store(state, std::memory_order_relaxed);
    if (state == 1 && banner_ != nullptr) platform_print_text(PlatformStream::err, banner_);
  }
  return state == 1;
}

const char* StartConsumerLog::edge(int slot, uint32_t tick, bool start) {
  if (slot < 0 || slot > 2) return nullptr;
  Seen& seen = slots_[slot];
  // A slot's first sample keeps "-" even with Start down, as there is no earlier state to compare
  // with.
  const char* edge = "-";
  if (seen.seen) {
    // Tick and state must both match to be a repeat. Up on tick 10 gives "-", the same again gives
    // null, down on tick 10 gives the down arrow, and still down on tick 11 gives "-".
    if (seen.start == start && seen.tick == tick) return nullptr;
    if (seen.start != start) edge = start ? "\xE2\x86\x93" : "\xE2\x86\x91";
  }
  seen = Seen{tick, start, true};
  return edge;
}

int shell_start_bisect_enabled() { return bisect.enabled() ? 1 : 0; }
int shell_start_bisect_no_gc_update() { return no_gc_update.enabled() ? 1 : 0; }
int shell_start_bisect_no_tiphold_capture() { return no_tiphold_capture.enabled() ? 1 : 0; }
int shell_start_bisect_no_catchup() { return no_catchup.enabled() ? 1 : 0; }
int shell_start_bisect_no_replay_produce() { return no_replay_produce.enabled() ? 1 : 0; }
int shell_start_bisect_spin() { return spin.enabled() ? 1 : 0; }
int shell_start_consumer_enabled() { return consumer.enabled() ? 1 : 0; }

void shell_start_bisect_sample(const char* path, uint32_t tick, int sdl, int cap, int deb, int sio, int latch,
                               int tip_hold, int resim) {
  if (!bisect.enabled()) return;
  char texts[4][4];
  const uint32_t line = bisect_lines.fetch_add(1, std::memory_order_relaxed) + 1;
  platform_print_stderr(
      "varnlode: start-bisect n=%u mode=%s path=%s wall_ms=%u sim=%u sdl=%s cap=%s deb=%s sio=%s latch=%d "
      "tip_hold=%d resim=%d\n",
      line, "offline", path != nullptr ? path : "?", wall_ms(), tick, tri_state(texts[0], sdl),
      tri_state(texts[1], cap), tri_state(texts[2], deb), tri_state(texts[3], sio), latch != 0 ? 1 : 0,
      tip_hold != 0 ? 1 : 0, resim != 0 ? 1 : 0);
}

uint32_t shell_start_consumer_count() {
  if (!consumer.enabled()) return 0;
  return consumer_lines.fetch_add(1, std::memory_order_relaxed) + 1;
}

void shell_start_consumer_sample(int slot, uint32_t tick, uint16_t buttons) {
  // Static, so each slot's last sample survives between calls; samples taken with the switch off
  // are not remembered.
  static StartConsumerLog log;
  if (!consumer.enabled()) return;
  // A clear bit means pressed: 0xFFF7 has Start down, 0xFFFF has it up.
  const bool start = (buttons & kStartBit) == 0;
  const char* edge = log.edge(slot, tick, start);
  // Returning before shell_start_consumer_count is called keeps a dropped repeat from using up a
  // line number.
  if (edge == nullptr) return;
  platform_print_stderr(
      "varnlode: start-consumer n=%u mode=%s sim=%u slot=%d start=%d edge=%s buttons=%04x wall_ms=%u "
      "resim=%d\n",
      shell_start_consumer_count(), "offline", tick, slot, start ? 1 : 0, edge, buttons, wall_ms(), 0);
}
