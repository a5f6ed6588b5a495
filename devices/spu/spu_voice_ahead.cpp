// Blocks decoded ahead of their fetch. While a chunk runs voice by voice,
// the sound RAM its voices read cannot change, so the blocks each voice will
// fetch follow from its addresses and the blocks' flags before it runs. The
// prediction is serial within a voice but not across voices: eight voices'
// blocks are decoded side by side, one voice to each 32-bit lane of two vectors.
#include <emmintrin.h>

#include <cstring>

#include "devices/spu/spu_adpcm.h"
#include "devices/spu/spu_voice.h"

namespace {

// Enough for a whole chunk at the highest pitch.
constexpr uint32_t kAheadBlocks = (kSpuChunkFrames * 4 + kBlockSamples) / kBlockSamples + 1;

// Block r's samples start at kLead + r * kBlockSamples; the three before the
// first are the voice's last three before it, so every block has the three
// samples before it in front of it.
constexpr uint32_t kLead = 4;

struct AheadVoice {
  uint32_t count, next;
  uint32_t address[kAheadBlocks];
  const uint8_t* block[kAheadBlocks];
  int16_t samples[kLead + kAheadBlocks * kBlockSamples];
};
AheadVoice ahead[kSpuVoices];
uint32_t ahead_voices;  // bit v: voice v has blocks decoded ahead

// The blocks a voice fetches in its next `blocks` fetches, as its fetch finds them.
void walk(const SpuVoice& voice, AheadVoice& a, uint32_t blocks) {
  uint32_t current = voice.current_address, repeat = voice.repeat_address;
  uint8_t flags = voice.block_flags;
  for (uint32_t b = 0; b < blocks; ++b) {
    uint32_t address = ((flags & 0x01) ? repeat : current) & kSpuRamMask;
    if (address > 0x7FFF0) address = 0;
    const uint8_t* block = &spu_ram[address];
    flags = block[1];
    if (flags & 0x04) repeat = address;
    current = (address + 16) & kSpuRamMask;
    a.address[b] = address;
    a.block[b] = block;
  }
  a.count = blocks;
  a.next = 0;
}

// A lane's filter weights as the multiply-add pairs them with its history:
// the newest value in the low half, the one before in the high half.
int32_t filter_weights(const uint8_t* block) {
  const uint32_t filter = adpcm_filter(block[0]);
  return int32_t(uint32_t(uint16_t(kAdpcmFilter0[filter])) | uint32_t(uint16_t(kAdpcmFilter1[filter])) << 16);
}

// Where a lane without a voice puts its block.
int16_t unused_lane[kBlockSamples];

// Four voices, one to each 32-bit lane of a vector. A lane whose voice has
// all its blocks takes the next voice waiting.
struct Quad {
  const uint8_t* const* blocks[4];  // each lane's voice's blocks
  uint32_t count[4], next[4];       // each lane's block count and next block
  int16_t* out[4];                  // each lane's voice's blocks decoded, kBlockSamples apart
  __m128i newest;                   // words 0-3: each lane's newest value
  __m128i history;                  // each lane: its newest value in the low half, the one before in the high
  __m128i weights;
  __m128i in[kBlockSamples / 2];  // sample pairs, one word per lane: in[p] holds samples 2p, 2p + 1
  alignas(16) int16_t rows[32][4];  // one row per sample, one word per lane

  bool busy(uint32_t l) const { return next[l] < count[l]; }
  bool busy() const { return busy(0) || busy(1) || busy(2) || busy(3); }

  // Lane l goes on with voice v from its history (or idles when v is past the end).
  void assign(uint32_t l, const uint32_t* voices, uint32_t v, uint32_t n) {
    alignas(16) uint16_t words[8];
    alignas(16) uint32_t pairs[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(words), newest);
    _mm_store_si128(reinterpret_cast<__m128i*>(pairs), history);
    if (v < n) {
      AheadVoice& a = ahead[voices[v]];
      const SpuVoice& voice = spu.voices[voices[v]];
      blocks[l] = a.block;
      count[l] = a.count;
      out[l] = a.samples + kLead;
      words[l] = uint16_t(voice.history[0]);
      pairs[l] = uint32_t(uint16_t(voice.history[0])) | uint32_t(uint16_t(voice.history[1])) << 16;
    } else {
      blocks[l] = nullptr;
      count[l] = 0;
      out[l] = unused_lane;
    }
    next[l] = 0;
    newest = _mm_load_si128(reinterpret_cast<const __m128i*>(words));
    history = _mm_load_si128(reinterpret_cast<const __m128i*>(pairs));
  }

  // Each busy lane's next block: its scaled nibbles turned to one vector per
  // sample pair, and its weights.
  void load() {
    static const uint8_t kNoBlock[16] = {};
    __m128i scaled[4][4];
    alignas(16) int32_t lane_weights[4];
    for (uint32_t l = 0; l < 4; ++l) {
      const uint8_t* block = busy(l) ? blocks[l][next[l]] : kNoBlock;
      adpcm_scaled_nibbles(block, scaled[l]);
      lane_weights[l] = filter_weights(block);
    }
    weights = _mm_load_si128(reinterpret_cast<const __m128i*>(lane_weights));
    for (uint32_t g = 0; g < 4; ++g) {
      const __m128i t0 = _mm_unpacklo_epi16(scaled[0][g], scaled[1][g]);
      const __m128i t1 = _mm_unpacklo_epi16(scaled[2][g], scaled[3][g]);
      const __m128i t2 = _mm_unpackhi_epi16(scaled[0][g], scaled[1][g]);
      const __m128i t3 = _mm_unpackhi_epi16(scaled[2][g], scaled[3][g]);
      if (4 * g < kBlockSamples / 2) in[4 * g] = _mm_unpacklo_epi32(t0, t1);
      if (4 * g + 1 < kBlockSamples / 2) in[4 * g + 1] = _mm_unpackhi_epi32(t0, t1);
      if (4 * g + 2 < kBlockSamples / 2) in[4 * g + 2] = _mm_unpacklo_epi32(t2, t3);
      if (4 * g + 3 < kBlockSamples / 2) in[4 * g + 3] = _mm_unpackhi_epi32(t2, t3);
    }
  }

  // One sample: 64 times the scaled value plus the rounding, the prediction
  // added, shifted down and clamped by a saturating pack. The lanes' state is
  // in locals, so the serial chain stays in registers.
  struct Chain {
    __m128i newest, history, weights;
  };
  Chain chain() const { return {newest, history, weights}; }
  void keep(const Chain& c) {
    newest = c.newest;
    history = c.history;
  }
  [[gnu::always_inline]] static void step(Chain& c, __m128i top, int16_t* row) {
    const __m128i input = _mm_add_epi32(_mm_srai_epi32(top, 10), _mm_set1_epi32(32));
    const __m128i value = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(c.history, c.weights), input), 6);
    const __m128i packed = _mm_packs_epi32(value, value);
    c.history = _mm_unpacklo_epi16(packed, c.newest);
    c.newest = packed;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row), packed);
  }
  [[gnu::always_inline]] void step_pair(Chain& c, uint32_t p) {
    step(c, _mm_unpacklo_epi16(_mm_setzero_si128(), in[p]), rows[2 * p]);
    step(c, _mm_unpackhi_epi16(_mm_setzero_si128(), in[p]), rows[2 * p + 1]);
  }

  // The rows back into one block per lane, eight samples at a time; each busy
  // lane moves on to its next block.
  void store() {
    int16_t* to[4];
    for (uint32_t l = 0; l < 4; ++l) to[l] = busy(l) ? out[l] + next[l]++ * kBlockSamples : unused_lane;
#pragma GCC unroll 4
    for (uint32_t g = 0; g < 4; ++g) {
      const auto pair = [&](uint32_t row) { return _mm_load_si128(reinterpret_cast<const __m128i*>(rows[row])); };
      const __m128i x0 = _mm_unpacklo_epi16(pair(8 * g), pair(8 * g + 2));
      const __m128i x1 = _mm_unpackhi_epi16(pair(8 * g), pair(8 * g + 2));
      const __m128i x2 = _mm_unpacklo_epi16(pair(8 * g + 4), pair(8 * g + 6));
      const __m128i x3 = _mm_unpackhi_epi16(pair(8 * g + 4), pair(8 * g + 6));
      const __m128i y0 = _mm_unpacklo_epi16(x0, x1), y1 = _mm_unpackhi_epi16(x0, x1);
      const __m128i z0 = _mm_unpacklo_epi16(x2, x3), z1 = _mm_unpackhi_epi16(x2, x3);
      const __m128i lane_out[4] = {_mm_unpacklo_epi64(y0, z0), _mm_unpackhi_epi64(y0, z0), _mm_unpacklo_epi64(y1, z1),
                                   _mm_unpackhi_epi64(y1, z1)};
#pragma GCC unroll 4
      for (uint32_t l = 0; l < 4; ++l) {
        __m128i* at = reinterpret_cast<__m128i*>(to[l] + 8 * g);
        if (g < 3)
          _mm_storeu_si128(at, lane_out[l]);
        else
          _mm_storel_epi64(at, lane_out[l]);
      }
    }
  }
};

// The voices' blocks, eight lanes at a time as two sets of four whose serial
// steps interleave; a lane that is done takes the next voice in line.
void decode_lanes(const uint32_t* voices, uint32_t n) {
  Quad quads[2] = {};
  uint32_t taken = 0;
  for (Quad& quad : quads)
    for (uint32_t l = 0; l < 4; ++l) quad.assign(l, voices, taken++, n);
  while (quads[0].busy() || quads[1].busy()) {
    quads[0].load();
    quads[1].load();
    Quad::Chain first = quads[0].chain(), second = quads[1].chain();
    for (uint32_t p = 0; p < kBlockSamples / 2; ++p) {
      quads[0].step_pair(first, p);
      quads[1].step_pair(second, p);
    }
    quads[0].keep(first);
    quads[1].keep(second);
    for (Quad& quad : quads) {
      quad.store();
      for (uint32_t l = 0; l < 4; ++l)
        if (!quad.busy(l) && taken < n) quad.assign(l, voices, taken++, n);
    }
  }
}

}  // namespace

void spu_ahead_decode(uint32_t c, uint64_t voice_mask) {
  // How many blocks each voice fetches in the chunk: one each time its
  // position (the sample index, plus the whole samples its pitch counter
  // carries) has passed another block by the start of a sample.
  uint32_t blocks[kSpuVoices];
  uint32_t total = 0, longest = 0;
  uint64_t wanted = 0;
  for (uint64_t m = voice_mask & ((uint64_t(1) << kSpuVoices) - 1); m; m &= m - 1) {
    const uint32_t v = uint32_t(__builtin_ctzll(m));
    const SpuVoice& voice = spu.voices[v];
    if (voice.active_bank != 0) continue;
    const uint32_t pitch = spu.regs[v * 8 + kVoicePitch] & 0x3FFF;
    const uint64_t last = uint64_t(voice.sample_index) +
                          ((uint64_t(voice.pitch_counter) + uint64_t(c - 1) * pitch) >> 12);
    const uint64_t count = last / kBlockSamples;
    if (count == 0) continue;
    blocks[v] = count < kAheadBlocks ? uint32_t(count) : kAheadBlocks;
    total += blocks[v];
    if (blocks[v] > longest) longest = blocks[v];
    wanted |= uint64_t(1) << v;
  }
  // Eight lanes pay off only when most of them are busy most of the time:
  // short chunks and lone long voices decode at the fetch.
  const uint32_t rounds = longest > (total + 7) / 8 ? longest : (total + 7) / 8;
  if (3 * total < 8 * rounds) return;
  // Voices with more blocks first, so that the last ones to finish are short.
  uint32_t order[kSpuVoices];
  uint32_t n = 0;
  for (uint64_t m = wanted; m; m &= m - 1) {
    const uint32_t v = uint32_t(__builtin_ctzll(m));
    const SpuVoice& voice = spu.voices[v];
    walk(voice, ahead[v], blocks[v]);
    std::memcpy(ahead[v].samples + kLead - 3, voice.samples + kBlockSamples - 3, 3 * sizeof(int16_t));
    ahead_voices |= 1u << v;
    uint32_t at = n++;
    for (; at > 0 && ahead[order[at - 1]].count < ahead[v].count; --at) order[at] = order[at - 1];
    order[at] = v;
  }
  decode_lanes(order, n);
}

void spu_ahead_clear() {
  for (uint32_t m = ahead_voices; m; m &= m - 1) ahead[__builtin_ctz(m)].count = 0;
  ahead_voices = 0;
}

const int16_t* spu_ahead_take(uint32_t index, uint32_t address) {
  if (index >= kSpuVoices) return nullptr;
  AheadVoice& a = ahead[index];
  if (a.next < a.count && a.address[a.next] == address) return a.samples + kLead + a.next++ * kBlockSamples;
  // Off the walked path: the rest no longer follows from this block.
  a.count = 0;
  return nullptr;
}
