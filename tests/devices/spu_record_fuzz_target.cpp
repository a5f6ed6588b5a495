// Fuzz entry over the SPU's two save sections. The first byte picks the
// section (even: the SPU record, odd: the CD audio ring), the rest is the
// record. A refused record leaves the SPU as it was; an accepted one saves
// back to the bytes it was loaded from, and the mixer and the transfers then
// run on it.
#include <cstring>
#include <vector>

#include "tests/devices/spu_record_fuzz_fixture.h"
#include "tests/support/fuzz_entry.h"

namespace {

std::vector<uint8_t> spu_saved() {
  std::vector<uint8_t> r(spu_state_size());
  spu_save_state(r.data());
  return r;
}

std::vector<uint8_t> cd_saved() {
  std::vector<uint8_t> r(spu_cd_audio_state_size());
  spu_cd_audio_save(r.data());
  return r;
}

std::string check_spu(const uint8_t* data, uint32_t size) {
  const std::vector<uint8_t> before = spu_saved();
  if (!spu_load_state(data, size)) return spu_saved() == before ? "" : "a refused record changed the SPU";
  const std::vector<uint8_t> after = spu_saved();
  const bool with_remainder = size == 3316 || size == 6460;
  const uint32_t body = with_remainder ? size - 4 : size;
  if (after.size() != body + 4 || std::memcmp(after.data(), data, body) != 0)
    return "an accepted record does not save back to its bytes";
  uint32_t saved = 0, remainder;
  if (with_remainder) std::memcpy(&saved, data + body, 4);
  std::memcpy(&remainder, after.data() + body, 4);
  if (remainder != saved % 768) return "the sample clock's remainder was not kept modulo 768";
  psx_scheduler.cycle += 768 * 2048;
  spu_catch_up();
  spu_write_register(0x1F801DA8, 0x1234);  // the data port
  spu_transfer_write_word(0x56789ABC);
  spu_transfer_read_word();
  return "";
}

std::string check_cd(const uint8_t* data, uint32_t size) {
  const std::vector<uint8_t> before = cd_saved();
  if (!spu_cd_audio_load(data, size)) return cd_saved() == before ? "" : "a refused section changed the CD ring";
  const std::vector<uint8_t> after = cd_saved();
  if (after.size() != size || std::memcmp(after.data(), data, size) != 0)
    return "an accepted section does not save back to its bytes";
  psx_scheduler.cycle += 768 * 16;
  spu_catch_up();
  return "";
}

}  // namespace

std::string fuzz_check(std::span<const uint8_t> input) {
  spu_fuzz_playing_state();
  if (input.empty()) return "";
  const uint8_t* data = input.size() > 1 ? input.data() + 1 : nullptr;
  const uint32_t size = uint32_t(input.size() - 1);
  return (input[0] & 1) ? check_cd(data, size) : check_spu(data, size);
}
