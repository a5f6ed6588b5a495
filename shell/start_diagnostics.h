// Start-button diagnostics: lines that follow the Start button from the host
// device to what the game sees, so offline and online runs can be compared.
// Each switch is on only when its variable is exactly "1"; its first "on"
// reading prints its banner once on standard error.
#pragma once

#include <atomic>
#include <cstdint>

// One switch, read once.
class StartSwitch {
 public:
  constexpr StartSwitch(const char* name, const char* banner) : name_(name), banner_(banner) {}
  bool enabled();

 private:
  const char* name_;
  const char* banner_;  // null: no banner
  std::atomic<int> state_{-1};  // -1 unread, else 0 or 1
};

// Start-consumer memory: which Start state each slot 0..2 showed on which tick.
class StartConsumerLog {
 public:
  // The edge text of a line to print ("-", or an arrow when Start went down
  // or up), or null when the slot showed the same Start state on this tick
  // already; the sample is remembered.
  const char* edge(int slot, uint32_t tick, bool start);

 private:
  struct Seen {
    uint32_t tick = 0;
    bool start = false;
    bool seen = false;
  };
  Seen slots_[3];
};

int shell_start_bisect_enabled();            // PSX_START_BISECT
int shell_start_bisect_no_gc_update();       // PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT
int shell_start_bisect_no_tiphold_capture(); // PSX_START_BISECT_NO_TIPHOLD_CAPTURE
int shell_start_bisect_no_catchup();         // PSX_START_BISECT_NO_CATCHUP
int shell_start_bisect_no_replay_produce();  // PSX_START_BISECT_NO_REPLAY_PRODUCE
int shell_start_bisect_spin();               // PSX_START_BISECT_SPIN
int shell_start_consumer_enabled();          // PSX_START_CONSUMER

// One start-bisect line (only with PSX_START_BISECT on). sdl, cap, deb and
// sio are -1 when not known, else 0 or 1; path may be null.
void shell_start_bisect_sample(const char* path, uint32_t tick, int sdl, int cap, int deb, int sio, int latch,
                               int tip_hold, int resim);
// 0 with the consumer switch off, else the next line number (1, 2, ...).
uint32_t shell_start_consumer_count();
// One start-consumer line for slot 0..2 when Start changed or the tick moved.
void shell_start_consumer_sample(int slot, uint32_t tick, uint16_t buttons);
