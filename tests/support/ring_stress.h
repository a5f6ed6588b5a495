// Pushes records of random sizes up to 4 KiB through the command ring, with
// frame ends and barriers between them, while the executor replays the same
// plan and checks every record's order, sequence number and payload.
#pragma once

#include <cstdint>
#include <cstring>

#include "render_gl/render_ring.h"

namespace VarnlodeV4 {

struct RingStressResult {
  uint64_t records_checked = 0;
  uint64_t order_errors = 0;    // wrong op, size or sequence number
  uint64_t payload_errors = 0;  // payload checksum differs
  uint64_t frames = 0;
  uint64_t barriers = 0;
};

// One step of the plan; producer and executor draw the same sequence.
struct RingStressStep {
  uint16_t op;
  uint32_t payload_size;
  bool frame_after;
  bool barrier_after;  // acquire, end the frame while held, release
};

class RingStressPlan {
 public:
  explicit RingStressPlan(uint64_t seed) : state_(seed) {}
  RingStressStep next() {
    const uint64_t r = draw();
    const uint64_t b = draw();
    return RingStressStep{static_cast<uint16_t>(1 + r % 41), static_cast<uint32_t>((r >> 8) % 4097),
                          (b & 63) == 0, (b >> 8) % 4096 == 0};
  }

 private:
  uint64_t draw() {  // splitmix64
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t state_;
};

// Word k of the payload of the record with sequence number s; a payload
// ends with the low bytes of its last word.
inline uint64_t ring_stress_word(uint32_t sequence, uint64_t k) {
  return (uint64_t{sequence} * 0x9E3779B97F4A7C15ull) ^ ((k + 1) * 0xD6E8FEB86659FD93ull);
}

inline void ring_stress_fill(uint8_t* payload, uint32_t sequence, uint32_t size) {
  uint32_t k = 0;
  for (; 8 * (k + 1) <= size; ++k) {
    const uint64_t word = ring_stress_word(sequence, k);
    std::memcpy(payload + 8 * k, &word, 8);
  }
  const uint64_t last = ring_stress_word(sequence, k);
  std::memcpy(payload + 8 * k, &last, size - 8 * k);
}

// Each word weighted by its place, so swapped or shifted words show.
inline uint64_t ring_stress_checksum(const uint8_t* payload, uint32_t size) {
  uint64_t sum = size;
  uint32_t k = 0;
  for (; 8 * (k + 1) <= size; ++k) {
    uint64_t word;
    std::memcpy(&word, payload + 8 * k, 8);
    sum += word * (2 * k + 1);
  }
  uint64_t last = 0;
  std::memcpy(&last, payload + 8 * k, size - 8 * k);
  return sum + last * (2 * k + 1);
}

inline uint64_t ring_stress_expected_checksum(uint32_t sequence, uint32_t size) {
  uint64_t sum = size;
  uint32_t k = 0;
  for (; 8 * (k + 1) <= size; ++k) sum += ring_stress_word(sequence, k) * (2 * k + 1);
  const uint32_t tail = size - 8 * k;
  const uint64_t last = tail == 0 ? 0 : ring_stress_word(sequence, k) & (~0ull >> (64 - 8 * tail));
  return sum + last * (2 * k + 1);
}

class RingStressRun {
 public:
  RingStressRun(uint64_t records, uint64_t seed) : records_(records), seed_(seed), executor_plan_(seed) {}

  // Runs the whole plan on a ring of the given size; false when it did not start.
  bool run(uint64_t ring_size, int32_t max_frames) {
    RenderRingConfig config;
    config.size = ring_size;
    config.max_frames = max_frames;
    config.execute = &RingStressRun::execute;
    config.bind_context = [](void*, int) {};
    config.user = this;
    if (!gl_ring_start(&config)) return false;
    RingStressPlan plan(seed_);
    uint32_t sequence = 0;
    for (uint64_t n = 0; n < records_; ++n) {
      const RingStressStep step = plan.next();
      auto* payload = static_cast<uint8_t*>(gl_ring_reserve(step.op, 0, step.payload_size));
      if (payload == nullptr) {
        result_.order_errors += 1;
        break;
      }
      ring_stress_fill(payload, sequence, step.payload_size);
      gl_ring_commit();
      sequence += 1;
      if (step.barrier_after) {
        gl_rt_acquire("stress");
        gl_ring_end_frame();
        gl_rt_release();
        result_.barriers += 1;
        result_.frames += 1;
      } else if (step.frame_after) {
        gl_ring_end_frame();
        sequence += 1;
        result_.frames += 1;
      }
    }
    gl_ring_stop();
    return true;
  }

  const RingStressResult& result() const { return result_; }

 private:
  static void execute(void* user, const RenderCommandHeader* header, const void* payload) {
    auto& self = *static_cast<RingStressRun*>(user);
    const RingStressStep step = self.executor_plan_.next();
    if (header->op != static_cast<int16_t>(step.op) || header->payload_size != step.payload_size ||
        header->sequence != self.executor_sequence_) {
      self.result_.order_errors += 1;
    }
    if (ring_stress_checksum(static_cast<const uint8_t*>(payload), header->payload_size) !=
        ring_stress_expected_checksum(header->sequence, header->payload_size)) {
      self.result_.payload_errors += 1;
    }
    self.result_.records_checked += 1;
    self.executor_sequence_ += 1 + ((step.frame_after && !step.barrier_after) ? 1 : 0);
  }

  uint64_t records_;
  uint64_t seed_;
  RingStressPlan executor_plan_;
  uint32_t executor_sequence_ = 0;
  RingStressResult result_;
};

}  // namespace VarnlodeV4
