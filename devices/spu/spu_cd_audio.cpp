// The CD audio ring between the CD-ROM controller and the mixer, and its
// save section.
#include <cstring>

#include "core/hooks/diagnostics.h"
#include "core/state/state_record.h"
#include "core/timing/timing.h"
#include "devices/spu/spu_state.h"

CdAudioRing spu_cd_ring;

void spu_cd_audio_push(const int16_t* frames, int32_t n) {
  spu_catch_up();
  if (n <= 0 || !frames) return;
  CdAudioRing& r = spu_cd_ring;
  uint32_t count = uint32_t(n);
  if (count > kCdAudioRingFrames) {
    frames += 2 * size_t(count - kCdAudioRingFrames);
    r.dropped += count - kCdAudioRingFrames;
    count = kCdAudioRingFrames;
  }
  if (uint32_t(r.count) + count > kCdAudioRingFrames) {
    const uint32_t over = uint32_t(r.count) + count - kCdAudioRingFrames;
    r.read = (r.read + over) % kCdAudioRingFrames;
    r.dropped += over;
    r.count -= int32_t(over);
  }
  for (uint32_t i = 0; i < count; ++i) {
    r.frames[r.write] = uint16_t(frames[2 * i]) | uint32_t(uint16_t(frames[2 * i + 1])) << 16;
    r.write = r.write + 1 == kCdAudioRingFrames ? 0 : r.write + 1;
  }
  r.count += int32_t(count);
  r.received += count;
  diagnostics_hooks.diag_audio_tap_feed(1, frames, count);
  diagnostics_hooks.diag_audio_event(kAudioEventCdPush, int64_t(psx_sched_now()), r.count);
}

// Frames past the count are never read, so the 1.4 MB of them stay as they
// are: only the indices and counts start again.
void spu_cd_audio_reset() {
  CdAudioRing& r = spu_cd_ring;
  r.read = 0;
  r.write = 0;
  r.count = 0;
  r.received = 0;
  r.dropped = 0;
  r.underruns = 0;
}

uint32_t spu_cd_audio_state_size() { return 4 + 4 * uint32_t(spu_cd_ring.count); }

// The count, then the queued frames oldest first: the ring's two runs.
void spu_cd_audio_save(uint8_t* destination) {
  if (!destination) return;
  const CdAudioRing& r = spu_cd_ring;
  const uint32_t count = uint32_t(r.count);
  const uint32_t first = count < kCdAudioRingFrames - r.read ? count : kCdAudioRingFrames - r.read;
  state_record::Writer out(destination, spu_cd_audio_state_size());
  out(count) && out.block(reinterpret_cast<const uint8_t*>(r.frames + r.read), 4 * size_t(first)) &&
      out.block(reinterpret_cast<const uint8_t*>(r.frames), 4 * size_t(count - first));
}

bool spu_cd_audio_load(const uint8_t* source, uint32_t size) {
  if (!source) return false;
  state_record::Reader in(source, size);
  uint32_t count = 0;
  const uint8_t* frames = nullptr;
  if (!in(count) || count > kCdAudioRingFrames || !in.block(frames, 4 * size_t(count)) || !in.at_end()) return false;
  CdAudioRing& r = spu_cd_ring;
  std::memcpy(r.frames, frames, 4 * size_t(count));
  r.read = 0;
  r.write = count == kCdAudioRingFrames ? 0 : count;
  r.count = int32_t(count);
  return true;
}
