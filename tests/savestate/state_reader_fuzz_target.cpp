// Fuzz entry over the state reader: any input is read without a fault, and
// one it rejects leaves the machine as it was.
#include <cstring>

#include "tests/savestate/fuzz_machine.h"
#include "tests/support/fuzz_entry.h"

namespace {

struct Watched {
  GuestContext ctx;
  uint64_t cycle;
  uint32_t i_stat, i_mask;
};

Watched watch() {
  Watched w;
  std::memcpy(&w.ctx, &fuzz_machine::context(), sizeof w.ctx);
  w.cycle = psx_sched_now();
  w.i_stat = psx_memory_map.i_stat;
  w.i_mask = psx_memory_map.i_mask;
  return w;
}

}  // namespace

std::string fuzz_check(std::span<const uint8_t> input) {
  fuzz_machine::start();
  static const std::vector<uint8_t> baseline = fuzz_machine::state();
  const Watched before = watch();
  const StateLoad result =
      savestate_load(input.data(), input.size(), fuzz_machine::kBios, fuzz_machine::kGame, &fuzz_machine::context());
  if (result == StateLoad::rejected) {
    const Watched after = watch();
    if (std::memcmp(&before, &after, sizeof before) != 0) return "a rejected state changed the machine";
    return "";
  }
  if (savestate_load(baseline.data(), baseline.size(), fuzz_machine::kBios, fuzz_machine::kGame,
                     &fuzz_machine::context()) != StateLoad::applied)
    return "the baseline state no longer loads";
  return "";
}
