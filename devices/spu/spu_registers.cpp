// The SPU's register file, sound RAM transfers, key on and off, the interrupt
// address check and the reset.
#include "devices/spu/spu_registers.h"

#include <cstring>

#include "core/hooks/diagnostics.h"
#include "core/state/state_record.h"
#include "core/timing/timing.h"
#include "core/zero_fill.h"
#include "devices/spu/spu_state.h"

// Presents the SPU to the bus as 16-bit registers held in spu.regs, and owns the global state and
// sound RAM. Register accesses in range and word transfers first call spu_catch_up, so sound up to
// the present is made with the old state. A write then stores the value and applies its side
// effects, such as keying voices or moving data through the single transfer address. The tables at
// the end hand the reset, register access and saved sections to the device layer.
SpuCore spu;
SpuClock spu_clock;
uint8_t spu_ram[kSpuRamBytes];

namespace {

constexpr uint32_t kBase = 0x1F801C00;
constexpr uint32_t kEnd = 0x1F801E00;
// The span past kEnd is 0x60 bytes, 4 for each of the 24 voices. It can only be read; writes stop
// at kEnd.
constexpr uint32_t kReadbackEnd = 0x1F801E60;

// The flag latches, so further matches raise nothing until a control write without kCntIrq, a
// reset or a loaded state clears it. A unit is 8 bytes of sound RAM.
void irq_fire(uint32_t unit) {
  if (spu.irq_flag) return;
  spu.irq_flag = 1;
  psx_irq_raise(kIrqSpu, int(unit * 8));
  spu_event_record(kSpuEventIrq, 0xFF, unit * 8);
}

// Bit b keys voice first + b, and a voice already sounding restarts. The shift needs bits to stay
// below bit 31; the callers pass 16 bits or 8.
void key_on(uint32_t first, uint32_t bits) {
  for (uint32_t b = 0; bits >> b; ++b) {
    if (!((bits >> b) & 1)) continue;
    const uint32_t v = first + b;
    SpuVoice& voice = spu.voices[v];
    // The bank is kept aside because the reset below wipes it, and the mod's choice has to outlast
    // this key-on.
    const uint32_t bank = voice.requested_bank;
    voice = SpuVoice{};
    voice.active_bank = bank;
    voice.requested_bank = bank;
    voice.active = 1;
    voice.current_address = (spu.regs[v * 8 + kVoiceStart] & 0xFFFEu) * 8;
    voice.repeat_address = (spu.regs[v * 8 + kVoiceRepeat] & 0xFFFEu) * 8;
    // One past the last sample of a block, so the voice does not begin by playing the cleared
    // sample buffer.
    voice.sample_index = kBlockSamples;
    ++spu.key_on_count;
    spu.endx &= ~(1u << v);
    spu_event_record(kSpuEventKeyOn, v, voice.current_address);
  }
}

void key_off(uint32_t first, uint32_t bits) {
  for (uint32_t b = 0; bits >> b; ++b) {
    SpuVoice& voice = spu.voices[first + b];
    if (!((bits >> b) & 1) || !voice.active) continue;
    spu_event_record(kSpuEventKeyOff, first + b, voice.current_address);
    // The voice stays active and fades through its release; only the phase and its counter change
    // here.
    voice.envelope_phase = kRelease;
    voice.envelope_counter = 0;
  }
}

// Bits 0 to 5 mirror the control register, bit 6 is the interrupt flag and bit 7 repeats control
// bit 5. Bit 11 is bit 9 of the capture position: 0x200 becomes 0x800.
uint16_t status_word() {
  const uint16_t cnt = spu.regs[kRegControl];
  return uint16_t((cnt & 0x3F) | (spu.irq_flag ? 0x40 : 0) | ((cnt & 0x20) << 2) |
                  ((spu.capture_position & 0x200) << 2));
}

// With bit 15 set, a volume register reads back its moving level instead of the word written. The
// ADSR level register reads the live envelope.
uint16_t read_voice(uint32_t index) {
  const uint32_t v = index / 8, r = index % 8;
  const uint16_t reg = spu.regs[index];
  if (r == kVoiceVolLeft && (reg & 0x8000)) return uint16_t(spu.volumes[v].left.current);
  if (r == kVoiceVolRight && (reg & 0x8000)) return uint16_t(spu.volumes[v].right.current);
  if (r == kVoiceAdsrLevel) return uint16_t(spu.voices[v].envelope_level);
  return reg;
}

// The caller has already stored the value; this handles just the registers that act at once. The
// start address, for one, waits in spu.regs until key_on reads it.
void write_voice(uint32_t index, uint16_t value) {
  const uint32_t v = index / 8;
  switch (index % 8) {
    case kVoiceVolLeft: volume_write(value, spu.volumes[v].left); break;
    case kVoiceVolRight: volume_write(value, spu.volumes[v].right); break;
    // Gives the same 16-byte alignment as key_on: 0x1235 * 8 = 0x91A8 becomes 0x91A0.
    case kVoiceRepeat: spu.voices[v].repeat_address = (uint32_t(value) * 8) & 0x7FFF0; break;
    default: break;
  }
}

void data_port_write(uint16_t value) {
  const uint32_t a = spu.transfer_address;
  spu_irq_check(a, 2);
  // A halfword that would run past the end of RAM is dropped, yet the address still advances and
  // wraps. The sum cannot wrap because transfer_address stays within kSpuRamMask, which
  // record_valid also demands of a loaded state.
  if (a + 1 <= kSpuRamMask) {
    spu_ram[a] = uint8_t(value);
    spu_ram[a + 1] = uint8_t(value >> 8);
  }
  spu.transfer_address = (a + 2) & kSpuRamMask;
}

}  // namespace

void spu_irq_check_slow(uint32_t address, uint32_t bytes) {
  const uint16_t target = spu.regs[kRegIrqAddress];
  // Visits each 8-byte unit the access touches: 4 bytes at 0x1006 cover units 0x200 and 0x201.
  // bytes must be at least 1.
  for (uint32_t u = address / 8; u <= (address + bytes - 1) / 8; ++u) {
    if (uint16_t(u) == target) {
      irq_fire(u);
      return;
    }
  }
}

void spu_init() {
  spu = SpuCore{};
  memory_zero(spu_ram, sizeof spu_ram);
  spu_events_reset();
  spu_stats = SpuStats{};
  spu_cd_audio_reset();
  spu_shadow_reset();
  spu_clock = SpuClock{};
  spu_output_reset();
  spu_output.dropped = 0;
}

uint16_t spu_control() { return spu.regs[kRegControl]; }

uint32_t spu_read_register(uint32_t address) {
  if (address < kBase || address >= kReadbackEnd) return 0;
  spu_catch_up();
  if (address >= kEnd) {
    // Left is at offset 0 and right at offset 2 of each voice's 4 bytes, so 0x1F801E06 is voice 1,
    // right.
    const uint32_t v = (address - kEnd) / 4;
    const bool right = address & 2;
    const uint16_t reg = spu.regs[v * 8 + (right ? kVoiceVolRight : kVoiceVolLeft)];
    return uint16_t(volume_value(reg, right ? spu.volumes[v].right : spu.volumes[v].left));
  }
  const uint32_t index = (address - kBase) / 2;
  if (index < kSpuVoices * 8) return read_voice(index);
  switch (index) {
    case kRegMainLeft:
      return spu.regs[index] & 0x8000 ? uint16_t(spu.main_left.current) : spu.regs[index];
    case kRegMainRight:
      return spu.regs[index] & 0x8000 ? uint16_t(spu.main_right.current) : spu.regs[index];
    case kRegEndxLow: return spu.endx & 0xFFFF;
    case kRegEndxHigh: return (spu.endx >> 16) & 0xFF;
    case kRegStatus: return status_word();
    case kRegCurrentMainLeft: return uint16_t(volume_value(spu.regs[kRegMainLeft], spu.main_left));
    case kRegCurrentMainRight: return uint16_t(volume_value(spu.regs[kRegMainRight], spu.main_right));
    default: return spu.regs[index];
  }
}

void spu_write_register(uint32_t address, uint32_t value) {
  if (address < kBase || address >= kEnd) return;
  spu_catch_up();
  const uint16_t v = uint16_t(value);
  diagnostics_hooks.diag_audio_event(kAudioEventReg, address, v);
  const uint32_t index = (address - kBase) / 2;
  // Stored before the switch because the interrupt checks below read the control and address
  // registers from this array.
  spu.regs[index] = v;
  if (index < kSpuVoices * 8) {
    write_voice(index, v);
    return;
  }
  switch (index) {
    case kRegMainLeft: volume_write(v, spu.main_left); break;
    case kRegMainRight: volume_write(v, spu.main_right); break;
    case kRegKonLow:
      spu.kon_latch = (spu.kon_latch & 0xFFFF0000) | v;
      key_on(0, v);
      break;
    case kRegKonHigh:
      spu.kon_latch = (spu.kon_latch & 0xFFFF) | uint32_t(v) << 16;
      // Only bits 0 to 7 name voices 16 to 23. Bit 8 would reach index 24, the first mod voice.
      key_on(16, v & 0xFF);
      break;
    case kRegKoffLow:
      spu.koff_latch = (spu.koff_latch & 0xFFFF0000) | v;
      key_off(0, v);
      break;
    case kRegKoffHigh:
      spu.koff_latch = (spu.koff_latch & 0xFFFF) | uint32_t(v) << 16;
      key_off(16, v & 0xFF);
      break;
    case kRegReverbBase: spu.reverb.address = uint32_t(v) * 8; break;
    // Moving the target can match at once, when it lands on the current transfer address.
    case kRegIrqAddress: spu_irq_check(spu.transfer_address, 2); break;
    case kRegTransferAddress:
      spu.transfer_address = uint32_t(v) * 8;
      if ((spu.regs[kRegControl] & kCntIrq) && spu.regs[kRegIrqAddress] == v) irq_fire(v);
      break;
    case kRegTransferData: data_port_write(v); break;
    case kRegControl:
      if (v & kCntIrq) {
        spu_irq_check(spu.transfer_address, 2);
      } else {
        // Turning the enable bit off acknowledges the interrupt and lets irq_fire raise the next
        // one.
        spu.irq_flag = 0;
      }
      break;
    default: break;
  }
}

uint32_t spu_transfer_write_word(uint32_t word) {
  spu_catch_up();
  const uint32_t a = spu.transfer_address;
  spu_irq_check(a, 4);
  // A word that does not fit whole is dropped, not split. Two bytes before the end nothing is
  // stored, and the address wraps to 2.
  if (a + 3 <= kSpuRamMask) {
    for (uint32_t i = 0; i < 4; ++i) spu_ram[a + i] = uint8_t(word >> (8 * i));
  }
  spu.transfer_address = (a + 4) & kSpuRamMask;
  return spu.transfer_address;
}

// Reading moves the same transfer address as writing does. A word that does not fit reads as 0 and
// still advances it.
uint32_t spu_transfer_read_word() {
  spu_catch_up();
  const uint32_t a = spu.transfer_address;
  spu_irq_check(a, 4);
  uint32_t word = 0;
  if (a + 3 <= kSpuRamMask) {
    for (uint32_t i = 0; i < 4; ++i) word |= uint32_t(spu_ram[a + i]) << (8 * i);
  }
  spu.transfer_address = (a + 4) & kSpuRamMask;
  return word;
}

uint8_t* spu_ram_base() { return spu_ram; }
uint8_t* spu_ram_data() { return spu_ram; }
uint32_t spu_ram_size() { return kSpuRamBytes; }
int32_t spu_available() { return 1; }

uint32_t spu_ram_copy(uint32_t address, uint8_t* destination, uint32_t length) {
  if (address > kSpuRamMask || !destination) return 0;
  // Comparing with the room left avoids address + length, which could wrap. The caller gets the
  // shortened count back.
  const uint32_t n = length < kSpuRamBytes - address ? length : kSpuRamBytes - address;
  std::memcpy(destination, spu_ram + address, n);
  return n;
}

namespace {
// A count, then 4 bytes for each queued frame.
bool cd_audio_counts_its_frames(const uint8_t* data, uint32_t n) {
  state_record::Reader in(data, n);
  uint32_t count = 0;
  // The 64-bit product matters: a count of 0x40000000 would wrap to 0 in 32 bits and match a
  // 4-byte payload.
  return in(count) && 4 + 4ull * count == n;
}

// The SPU record has several valid sizes, so it brings its own size check. That check bounds n
// before narrowing it, or 2^32 + 3312 would pass as 3312.
constexpr DeviceSection kSpuSections[] = {
    {.id = kSectionSpu,
     .size = spu_state_size,
     .save = spu_save_state,
     .load = spu_load_state,
     .size_allowed = [](uint64_t n) { return n < (1ull << 32) && spu_state_size_valid(uint32_t(n)); },
     .required_from = kStateOldestVersion},
    {.id = kSectionSpuRam,
     .size = spu_ram_size,
     .save = [](uint8_t* out) { std::memcpy(out, spu_ram, kSpuRamBytes); },
     .load =
         [](const uint8_t* in, uint32_t size) {
           // Sound RAM has one size, and a mismatch is refused before a byte is copied.
           if (size != kSpuRamBytes) return false;
           std::memcpy(spu_ram, in, size);
           return true;
         },
     .required_from = kStateOldestVersion,
     .in_place = [](bool) -> const void* { return spu_ram; }},
    {.id = kSectionCdAudio,
     .size = spu_cd_audio_state_size,
     .save = spu_cd_audio_save,
     .load = spu_cd_audio_load,
     .size_allowed = [](uint64_t n) { return n >= 4 && n % 4 == 0 && n <= 4 + 4ull * kCdAudioRingFrames; },
     .payload_allowed = cd_audio_counts_its_frames},
};
}  // namespace

// constinit makes the compiler build the table, so it is ready before dynamic initialisation runs.
constinit const DeviceEntry kSpuDevice = {
    .name = "spu",
    .registers = spu_register_lanes<spu_read_register, spu_write_register>(),
    .reset = spu_init,
    .sections = kSpuSections,
    .snapshot = device_snapshot<SpuStatusSnapshot, spu_status_snapshot>("spu_status"),
};
