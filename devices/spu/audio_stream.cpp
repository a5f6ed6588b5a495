// The one SDL audio stream on the default playback device.
#include <SDL3/SDL.h>

#include <cstring>

#include "devices/spu/audio_output.h"

namespace {

// Plays sound through a single SDL stream bound to the default playback device. With a pull
// callback, SDL asks for data and stream_callback fetches it; without one, the caller queues bytes
// through audio_stream_put. All state sits in st, where a null stream means closed: opening again
// fails until audio_stream_close. SDL opens the device paused, so nothing is heard before
// audio_stream_resume.
struct Stream {
  SDL_AudioStream* stream;
  void (*pull)(void*, uint8_t*, int32_t);
  void* user;
  uint8_t buffer[0x4000];
};
Stream st;

// SDL's stream callback: fills what the device wants from the pull callback.
void SDLCALL stream_callback(void*, SDL_AudioStream* stream, int additional, int) {
  while (additional > 0 && st.pull) {
    // A large request goes through the buffer in pieces: 40000 bytes become 16384, 16384 and 7232.
    const int n = additional < int(sizeof st.buffer) ? additional : int(sizeof st.buffer);
    st.pull(st.user, st.buffer, n);
    if (!SDL_PutAudioStreamData(stream, st.buffer, n)) break;
    additional -= n;
  }
}

}  // namespace

uint32_t audio_stream_open(const AudioStreamSpec* spec, AudioStreamSpec* obtained) {
  if (!spec || st.stream) return 0;
  // Set before the stream exists, since the callback reads both from st; a failed open takes them
  // back.
  st.pull = spec->pull;
  st.user = spec->user;
  const SDL_AudioSpec want{SDL_AudioFormat(spec->format), spec->channels, spec->rate};
  st.stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &want,
                                        spec->pull ? stream_callback : nullptr, nullptr);
  if (!st.stream) {
    st.pull = nullptr;
    st.user = nullptr;
    return 0;
  }
  if (obtained) *obtained = AudioStreamSpec{spec->rate, spec->format, spec->channels, spec->buffer_frames, nullptr,
                                            nullptr};
  return SDL_GetAudioStreamDevice(st.stream);
}

uint32_t audio_stream_device() { return st.stream ? SDL_GetAudioStreamDevice(st.stream) : 0; }

int32_t audio_stream_resume(uint32_t) {
  return st.stream && SDL_ResumeAudioStreamDevice(st.stream) ? 0 : -1;
}

void audio_stream_close() {
  // Destroying the stream also closes its device and ends the callbacks, so pull and user are
  // cleared only afterwards.
  if (st.stream) SDL_DestroyAudioStream(st.stream);
  st.stream = nullptr;
  st.pull = nullptr;
  st.user = nullptr;
}

void audio_stream_clear() {
  if (st.stream) SDL_ClearAudioStream(st.stream);
}

int32_t audio_stream_queued_bytes() {
  if (!st.stream) return 0;
  const int queued = SDL_GetAudioStreamQueued(st.stream);
  // SDL reports failure as -1, which callers see as an empty queue.
  return queued < 0 ? 0 : queued;
}

int32_t audio_stream_put(uint32_t, const void* data, int32_t bytes) {
  return st.stream && SDL_PutAudioStreamData(st.stream, data, bytes) ? 0 : -1;
}

void audio_stream_lock(uint32_t) {
  if (st.stream) SDL_LockAudioStream(st.stream);
}

void audio_stream_unlock(uint32_t) {
  if (st.stream) SDL_UnlockAudioStream(st.stream);
}
