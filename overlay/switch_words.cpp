/*
 * Holds the single set of switch words and the small functions that set and read them. The
 * native-block list is a plain array searched from the start; adding and looking up reduce an
 * address with the same mask, so an entry matches whichever mirror the pc runs in. The words are
 * neither atomic nor locked, so calls that change them must not overlap with others.
 */
#include "overlay/switch_words.h"

#include "overlay/host_services.h"
#include "platform/platform.h"

OverlaySwitches overlay_switches;

int32_t overlay_set_native_exec(int32_t flag) { return overlay_switches.native_exec = flag != 0; }
int32_t overlay_native_exec_enabled() { return overlay_switches.native_exec; }

int32_t overlay_unit_defer_enabled() {
  const char* defer = platform_env_text("PSX_OVERLAY_UNIT_DEFER");
  return !(defer != nullptr && (defer[0] == '0' || defer[0] == 'n' || defer[0] == 'N'));
}

// The mask drops the top three bits: 0x80010000 and 0xA0010000 both become 0x00010000. The search
// comes before the capacity test, so a duplicate returns the unchanged count even when the list is
// full.
int32_t overlay_native_block_add(uint32_t address) {
  OverlaySwitches& s = overlay_switches;
  const uint32_t physical = address & 0x1FFFFFFF;
  for (int32_t i = 0; i < s.native_block_count; ++i) {
    if (s.native_block[i] == physical) return s.native_block_count;
  }
  if (s.native_block_count == kOverlayNativeBlockCap) return -1;
  s.native_block[s.native_block_count++] = physical;
  return s.native_block_count;
}

void overlay_native_block_clear() {
  overlay_switches.native_block_count = 0;
  overlay_switches.native_block_hits = 0;
}

// Returns the full count, not the number copied; a result above capacity tells the caller that the
// copy was cut short.
int32_t overlay_native_block_list(uint32_t* out, int32_t capacity) {
  const int32_t n = capacity < overlay_switches.native_block_count ? capacity : overlay_switches.native_block_count;
  for (int32_t i = 0; i < n; ++i) out[i] = overlay_switches.native_block[i];
  return overlay_switches.native_block_count;
}

uint64_t overlay_native_block_hits() { return overlay_switches.native_block_hits; }

int32_t overlay_native_block_hit(uint32_t pc) {
  OverlaySwitches& s = overlay_switches;
  const uint32_t physical = pc & 0x1FFFFFFF;
  for (int32_t i = 0; i < s.native_block_count; ++i) {
    if (s.native_block[i] == physical) {
      ++s.native_block_hits;
      return 1;
    }
  }
  return 0;
}

int32_t overlay_set_irq_suppress(int32_t flag, uint32_t rate) {
  overlay_switches.irq_suppress = flag != 0;
  overlay_switches.irq_rate = rate;
  overlay_irq_suppress_reset();
  return overlay_switches.irq_suppress;
}

int32_t overlay_set_load_freeze(int32_t flag) { return overlay_switches.load_freeze = flag != 0; }
int32_t overlay_load_freeze() { return overlay_switches.load_freeze; }
