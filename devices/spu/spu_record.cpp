// The SPU save record: 24- or 48-voice form, with or without the sample-clock
// remainder. A load reads into a copy, checks every value that later serves
// as an index or an address, and applies only a record that passed whole.
#include <vector>

#include "core/core.h"
#include "devices/spu/spu_state.h"
#include "core/state/state_record.h"

namespace {

// Turns the global spu and the time since spu_clock.last into a flat byte record and back. One
// field list, built by layout, serves both saving and loading, so its order is the record's
// format. Saving picks the form from spu.all_voices, while loading picks it from the record's
// size. The checksums are taken over a freshly saved record and rely on the same field positions.
constexpr uint32_t kSize24 = 3312, kSize48 = 6456, kRemainderBytes = 4;

struct SpuRecord {
  SpuCore core;
  uint32_t remainder;
};

struct Form {
  bool all_voices;
  bool remainder;
};

template <class Voice, class Volume, class V>
bool voice_fields(Voice& s, Volume& vol, V& v) {
  return v(s.active) && v(s.current_address) && v(s.repeat_address) && v(s.active_bank) && v(s.requested_bank) &&
         v(s.samples) && v(s.previous_tail) && v(s.sample_index) && v(s.pitch_counter) && v(s.history[0]) &&
         v(s.history[1]) && v(s.block_flags) && v(s.envelope_level) && v(s.envelope_counter) &&
         v(s.envelope_phase) && v(vol.left.current) && v(vol.left.counter) && v(vol.right.current) &&
         v(vol.right.counter);
}

// The optional parts come last, so the registers, the first 24 voices and the shared fields keep
// their offsets in each form. all_voices itself is not stored; a load derives it from the size.
auto layout(Form form) {
  return [form](auto& r, auto& v) {
    auto& c = r.core;
    if (!v(c.regs)) return false;
    for (uint32_t i = 0; i < kSpuVoices; ++i)
      if (!voice_fields(c.voices[i], c.volumes[i], v)) return false;
    bool ok = v(c.transfer_address) && v(c.key_on_count) && v(c.endx) && v(c.kon_latch) && v(c.koff_latch) &&
              v(c.irq_flag) && v(c.noise_level) && v(c.noise_countdown) && v(c.reverb.address) &&
              v(c.reverb.phase) && v(c.reverb.saved_left) && v(c.reverb.saved_right) && v(c.reverb.out_left) &&
              v(c.reverb.out_right) && v(c.capture_position) && v(c.main_left.current) && v(c.main_left.counter) &&
              v(c.main_right.current) && v(c.main_right.counter);
    // Each extra voice adds 16 bytes of registers, 1 of mode and 114 of voice fields: 24 * 131 =
    // 3144, the gap between kSize24 and kSize48.
    for (uint32_t i = 0; ok && form.all_voices && i < kSpuVoices; ++i)
      ok = v(c.mod_regs[i]) && v(c.mod_mode[i]) &&
           voice_fields(c.voices[kSpuVoices + i], c.volumes[kSpuVoices + i], v);
    return ok && (!form.remainder || v(r.remainder));
  };
}

// sample_index may equal kBlockSamples, because a freshly keyed voice starts there.
bool voice_valid(const SpuVoice& s) {
  return s.active_bank < kSpuBanks && s.requested_bank < kSpuBanks && s.sample_index >= 0 &&
         s.sample_index <= kBlockSamples && s.envelope_phase <= kRelease;
}

bool record_valid(const SpuRecord& r, Form form) {
  const SpuCore& c = r.core;
  const uint32_t voices = form.all_voices ? kSpuAllVoices : kSpuVoices;
  for (uint32_t v = 0; v < voices; ++v)
    if (!voice_valid(c.voices[v])) return false;
  for (uint32_t i = 0; form.all_voices && i < kSpuVoices; ++i)
    if (c.mod_mode[i] > 3) return false;
  // Compared as they are, never after adding to them: no wrap lets a bad value pass.
  return c.transfer_address <= kSpuRamMask && c.capture_position <= 0x3FE && c.reverb.phase <= 1 &&
         c.noise_countdown >= -0x40000 && c.noise_countdown <= 0x40000;
}

Form current_form() { return {spu.all_voices != 0, true}; }

}  // namespace

// The first mod voice start makes the record longer, 3316 to 6460 bytes, so a buffer sized before
// it is too small afterwards.
uint32_t spu_state_size() { return (spu.all_voices ? kSize48 : kSize24) + kRemainderBytes; }

int32_t spu_state_size_valid(uint32_t size) {
  return size == kSize24 || size == kSize24 + kRemainderBytes || size == kSize48 ||
         size == kSize48 + kRemainderBytes;
}

void spu_save_state(uint8_t* destination) {
  // Catching up comes before the copy, and happens even when destination is null.
  spu_catch_up();
  if (!destination) return;
  const uint64_t now = psx_sched_now();
  // An unset clock, or one ahead of now, gives 0 instead of a wrapped difference.
  SpuRecord record{spu, uint32_t(spu_clock.initialised && now >= spu_clock.last ? now - spu_clock.last : 0)};
  state_record::save(record, layout(current_form()), destination, spu_state_size());
}

bool spu_load_state(const uint8_t* source, uint32_t size) {
  if (!spu_state_size_valid(size)) return false;
  const Form form{size >= kSize48, size == kSize24 + kRemainderBytes || size == kSize48 + kRemainderBytes};
  // Starting from the live state lets fields outside the record keep their present values.
  SpuRecord copy{spu, 0};
  // A 24-voice record says nothing about the extra voices, so the ones copied from the live state
  // are cleared here or they would play on after the load.
  if (!form.all_voices) {
    for (uint32_t v = kSpuVoices; v < kSpuAllVoices; ++v) {
      copy.core.voices[v] = SpuVoice{};
      copy.core.volumes[v] = SpuVoiceVolume{};
    }
    for (uint32_t i = 0; i < kSpuVoices; ++i) {
      for (uint16_t& w : copy.core.mod_regs[i]) w = 0;
      copy.core.mod_mode[i] = 0;
    }
  }
  const auto valid = [form](const SpuRecord& r) { return record_valid(r, form); };
  if (!state_record::read(copy, layout(form), source, size, valid)) return false;
  copy.core.all_voices = form.all_voices;
  spu = copy.core;
  const uint64_t r = copy.remainder % 768;
  const uint64_t now = psx_sched_now();
  // Setting last back by the remainder restores the position within the sample period; 1000 is
  // first reduced to 232. If now is smaller than that, the subtraction would wrap, so last becomes
  // now.
  spu_clock.last = now < r ? now : now - r;
  spu_clock.initialised = 1;
  spu_clock.guard = 0;
  spu_output_reset();
  return true;
}

void spu_state_checksums(uint32_t out[3]) {
  static std::vector<uint8_t> scratch;
  const uint32_t size = spu_state_size();
  if (scratch.size() < size) scratch.resize(size);
  spu_save_state(scratch.data());
  // These follow the layout: 512 bytes of registers, then 24 voices of 114 bytes each. A change to
  // voice_fields must change 114 too.
  constexpr uint32_t kRegs = 512, kVoiceBlocks = 24 * 114;
  out[0] = psx_crc32(scratch.data(), kRegs);
  out[1] = psx_crc32(scratch.data() + kRegs, kVoiceBlocks);
  out[2] = psx_crc32(scratch.data() + kRegs + kVoiceBlocks, size - kRegs - kVoiceBlocks);
}
