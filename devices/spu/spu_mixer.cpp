// The lazy mixer: every 768 guest cycles one stereo sample of voices, CD
// input, capture buffers, noise and reverb, queued in the output ring.
#include <emmintrin.h>

#include <bit>
#include <cstring>

#include "core/hooks/diagnostics.h"
#include "core/timing/timing.h"
#include "devices/spu/frame_loudness.h"
#include "devices/spu/spu_voice.h"

SpuOutputRing spu_output;
SpuStats spu_stats;
bool spu_mix_by_voice = true;
bool spu_capture_by_chunk = true;

namespace {

constexpr uint64_t kCyclesPerSample = 768;
// The shortest chunk mixed voice by voice.
constexpr uint32_t kVoiceByVoiceFrames = 8;

struct MixerBuffers {
  int16_t chunk[kSpuChunkFrames * 2];
  int16_t dry[kSpuChunkFrames * 2];
  uint32_t cd[kSpuChunkFrames];  // the chunk's CD input frames, left in the low half
  int16_t cd_left[kSpuChunkFrames], cd_right[kSpuChunkFrames];  // as captured, when by chunk
  int32_t (*gate)();
};
MixerBuffers mix;

void ram_store16(uint32_t address, int32_t value) {
  spu_irq_check(address, 2);
  const uint16_t word = uint16_t(value);
  std::memcpy(&spu_ram[address], &word, sizeof word);
}

[[gnu::always_inline]] inline void noise_step(uint16_t cnt) {
  spu.noise_countdown -= 4 + ((cnt >> 8) & 3);
  if (spu.noise_countdown >= 0) return;
  const uint32_t l = spu.noise_level;
  const uint32_t feedback = 1 ^ ((l >> 15) & 1) ^ ((l >> 12) & 1) ^ ((l >> 11) & 1) ^ ((l >> 10) & 1);
  spu.noise_level = uint16_t((l << 1) | feedback);
  const int32_t period = 0x20000 >> ((cnt >> 10) & 0xF);
  spu.noise_countdown += period;
  if (spu.noise_countdown < 0) spu.noise_countdown += period;
}

// n noise steps whose levels nothing reads: the steps that only count down
// are taken at once.
void noise_advance(uint32_t n, uint16_t cnt) {
  const int32_t step = 4 + ((cnt >> 8) & 3);
  while (n) {
    if (spu.noise_countdown >= 0) {
      const uint32_t quiet = uint32_t(spu.noise_countdown / step);  // the steps that stay at or above zero
      if (quiet >= n) {
        spu.noise_countdown -= int32_t(n) * step;
        return;
      }
      spu.noise_countdown -= int32_t(quiet) * step;
      n -= quiet;
    }
    noise_step(cnt);
    --n;
  }
}

// The four samples around the sample index and the rest of a voice's shadow capture.
void shadow_capture(SpuShadowVoice& c, const SpuVoice& voice) {
  const int32_t k = voice.sample_index < kBlockSamples ? voice.sample_index : kBlockSamples - 1;
  c.p[0] = voice.samples[(k > 1 ? k : 1) - 1];
  c.p[1] = voice.samples[k];
  c.p[2] = voice.samples[(k < 26 ? k : 26) + 1];
  c.p[3] = voice.samples[(k < 25 ? k : 25) + 2];
  c.fraction = float(voice.pitch_counter) * (1.0f / 4096.0f);
  c.level = uint16_t(voice.envelope_level);
  c.valid = 1;
}

// How many of n frames from ring position `at` lie before the ring's end;
// the rest continue from its start.
uint32_t before_ring_end(uint32_t at, uint32_t n) { return n < kSpuOutputRingFrames - at ? n : kSpuOutputRingFrames - at; }

// Queues a chunk's frames, each left in its low half and right in its high
// half (the chunk's own layout), dropping the oldest when the ring is full.
// Takes up to c frames of CD input for an enabled chunk into mix.cd and
// returns how many; each sample short of c counts an underrun while CD audio
// is on and some was ever received. Nothing else in a chunk touches the ring.
uint32_t take_cd_input(uint32_t c, uint16_t cnt) {
  CdAudioRing& cd = spu_cd_ring;
  const uint32_t take = cd.count <= 0 ? 0 : (uint32_t(cd.count) < c ? uint32_t(cd.count) : c);
  const uint32_t first = take < kCdAudioRingFrames - cd.read ? take : kCdAudioRingFrames - cd.read;
  std::memcpy(mix.cd, cd.frames + cd.read, sizeof(uint32_t) * first);
  std::memcpy(mix.cd + first, cd.frames, sizeof(uint32_t) * (take - first));
  cd.read += take;
  if (cd.read >= kCdAudioRingFrames) cd.read -= kCdAudioRingFrames;
  cd.count -= int32_t(take);
  if ((cnt & kCntCd) && cd.received) cd.underruns += c - take;
  return take;
}

void queue(const int16_t* chunk, uint32_t c) {
  static_assert(std::endian::native == std::endian::little && kSpuChunkFrames < kSpuOutputRingFrames);
  SpuOutputRing& r = spu_output;
  if (r.count + c > kSpuOutputRingFrames) {
    const uint32_t drop = r.count + c - kSpuOutputRingFrames;
    r.read = (r.read + drop) & (kSpuOutputRingFrames - 1);
    r.dropped += drop;
    r.count -= drop;
  }
  const uint32_t at = (r.read + r.count) & (kSpuOutputRingFrames - 1), first = before_ring_end(at, c);
  std::memcpy(r.frames + at, chunk, sizeof(uint32_t) * first);
  std::memcpy(r.frames, chunk + 2 * first, sizeof(uint32_t) * (c - first));
  r.count += c;
}

// What the voices leave for the rest of each sample when a chunk runs voice
// by voice, and one voice's values and swept volumes on the way: the sums of
// the voices sent to reverb and of the others, whose total is the dry sum.
// Lengths are whole groups of eight, for the vector sums.
struct ByVoice {
  alignas(16) int32_t unsent_l[kSpuChunkFrames], unsent_r[kSpuChunkFrames];
  alignas(16) int32_t wet_l[kSpuChunkFrames], wet_r[kSpuChunkFrames];
  alignas(16) int16_t voice1[kSpuChunkFrames], voice3[kSpuChunkFrames];
  alignas(16) int16_t noise[kSpuChunkFrames];
  alignas(16) int16_t out[kSpuChunkFrames];
  int16_t left[kSpuChunkFrames], right[kSpuChunkFrames];
};
ByVoice by_voice;

// sum[j] += volume * x[j] >> 15 for j < n rounded up to eight, the products
// kept whole: each int16 pair's low and high halves joined into 32 bits.
void add_scaled(int32_t* sum, const int16_t* x, int16_t volume, uint32_t n) {
  const __m128i v = _mm_set1_epi16(volume);
  for (uint32_t j = 0; j < n; j += 8) {
    const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(x + j));
    const __m128i low = _mm_mullo_epi16(a, v), high = _mm_mulhi_epi16(a, v);
    const __m128i p0 = _mm_srai_epi32(_mm_unpacklo_epi16(low, high), 15);
    const __m128i p1 = _mm_srai_epi32(_mm_unpackhi_epi16(low, high), 15);
    __m128i* s = reinterpret_cast<__m128i*>(sum + j);
    _mm_store_si128(s, _mm_add_epi32(_mm_load_si128(s), p0));
    _mm_store_si128(s + 1, _mm_add_epi32(_mm_load_si128(s + 1), p1));
  }
}

// Whether no active voice can fetch a block from sound RAM that the chunk's
// capture buffers or reverb writes change, nor wrap past the end: then the
// order in which voices and the rest of the samples run cannot be seen.
// A voice reads on from the block it fetches next, at most `span` bytes, and
// only ever jumps back to a block it read already, except for a loop end
// reached before any loop start: that one jumps to the repeat address held
// now, which is checked only then (at key-on it is often stale).
bool voices_read_apart(uint32_t c, uint16_t cnt, uint64_t active_mask) {
  const uint32_t span = (c * 4 / kBlockSamples + 2) * 16;
  const uint32_t written_from = (cnt & kCntReverb) ? uint32_t(spu.regs[kRegReverbBase]) * 8 : 0x7FFF0;
  const uint32_t limit = written_from < 0x7FFF0 ? written_from : 0x7FFF0;
  const auto apart = [&](uint32_t from) {
    from &= kSpuRamMask;
    return from >= 0x1000 && from + span <= limit;
  };
  // Whether a voice reading from `from` (apart) meets a loop end before a loop start.
  const auto ends_before_start = [&](uint32_t from) {
    from &= kSpuRamMask;
    for (uint32_t at = from; at < from + span; at += 16) {
      const uint8_t flags = spu_ram[at + 1];
      if (flags & 0x04) return false;
      if (flags & 0x01) return true;
    }
    return false;
  };
  for (uint64_t m = active_mask; m; m &= m - 1) {
    const SpuVoice& voice = spu.voices[__builtin_ctzll(m)];
    if (voice.active_bank != 0) continue;
    const uint32_t next = (voice.block_flags & 0x01) ? voice.repeat_address : voice.current_address;
    if (!apart(next)) return false;
    if (next == voice.repeat_address) continue;
    if (ends_before_start(next) && !apart(voice.repeat_address)) return false;
  }
  return true;
}

// The four capture buffers: CD left and right, voices 1 and 3, each a ring
// of 0x400 bytes written at the capture position.
constexpr uint32_t kCaptureEnd = 0x1000;
constexpr uint32_t kCaptureRingBytes = kSpuCaptureMask + 1;

// Whether the interrupt address lies in what c capture samples from the
// capture position store: a 2-byte store checks the 8-byte unit it falls in.
bool irq_in_capture(uint32_t c) {
  const uint32_t target = uint32_t(spu.regs[kRegIrqAddress]) * 8;
  if (target >= kCaptureEnd) return false;
  if (2 * c >= kCaptureRingBytes) return true;
  const uint32_t p = spu.capture_position, unit = target & kSpuCaptureMask;
  return ((unit - p) & kSpuCaptureMask) < 2 * c || ((p - unit) & kSpuCaptureMask) < 8;
}

// Whether nothing in a chunk sees the capture stores one at a time: no
// interrupt check meets them, the reverb stays out of the buffers, and no
// voice reads sound RAM while the chunk's samples run or every voice reads
// apart from them. An odd position (only a loaded record holds one) has
// stores straddle a ring's end: those go one at a time.
bool capture_unseen(uint32_t c, uint16_t cnt, bool voices_ran, uint64_t active_mask) {
  if (spu.capture_position & 1) return false;
  if ((cnt & kCntIrq) && irq_in_capture(c)) return false;
  if (spu_reverb_reaches_below(kCaptureEnd)) return false;
  return voices_ran || !active_mask || voices_read_apart(c, cnt, active_mask);
}

// One capture buffer's c samples from the capture position; a chunk longer
// than the ring leaves its last ring's worth.
void capture_ring(uint32_t buffer, const int16_t* x, uint32_t c) {
  constexpr uint32_t kRingSamples = kCaptureRingBytes / 2;
  uint32_t p = spu.capture_position;
  if (c > kRingSamples) {
    p = (p + 2 * (c - kRingSamples)) & kSpuCaptureMask;
    x += c - kRingSamples;
    c = kRingSamples;
  }
  const uint32_t first = c < (kCaptureRingBytes - p) / 2 ? c : (kCaptureRingBytes - p) / 2;
  uint8_t* ring = spu_ram + buffer * kCaptureRingBytes;
  std::memcpy(ring + p, x, sizeof(int16_t) * first);
  std::memcpy(ring, x + first, sizeof(int16_t) * (c - first));
}

// The chunk's captured samples wait in mix and by_voice.
void capture_chunk(uint32_t c) {
  capture_ring(0, mix.cd_left, c);
  capture_ring(1, mix.cd_right, c);
  capture_ring(2, by_voice.voice1, c);
  capture_ring(3, by_voice.voice3, c);
  spu.capture_position = (spu.capture_position + 2 * c) & kSpuCaptureMask;
}

// One sample's reverb: the unit steps every other sample on the mean of two
// samples' inputs, and its output between steps is the mean of two steps'.
[[gnu::always_inline]] inline void reverb_sample(int32_t wet_l, int32_t wet_r, uint16_t cnt, int32_t& rev_l,
                                                 int32_t& rev_r) {
  SpuReverbState& rv = spu.reverb;
  if (!rv.phase) {
    rv.saved_left = wet_l;
    rv.saved_right = wet_r;
    rv.phase = 1;
    rev_l = rv.out_left;
    rev_r = rv.out_right;
  } else {
    const int32_t prev_l = rv.out_left, prev_r = rv.out_right;
    spu_reverb(clamp16((wet_l + rv.saved_left) >> 1), clamp16((wet_r + rv.saved_right) >> 1), cnt & kCntReverb);
    rv.phase = 0;
    rev_l = (prev_l + rv.out_left) >> 1;
    rev_r = (prev_r + rv.out_right) >> 1;
  }
}

// Four int16 x times four int16 y, each product whole and shifted right by 15.
[[gnu::always_inline]] inline __m128i products15(__m128i x, __m128i y, bool high) {
  const __m128i low = _mm_mullo_epi16(x, y), top = _mm_mulhi_epi16(x, y);
  return _mm_srai_epi32(high ? _mm_unpackhi_epi16(low, top) : _mm_unpacklo_epi16(low, top), 15);
}

// Four left and four right int32 sums saturated to int16, as frames.
[[gnu::always_inline]] inline __m128i frames16(__m128i left, __m128i right) {
  const __m128i sides = _mm_packs_epi32(left, right);
  return _mm_unpacklo_epi16(sides, _mm_srli_si128(sides, 8));
}

// The rest of a voice-by-voice chunk whose captures wait for the chunk's
// end, in passes over the whole chunk: nothing in it but the reverb carries
// state from sample to sample, and the reverb stays out of every buffer
// the passes write. The sums run over whole groups of eight, past c; what
// they leave past c is never used.
void mix_rest_in_passes(uint32_t c, uint16_t cnt, uint32_t cd_taken, uint16_t main_left_reg, uint16_t main_right_reg,
                        int16_t cd_volume_left, int16_t cd_volume_right) {
  ByVoice& b = by_voice;
  const uint32_t whole = (c + 7) & ~7u;
  std::memset(mix.cd + cd_taken, 0, sizeof(uint32_t) * (whole - cd_taken));
  // The dry sum before CD input, the CD input as captured, and both sums with it.
  const __m128i cd_volumes = _mm_set_epi16(cd_volume_right, cd_volume_right, cd_volume_right, cd_volume_right,
                                           cd_volume_left, cd_volume_left, cd_volume_left, cd_volume_left);
  for (uint32_t j = 0; j < whole; j += 4) {
    __m128i wet_l = _mm_load_si128(reinterpret_cast<const __m128i*>(b.wet_l + j));
    __m128i wet_r = _mm_load_si128(reinterpret_cast<const __m128i*>(b.wet_r + j));
    __m128i dry_l = _mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(b.unsent_l + j)), wet_l);
    __m128i dry_r = _mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(b.unsent_r + j)), wet_r);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(mix.dry + 2 * j), frames16(dry_l, dry_r));
    const __m128i frames = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mix.cd + j));
    // Left in the low four halves, right in the high four.
    const __m128i cd = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(frames, 16), 16), _mm_srai_epi32(frames, 16));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(mix.cd_left + j), cd);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(mix.cd_right + j), _mm_srli_si128(cd, 8));
    if (cnt & kCntCd) {
      const __m128i l = products15(cd, cd_volumes, false), r = products15(cd, cd_volumes, true);
      dry_l = _mm_add_epi32(dry_l, l);
      dry_r = _mm_add_epi32(dry_r, r);
      if (cnt & kCntCdReverb) {
        wet_l = _mm_add_epi32(wet_l, l);
        wet_r = _mm_add_epi32(wet_r, r);
      }
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(b.unsent_l + j), dry_l);
    _mm_store_si128(reinterpret_cast<__m128i*>(b.unsent_r + j), dry_r);
    _mm_store_si128(reinterpret_cast<__m128i*>(b.wet_l + j), wet_l);
    _mm_store_si128(reinterpret_cast<__m128i*>(b.wet_r + j), wet_r);
  }
  // The reverb, sample by sample; its output takes the wet sums' place.
  for (uint32_t j = 0; j < c; ++j) reverb_sample(b.wet_l[j], b.wet_r[j], cnt, b.wet_l[j], b.wet_r[j]);
  // The main volumes each sample plays at: a sweep moves them after each.
  const bool sweeps = (main_left_reg | main_right_reg) & 0x8000;
  const int16_t fixed_left = int16_t(volume_value(main_left_reg, spu.main_left));
  const int16_t fixed_right = int16_t(volume_value(main_right_reg, spu.main_right));
  __m128i volumes = _mm_set_epi16(fixed_right, fixed_right, fixed_right, fixed_right, fixed_left, fixed_left,
                                  fixed_left, fixed_left);
  for (uint32_t j = 0; sweeps && j < c; ++j) {
    b.left[j] = int16_t(volume_value(main_left_reg, spu.main_left));
    b.right[j] = int16_t(volume_value(main_right_reg, spu.main_right));
    volume_sweep_if_on(main_left_reg, spu.main_left);
    volume_sweep_if_on(main_right_reg, spu.main_right);
  }
  for (uint32_t j = 0; j < whole; j += 4) {
    if (sweeps)
      volumes = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b.left + j)),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b.right + j)));
    const __m128i sum_l = _mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(b.wet_l + j)),
                                        _mm_load_si128(reinterpret_cast<const __m128i*>(b.unsent_l + j)));
    const __m128i sum_r = _mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(b.wet_r + j)),
                                        _mm_load_si128(reinterpret_cast<const __m128i*>(b.unsent_r + j)));
    const __m128i sides = _mm_packs_epi32(sum_l, sum_r);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(mix.chunk + 2 * j),
                     frames16(products15(sides, volumes, false), products15(sides, volumes, true)));
  }
}

// Every voice through the whole chunk, one voice at a time, its state held
// in registers; the sums go to by_voice. The noise generator runs its chunk
// first, since voices only read it; volume sweeps run beside the voice, since
// neither reads the other.
void mix_by_voice(uint32_t c, uint16_t cnt, uint32_t voices, uint64_t active_mask, uint64_t sweep_mask,
                  uint64_t noise_mask, uint64_t reverb_mask, const uint16_t* const* regs_of, const int32_t* vol_l,
                  const int32_t* vol_r) {
  ByVoice& b = by_voice;
  if (noise_mask & active_mask) {
    for (uint32_t j = 0; j < c; ++j) {
      b.noise[j] = int16_t(spu.noise_level);
      noise_step(cnt);
    }
  } else {
    noise_advance(c, cnt);
  }
  const uint32_t whole = (c + 7) & ~7u;
  std::memset(b.unsent_l, 0, sizeof(int32_t) * whole);
  std::memset(b.unsent_r, 0, sizeof(int32_t) * whole);
  std::memset(b.wet_l, 0, sizeof(int32_t) * whole);
  std::memset(b.wet_r, 0, sizeof(int32_t) * whole);
  std::memset(b.voice1, 0, sizeof(int16_t) * c);
  std::memset(b.voice3, 0, sizeof(int16_t) * c);
  spu_events_defer_begin();
  spu_ahead_decode(c, active_mask);
  for (uint32_t v = 0; v < voices; ++v) {
    const bool sweeps = (sweep_mask >> v) & 1;
    const bool playing = (active_mask >> v) & 1;
    if (!playing && !sweeps) continue;
    SpuVoice& voice = spu.voices[v];
    const uint16_t* regs = regs_of[v];
    const uint32_t played = playing ? spu_voice_run(v, voice, regs, (noise_mask >> v) & 1, b.noise, b.out, c) : 0;
    if (sweeps) {
      SpuVoiceVolume& volume = spu.volumes[v];
      for (uint32_t j = 0; j < c; ++j) {
        volume_sweep_if_on(regs[kVoiceVolLeft], volume.left);
        volume_sweep_if_on(regs[kVoiceVolRight], volume.right);
        b.left[j] = int16_t(volume_value(regs[kVoiceVolLeft], volume.left));
        b.right[j] = int16_t(volume_value(regs[kVoiceVolRight], volume.right));
      }
    }
    if (!played) continue;
    if (v == 1) std::memcpy(b.voice1, b.out, sizeof(int16_t) * played);
    if (v == 3) std::memcpy(b.voice3, b.out, sizeof(int16_t) * played);
    const bool send = (reverb_mask >> v) & 1;
    int32_t* sum_l = send ? b.wet_l : b.unsent_l;
    int32_t* sum_r = send ? b.wet_r : b.unsent_r;
    if (sweeps) {
      for (uint32_t j = 0; j < played; ++j) {
        sum_l[j] += b.left[j] * b.out[j] >> 15;
        sum_r[j] += b.right[j] * b.out[j] >> 15;
      }
      continue;
    }
    std::memset(b.out + played, 0, sizeof(int16_t) * (((played + 7) & ~7u) - played));
    add_scaled(sum_l, b.out, int16_t(vol_l[v]), played);
    add_scaled(sum_r, b.out, int16_t(vol_r[v]), played);
  }
  spu_ahead_clear();
  spu_events_defer_flush();
}

void mix_chunk(uint32_t c, bool queue_frames) {
  const uint16_t cnt = spu.regs[kRegControl];
  const bool enabled = cnt & kCntEnable;
  const uint32_t eon = spu.regs[kRegEonLow] | uint32_t(spu.regs[kRegEonHigh]) << 16;
  const uint32_t non = spu.regs[kRegNonLow] | uint32_t(spu.regs[kRegNonHigh]) << 16;
  const uint32_t voices = spu.all_voices ? kSpuAllVoices : kSpuVoices;
  // Bit v: noise (NON or mode bit 0) and reverb send (EON or mode bit 1).
  uint64_t noise_mask = non & 0xFFFFFF, reverb_mask = eon & 0xFFFFFF;
  for (uint32_t i = 0; i < kSpuVoices; ++i) {
    noise_mask |= uint64_t(spu.mod_mode[i] & 1) << (kSpuVoices + i);
    reverb_mask |= uint64_t((spu.mod_mode[i] >> 1) & 1) << (kSpuVoices + i);
  }
  // Registers do not change within a chunk: each voice's words and the
  // voices whose volumes sweep are looked up once.
  // A fixed volume holds for the whole chunk; a swept one is refreshed after
  // each sample's sweep.
  const uint16_t* regs_of[kSpuAllVoices];
  int32_t vol_l[kSpuAllVoices], vol_r[kSpuAllVoices];
  uint64_t sweep_mask = 0, active_mask = 0;
  for (uint32_t v = 0; v < voices; ++v) {
    const uint16_t* regs = regs_of[v] = spu_voice_regs(v);
    sweep_mask |= uint64_t(((regs[kVoiceVolLeft] | regs[kVoiceVolRight]) >> 15) & 1) << v;
    active_mask |= uint64_t(spu.voices[v].active != 0) << v;
    vol_l[v] = volume_value(regs[kVoiceVolLeft], spu.volumes[v].left);
    vol_r[v] = volume_value(regs[kVoiceVolRight], spu.volumes[v].right);
  }
  const bool any_active = enabled && active_mask;
  const bool shadow = spu_shadow_enabled();
  // Running a voice through a chunk costs a set-up that a few samples do not
  // repay: those go sample by sample.
  const bool voice_by_voice = spu_mix_by_voice && c >= kVoiceByVoiceFrames && any_active && !shadow &&
                              !(cnt & kCntIrq) && voices_read_apart(c, cnt, active_mask);
  if (voice_by_voice)
    mix_by_voice(c, cnt, voices, active_mask, sweep_mask, noise_mask, reverb_mask, regs_of, vol_l, vol_r);
  spu_shadow_frame_count = 0;
  if (shadow) std::memset(spu_shadow_frames, 0, sizeof(SpuShadowFrame) * c);
  const uint32_t cd_taken = enabled ? take_cd_input(c, cnt) : 0;
  // Decided before the samples run: a voice may stop on the way.
  const bool capture_by_chunk =
      spu_capture_by_chunk && enabled && capture_unseen(c, cnt, voice_by_voice, any_active ? active_mask : 0);

  // The stores into sound RAM would have these read again each sample.
  const uint16_t main_left_reg = spu.regs[kRegMainLeft], main_right_reg = spu.regs[kRegMainRight];
  const int32_t cd_volume_left = int16_t(spu.regs[kRegCdLeft]), cd_volume_right = int16_t(spu.regs[kRegCdRight]);

  const bool in_passes = voice_by_voice && capture_by_chunk;
  if (in_passes)
    mix_rest_in_passes(c, cnt, cd_taken, main_left_reg, main_right_reg, int16_t(cd_volume_left),
                       int16_t(cd_volume_right));
  // Sample by sample unless the passes did the samples.
  for (uint32_t j = 0, n = in_passes ? 0 : c; j < n; ++j) {
    const int32_t main_left = volume_value(main_left_reg, spu.main_left);
    const int32_t main_right = volume_value(main_right_reg, spu.main_right);
    int32_t left = 0, right = 0;
    if (enabled) {
      int32_t dry_l = 0, dry_r = 0, wet_l = 0, wet_r = 0;
      volume_sweep_if_on(main_left_reg, spu.main_left);
      volume_sweep_if_on(main_right_reg, spu.main_right);
      int32_t voice1 = 0, voice3 = 0;
      if (voice_by_voice) {
        wet_l = by_voice.wet_l[j], wet_r = by_voice.wet_r[j];
        dry_l = by_voice.unsent_l[j] + wet_l, dry_r = by_voice.unsent_r[j] + wet_r;
        // Voices 1 and 3 wait in by_voice already for a capture by chunk.
        if (!capture_by_chunk) voice1 = by_voice.voice1[j], voice3 = by_voice.voice3[j];
      } else if (any_active) {
        for (uint64_t m = sweep_mask; m; m &= m - 1) {
          const uint32_t v = uint32_t(__builtin_ctzll(m));
          volume_sweep_if_on(regs_of[v][kVoiceVolLeft], spu.volumes[v].left);
          volume_sweep_if_on(regs_of[v][kVoiceVolRight], spu.volumes[v].right);
          vol_l[v] = volume_value(regs_of[v][kVoiceVolLeft], spu.volumes[v].left);
          vol_r[v] = volume_value(regs_of[v][kVoiceVolRight], spu.volumes[v].right);
        }
        if (shadow) {
          for (uint64_t m = active_mask; m; m &= m - 1) {
            const uint32_t v = uint32_t(__builtin_ctzll(m));
            shadow_capture(spu_shadow_frames[j].voices[v], spu.voices[v]);
          }
        }
        const int16_t noise = int16_t(spu.noise_level);
        for (uint64_t m = active_mask; m; m &= m - 1) {
          const uint32_t v = uint32_t(__builtin_ctzll(m));
          SpuVoice& voice = spu.voices[v];
          const int32_t x = voice_process(v, voice, regs_of[v], (noise_mask >> v) & 1, noise);
          if (!voice.active) active_mask &= ~(uint64_t(1) << v);
          if (v == 1) voice1 = x;
          if (v == 3) voice3 = x;
          const int32_t l = vol_l[v] * x >> 15;
          const int32_t r = vol_r[v] * x >> 15;
          dry_l += l;
          dry_r += r;
          const int32_t send = -int32_t((reverb_mask >> v) & 1);
          wet_l += l & send;
          wet_r += r & send;
        }
        if (shadow) {
          for (uint32_t v = 0; v < voices; ++v) {
            spu_shadow_frames[j].voices[v].volume_left = int16_t(vol_l[v] >> 1);
            spu_shadow_frames[j].voices[v].volume_right = int16_t(vol_r[v] >> 1);
          }
        }
      }
      mix.dry[2 * j] = int16_t(clamp16(dry_l));
      mix.dry[2 * j + 1] = int16_t(clamp16(dry_r));

      const uint32_t f = j < cd_taken ? mix.cd[j] : 0;
      const int32_t cd_l = int16_t(uint16_t(f)), cd_r = int16_t(uint16_t(f >> 16));
      if (cnt & kCntCd) {
        const int32_t l = cd_l * cd_volume_left >> 15;
        const int32_t r = cd_r * cd_volume_right >> 15;
        dry_l += l;
        dry_r += r;
        if (cnt & kCntCdReverb) {
          wet_l += l;
          wet_r += r;
        }
      }

      if (capture_by_chunk) {
        mix.cd_left[j] = int16_t(cd_l);
        mix.cd_right[j] = int16_t(cd_r);
        if (!voice_by_voice) by_voice.voice1[j] = int16_t(voice1), by_voice.voice3[j] = int16_t(voice3);
      } else {
        const uint32_t p = spu.capture_position;
        ram_store16(p, cd_l);
        ram_store16(p + 0x400, cd_r);
        ram_store16(p + 0x800, voice1);
        ram_store16(p + 0xC00, voice3);
        spu.capture_position = (p + 2) & kSpuCaptureMask;
      }

      if (!voice_by_voice) noise_step(cnt);

      int32_t rev_l, rev_r;
      reverb_sample(wet_l, wet_r, cnt, rev_l, rev_r);
      left = clamp16(rev_l + dry_l) * main_left >> 15;
      right = clamp16(rev_r + dry_r) * main_right >> 15;
      if (left > 0x7FFF) left = 0x7FFF;
      if (right > 0x7FFF) right = 0x7FFF;
    }
    mix.chunk[2 * j] = int16_t(left);
    mix.chunk[2 * j + 1] = int16_t(right);
    if (shadow) {
      spu_shadow_frames[j].main_left = int16_t(main_left >> 1);
      spu_shadow_frames[j].main_right = int16_t(main_right >> 1);
      spu_shadow_frames[j].enabled = enabled;
      spu_shadow_frame_count = j + 1;
    }
  }

  if (capture_by_chunk) capture_chunk(c);
  if (enabled) {
    for (uint32_t at = 0; at < c; at += 256)
      diagnostics_hooks.diag_audio_tap_feed(3, mix.dry + 2 * at, c - at < 256 ? c - at : 256);
  }
  spu_stats.samples_mixed += c;
  // The final clamps keep each sample within 16 bits: the stored chunk
  // measures as the sums did.
  const FrameLoudness loudness = frame_loudness(mix.chunk, c);
  spu_stats.nonzero_samples += loudness.nonzero;
  spu_stats.last_peak = loudness.peak;
  if (loudness.peak > spu_stats.highest_peak) spu_stats.highest_peak = loudness.peak;
  spu_shadow(mix.chunk, int32_t(c));
  diagnostics_hooks.diag_audio_tap_feed(0, mix.chunk, c);
  if (!queue_frames) return;
  queue(mix.chunk, c);
}

}  // namespace

void spu_catch_up() {
  const uint64_t now = psx_sched_now();
  if (!spu_clock.initialised || now < spu_clock.last) {
    spu_clock.initialised = 1;
    spu_clock.last = now;
    return;
  }
  const uint64_t elapsed = now - spu_clock.last;
  if (elapsed < kCyclesPerSample || spu_clock.guard) return;
  uint64_t n = elapsed / kCyclesPerSample;
  spu_clock.guard = 1;
  spu_clock.last += n * kCyclesPerSample;
  const bool queue_frames = !mix.gate || mix.gate() == 0;
  while (n) {
    const uint32_t c = n < kSpuChunkFrames ? uint32_t(n) : kSpuChunkFrames;
    mix_chunk(c, queue_frames);
    n -= c;
  }
  spu_clock.guard = 0;
}

void spu_set_output_gate(int32_t (*predicate)()) { mix.gate = predicate; }

int32_t spu_output_available() { return int32_t(spu_output.count); }

int32_t spu_output_pop(uint32_t* buffer, int32_t n) {
  SpuOutputRing& r = spu_output;
  const uint32_t take = n <= 0 ? 0 : (uint32_t(n) < r.count ? uint32_t(n) : r.count);
  if (take) {
    const uint32_t first = before_ring_end(r.read, take);
    std::memcpy(buffer, r.frames + r.read, sizeof(uint32_t) * first);
    std::memcpy(buffer + first, r.frames, sizeof(uint32_t) * (take - first));
  }
  r.read = (r.read + take) & (kSpuOutputRingFrames - 1);
  r.count -= take;
  return int32_t(take);
}

void spu_output_drop(int32_t n) {
  SpuOutputRing& r = spu_output;
  const uint32_t take = n <= 0 ? 0 : (uint32_t(n) < r.count ? uint32_t(n) : r.count);
  r.read = (r.read + take) & (kSpuOutputRingFrames - 1);
  r.count -= take;
}

void spu_output_reset() {
  spu_output.read = 0;
  spu_output.count = 0;
}

uint64_t spu_output_overflow_count() { return spu_output.dropped; }
