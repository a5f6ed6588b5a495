/*
 * Turns environment switches into configured and armed traces. The one public function tests the
 * parity switch first and, only when it is on, collects the addresses and the watch list through
 * the small parsers above it, hands them to the parity trace and arms it. The device-event trace
 * is armed by its own switch or along with the parity trace. Settings that are not given fall back
 * to the constants below.
 */
#include "diag/trace_arming.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>

#include "diag/device_trace.h"
#include "diag/parity_trace.h"
#include "platform/platform.h"
#include "platform/print.h"

namespace {

constexpr uint32_t kDefaultTcb = 0xA000E35C;
constexpr uint32_t kDefaultTrigger = 0x800CD3F8;
constexpr uint32_t kDefaultWatch[kParityWatchCount] = {0x801FEB78, 0x8006D9AC, 0x800CD3F8,
                                                       0x800CD3FC, 0x800CD404, 0x800200F4};
// The saved EPC and the status word of a TCB.
constexpr uint32_t kTcbEpcOffset = 136;
constexpr uint32_t kTcbStatusOffset = 0;

bool switched_on(const char* name) {
  return platform_env_switch_parse(EnvSwitchStyle::default_off, platform_env_text(name));
}

// A number in any C base (0x hexadecimal, leading-0 octal).
uint32_t env_address(const char* name, uint32_t fallback) {
  const char* value = platform_env_text(name);
  if (value == nullptr || value[0] == '\0') return fallback;
  // Text that does not start with a number parses as 0; the fallback covers only an unset or empty
  // variable.
  return uint32_t(std::strtoul(value, nullptr, 0));
}

// Fills out from a comma-separated list and returns how many entries were set; entries past that
// count are left as they were.
int32_t watch_list(uint32_t (&out)[kParityWatchCount]) {
  const char* value = platform_env_text("PSX_PARITY_WATCH");
  if (value == nullptr || value[0] == '\0') {
    std::copy(std::begin(kDefaultWatch), std::end(kDefaultWatch), out);
    return kParityWatchCount;
  }
  int32_t count = 0;
  const std::string list = value;
  // start may equal the size, as after a trailing comma: substr is still valid there and gives an
  // empty piece. Empty pieces are skipped, so "8,,16" gives two addresses, and pieces beyond
  // kParityWatchCount are ignored.
  for (std::size_t start = 0; start <= list.size() && count < kParityWatchCount;) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    const std::string piece = list.substr(start, end - start);
    if (!piece.empty()) out[count++] = uint32_t(std::strtoul(piece.c_str(), nullptr, 0));
    start = end + 1;
  }
  return count;
}

}  // namespace

void diag_traces_arm_from_environment() {
  const bool parity = switched_on("PSX_PARITY_TRACE");
  if (parity) {
    const uint32_t tcb = env_address("PSX_PARITY_TCB", kDefaultTcb);
    const uint32_t trigger = env_address("PSX_PARITY_TRIGGER", kDefaultTrigger);
    uint32_t watch[kParityWatchCount] = {};
    const int32_t count = watch_list(watch);
    diag_parity_configure(tcb, trigger, kTcbEpcOffset, kTcbStatusOffset, watch, count);
    diag_parity_arm(1);
    platform_print_stdout("varnlode: parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)\n", tcb, trigger,
                          int(count));
  }
  if (parity || switched_on("PSX_DEVTRACE")) {
    diag_devtrace_arm(1);
    platform_print_stdout("varnlode: device-event trace ARMED\n");
  }
}
