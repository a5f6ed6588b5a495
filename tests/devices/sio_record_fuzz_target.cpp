// Fuzz entry over SIO0's save record, in any of its four sizes. A refused
// record leaves the port as it was; an accepted one saves a record that loads
// again and saves the same bytes, and the port then carries a pad poll and a
// card read, each possibly cut into by the other.
#include <vector>

#include "tests/devices/sio_fuzz_fixture.h"
#include "tests/support/fuzz_entry.h"

namespace {

std::vector<uint8_t> saved() {
  std::vector<uint8_t> r(sio_state_size());
  sio_save_state(r.data());
  return r;
}

}  // namespace

std::string fuzz_check(std::span<const uint8_t> input) {
  static const bool card_ready = (memcard_create_file(sio_fuzz_card_file().c_str()), true);
  (void)card_ready;
  sio_fuzz_reload_card();
  sio_fuzz_reset();
  const std::vector<uint8_t> before = saved();
  if (!sio_load_state(input.data(), uint32_t(input.size())))
    return saved() == before ? "" : "a refused record changed the port";
  const std::vector<uint8_t> once = saved();
  sio_fuzz_reset();
  if (!sio_load_state(once.data(), uint32_t(once.size()))) return "a saved record does not load";
  if (saved() != once) return "a saved record changes when loaded and saved again";
  sio_advance(4000);
  sio_fuzz_poll_pad();
  sio_fuzz_read_card_frame(1);
  return "";
}
