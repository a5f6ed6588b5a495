// Fuzz entry over the DMA's save record. A refused record leaves the
// controller as it was; an accepted one saves back to its bytes, and the
// channels then step on it (the list walk held off, as its GP0 words would
// be whatever the input says).
#include <cstring>
#include <vector>

#include "tests/devices/dma_record_fuzz_fixture.h"
#include "tests/support/fuzz_entry.h"

namespace {

std::vector<uint8_t> dma_saved() {
  std::vector<uint8_t> r(dma_state_size());
  dma_save_state(r.data());
  return r;
}

}  // namespace

std::string fuzz_check(std::span<const uint8_t> input) {
  dma_fuzz_busy_state();
  const uint8_t* data = input.empty() ? nullptr : input.data();
  const uint32_t size = uint32_t(input.size());
  const std::vector<uint8_t> before = dma_saved();
  if (!dma_load_state(data, size)) return dma_saved() == before ? "" : "a refused record changed the controller";
  const std::vector<uint8_t> after = dma_saved();
  if (after.size() != size || std::memcmp(after.data(), data, size) != 0)
    return "an accepted record does not save back to its bytes";
  dma_write_register(0x1F8010F0, 0, 0x800);
  for (uint32_t n : {1u, 14u, 100u, 5000u, 0x100000u}) {
    dma_cycles_to_next_event();
    dma_cycles_to_next_irq(0xFFFFFFFF);
    dma_cycles_to_next_flagged_irq(0xFFFFFFFF);
    dma_advance(n);
  }
  DmaStateSnapshot snapshot;
  dma_state_snapshot(&snapshot);
  return "";
}
