// A GTE register file for the tests, with the transfers and commands applied
// to it, and the GPU answers the GTE asks for.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/gte/gte.h"
#include "core/gte/gte_internal.h"
#include "core/run/guest_context.h"

namespace VarnlodeV4 {

// What the fake GPU answers and counts.
struct FakeGpu {
  int frame_is_2d = 0;
  int frame_2d_queries = 0;
  int nclip_widening = 0;
};
extern FakeGpu fake_gpu;
// Puts the fake GPU's answers into the GTE's table of widescreen queries.
void install_fake_gpu();

// The two register arrays, reached through a guest context as guest code
// reaches them.
struct GteRegs {
  uint32_t data[32] = {};
  uint32_t ctrl[32] = {};
  uint32_t ra = 0;  // guest return address at the command

  uint32_t read_data(uint32_t reg) const { return gte_read_data(load(), reg); }
  uint32_t read_control(uint32_t reg) const { return gte_read_control(load(), reg); }
  void write_data(uint32_t reg, uint32_t value) {
    gte_write_data(load(), reg, value);
    store_back();
  }
  void write_control(uint32_t reg, uint32_t value) {
    gte_write_control(load(), reg, value);
    store_back();
  }
  // Runs a command without its timing; returns FLAG.
  uint32_t run(uint32_t command) {
    gte_command_untimed(load(), command);
    store_back();
    return ctrl[kGteCtrlFlag];
  }

  static inline GuestContext context;
  GuestContext* load() const {
    std::memset(&context, 0, sizeof context);
    std::memcpy(context.gte_data, data, sizeof data);
    std::memcpy(context.gte_ctrl, ctrl, sizeof ctrl);
    context.gpr[31] = ra;
    return &context;
  }
  void store_back() {
    std::memcpy(data, context.gte_data, sizeof data);
    std::memcpy(ctrl, context.gte_ctrl, sizeof ctrl);
  }
};

// Command field selectors.
constexpr uint32_t kSf = 1u << 19;
constexpr uint32_t kLm = 1u << 10;
constexpr uint32_t mvmva(uint32_t mx, uint32_t sv, uint32_t cv) { return kGteMvmva | mx << 17 | sv << 15 | cv << 13; }

constexpr uint32_t pair16(int32_t lo, int32_t hi) {
  return (static_cast<uint32_t>(lo) & 0xFFFF) | static_cast<uint32_t>(hi) << 16;
}

// Puts the projection settings back to the identity.
inline void reset_projection_scaling() {
  gte_set_fov_scale(1, 1);
  gte_set_display_aspect(0, 0);
  gte_ws_set_dome(0, 0, 0);
  gte_ws_set_dome_call_sites(nullptr, 0);
  gte_ws_set_dome_probe(0, 0);
  gte_ws_set_far_mode(0);
  gte_ws_set_far_threshold(900);
  const GteViewOverride none{};
  gte_view_override_set(&none);
  fake_gpu = {};
}

}  // namespace VarnlodeV4
