// Fuzz entry over the CD-ROM controller's save record, in either layout. A
// refused record leaves the controller as it was; an accepted one saves back
// to a record that loads again to the same bytes, and the controller then
// answers its registers and steps without leaving its FIFOs and buffers.
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/controller/state.h"
#include "core/core.h"
#include "tests/support/fuzz_entry.h"

namespace {

std::vector<uint8_t> saved() {
  std::vector<uint8_t> r(cdrom_state_size());
  cdrom_save_state(r.data());
  return r;
}

}  // namespace

std::string fuzz_check(std::span<const uint8_t> input) {
  cdrom_init(nullptr);
  const std::vector<uint8_t> before = saved();
  if (!cdrom_load_state(input.data(), uint32_t(input.size()))) {
    return saved() == before ? "" : "a refused record changed the controller";
  }
  const std::vector<uint8_t> first = saved();
  if (!cdrom_load_state(first.data(), uint32_t(first.size()))) return "a saved record is refused";
  if (saved() != first) return "a saved record loads to other bytes";
  if (cd.param_count > kFifoBytes || cd.response_len > kFifoBytes || cd.response_pos > cd.response_len ||
      cd.queued_count > kFifoBytes || cd.second_queued_count > kFifoBytes)
    return "a FIFO count past its 16 bytes";
  for (const CdromSectorBuffer& b : cd.buffers)
    if (b.size > kSectorBytes || b.pos > b.size) return "a sector buffer past its bytes";
  for (uint32_t address = 0x1F801800; address < 0x1F801804; ++address) cdrom_read_register(address);
  cdrom_write_register(0x1F801800, 1);
  cdrom_write_register(0x1F801803, 0x1F);
  for (int i = 0; i < 4; ++i) cdrom_run_event(20000);
  if (cd.response_pos > cd.response_len || cd.response_len > kFifoBytes) return "the response FIFO overran";
  return "";
}
