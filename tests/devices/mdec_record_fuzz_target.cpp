// Fuzz entry over the MDEC's save record. The validity check accepts exactly
// what a load accepts; a refused record leaves the decoder as it was; an
// accepted one saves back to its bytes (but for the version, the reserved
// bytes and the elapsed cycles, which a load may turn into "none"), and the
// decoder then reads out and takes commands on it.
#include <cstring>
#include <vector>

#include "tests/devices/dma_record_fuzz_fixture.h"
#include "tests/support/fuzz_entry.h"

namespace {

constexpr uint32_t kFixed = 340;

std::vector<uint8_t> mdec_saved() {
  std::vector<uint8_t> r(mdec_state_size());
  mdec_save_state(r.data());
  return r;
}

}  // namespace

std::string fuzz_check(std::span<const uint8_t> input) {
  mdec_fuzz_busy_state();
  const uint8_t* data = input.empty() ? nullptr : input.data();
  const uint32_t size = uint32_t(input.size());
  const std::vector<uint8_t> before = mdec_saved();
  const bool valid = mdec_state_valid(data, size);
  if (mdec_saved() != before) return "asking whether a record is valid changed the decoder";
  const bool loaded = mdec_load_state(data, size);
  if (loaded != valid) return "the validity check and the load disagree";
  if (!loaded) return mdec_saved() == before ? "" : "a refused record changed the decoder";
  const std::vector<uint8_t> after = mdec_saved();
  if (after.size() != size) return "an accepted record saves to another size";
  if (std::memcmp(after.data() + 4, data + 4, 52 - 4) != 0 || std::memcmp(after.data() + 60, data + 60, 332 - 60) != 0 ||
      std::memcmp(after.data() + kFixed, data + kFixed, after.size() - kFixed) != 0)
    return "an accepted record does not save back to its bytes";
  for (int i = 0; i < 300; ++i) mdec_read_register(0x1F801820);
  mdec_read_register(0x1F801824);
  for (uint32_t w : {0x20000004u, 0x00010002u, 0xFE000003u, 0x0C00FE00u, 0x00000000u, 0x38000001u, 0x00000000u})
    mdec_write_register(0x1F801820, w);
  return "";
}
