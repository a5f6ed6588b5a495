// XA-ADPCM sound groups to 16-bit frames, linear resampling to 44100 Hz and
// the CD audio volume matrix: plain functions over caller buffers.
#pragma once

#include <cstdint>

constexpr uint32_t kXaMaxDecodedFrames = 4032;  // a mono sector
constexpr uint32_t kXaMaxOutputFrames = 9408;   // a mono sector at 18900 Hz
constexpr uint32_t kCdOutputRate = 44100;

// Decodes the 18 sound groups from raw byte 24 of a 4-bit sector into
// interleaved stereo frames (mono repeats each sample on both channels).
// history holds left s1, left s2, right s1, right s2 and carries over.
uint32_t xa_decode_groups(const uint8_t* raw, bool stereo, int32_t history[4], int16_t* frames);

// Linear interpolation from rate (37800 or 18900) to 44100 Hz.
uint32_t xa_resample(const int16_t* in, uint32_t n, uint32_t rate, int16_t* out);

// volume: left-to-left, left-to-right, right-to-left, right-to-right, 0x80 unity.
void cd_apply_volume(int16_t* frames, uint32_t n, const uint8_t volume[4]);
