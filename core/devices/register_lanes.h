// The lane rules device registers share, as handler makers for a device's
// DeviceRegisters: a narrow access to a word register reaches the word at
// address & WordMask, in the lanes the address selects.
#pragma once

#include <cstdint>

constexpr uint32_t lane_shift16(uint32_t address) { return (address & 2) * 8; }
constexpr uint32_t lane_shift8(uint32_t address) { return (address & 3) * 8; }
constexpr uint32_t lane_merge(uint32_t old, uint32_t value, uint32_t mask) { return (old & ~mask) | (value & mask); }

// The word's lanes of the access, shifted down.
template <uint32_t (*Read)(uint32_t), uint32_t WordMask>
uint32_t word_lanes_read16(uint32_t address) {
  return (Read(address & WordMask) >> lane_shift16(address)) & 0xFFFF;
}
template <uint32_t (*Read)(uint32_t), uint32_t WordMask>
uint32_t word_lanes_read8(uint32_t address) {
  return (Read(address & WordMask) >> lane_shift8(address)) & 0xFF;
}

// The value shifted into its lanes, with the lanes' mask: the register
// merges them itself.
template <void (*Write)(uint32_t, uint32_t, uint32_t), uint32_t WordMask>
void word_lanes_write16(uint32_t address, uint32_t value) {
  const uint32_t s = lane_shift16(address);
  Write(address & WordMask, value << s, 0xFFFFu << s);
}
template <void (*Write)(uint32_t, uint32_t, uint32_t), uint32_t WordMask>
void word_lanes_write8(uint32_t address, uint32_t value) {
  const uint32_t s = lane_shift8(address);
  Write(address & WordMask, value << s, 0xFFu << s);
}

// The value merged into the word as it reads now, and the whole word
// written.
template <uint32_t (*Read)(uint32_t), void (*Write)(uint32_t, uint32_t), uint32_t WordMask>
void word_merge_write16(uint32_t address, uint32_t value) {
  const uint32_t s = lane_shift16(address), word = address & WordMask;
  Write(word, lane_merge(Read(word), value << s, 0xFFFFu << s));
}
template <uint32_t (*Read)(uint32_t), void (*Write)(uint32_t, uint32_t), uint32_t WordMask>
void word_merge_write8(uint32_t address, uint32_t value) {
  const uint32_t s = lane_shift8(address), word = address & WordMask;
  Write(word, lane_merge(Read(word), value << s, 0xFFu << s));
}
