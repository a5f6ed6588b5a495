// The scoreboard step and the RAM load step, worked out at translation time.
#include "tools/recompiler/known_scoreboard.h"

#include <fmt/format.h>

#include <bit>
#include <utility>

namespace VarnlodeV4 {

KnownScoreboard::KnownScoreboard(bool window0_closed, std::string helpers) : helpers_(std::move(helpers)) {
  for (int& w : window_) w = kUnknown;
  if (window0_closed) window_[0] = 0;
}

void KnownScoreboard::set_window(int r, int value) {
  if (window_[r] == value) return;
  window_[r] = value;
  dirty_windows_ |= std::uint64_t(1) << r;
}

std::uint32_t KnownScoreboard::issue() {
  const int w = cursor_ == kUnknown ? 0 : window_[cursor_];  // the guard closed an unknown cursor's window
  if (w == kUnknown) {
    known_ = false;
    return 0;
  }
  if (w == 0) return 1;
  set_window(cursor_, w - 1);
  return 0;
}

void KnownScoreboard::close(std::uint32_t mask) {
  for (int r = 1; r < 32; ++r) {
    if (mask & (1u << r)) set_window(r, 0);
  }
}

// Window p takes the latency and p becomes the last target. While the
// latency is the block's starting one, only the sink can take it, and the
// guard stored it there already.
void KnownScoreboard::retire_into(int p) {
  if (latency_ != kUnknown) {
    set_window(p, latency_);
  } else if (p != kSink) {
    known_ = false;
  }
  if (last_ != p) last_ = p, dirty_last_ = true;
}

std::uint32_t KnownScoreboard::step(std::uint32_t mask) {
  const std::uint32_t cycles = issue();
  close(mask);
  const int p = pending_;
  retire_into(p);
  if (p != kSink) {
    cursor_ |= p & 31;
    dirty_cursor_ = true;
    pending_ = kSink;
    dirty_pending_ = true;
  }
  return cycles;
}

std::uint32_t KnownScoreboard::load_step(std::uint32_t target, std::uint32_t mask, int latency) {
  std::uint32_t cycles = issue();
  close(mask);
  const int p = pending_ == int(target) ? 0 : pending_;
  retire_into(p);
  // The window under the cursor closes; with the cursor unknown that window
  // is closed already.
  if (cursor_ != kUnknown) set_window((p & 31) | cursor_, 0);
  if (cursor_ != 0) cursor_ = 0, dirty_cursor_ = true;
  if (latency_ != latency) latency_ = latency, dirty_latency_ = true;
  pending_ = int(target);
  dirty_pending_ = true;
  return cycles + (p == kSink ? 2 : 0);
}

std::uint32_t KnownScoreboard::ram_load(std::uint32_t target, std::uint32_t mask) {
  return load_step(target, mask, 5) + 5;
}

void KnownScoreboard::io_load(std::uint32_t target, std::uint32_t mask, std::uint32_t latency) {
  load_step(target, mask, int(latency));
  mark_stored();
}

bool KnownScoreboard::meets_guard(bool loads) const {
  // An unknown cursor's window is the one the guard closed, and nothing has opened it.
  const bool cursor_closed = cursor_ == kUnknown || window_[cursor_] == 0;
  return known_ && pending_ == kSink && cursor_closed && (!loads || window_[0] == 0);
}

std::string KnownScoreboard::stores(std::uint32_t owed) const {
  std::string text;
  std::uint64_t zero = 0;
  for (int r = 0; r <= kSink; ++r) {
    if (!(dirty_windows_ & (std::uint64_t(1) << r))) continue;
    if (window_[r] == 0) {
      zero |= std::uint64_t(1) << r;
    } else {
      text += fmt::format("ctx->load_delay[{}] = {}; ", r, window_[r]);
    }
  }
  const std::string owe = owed ? fmt::format("{}_owe({}); ", helpers_, owed) : std::string();
  // The same in one call where that is shorter.
  std::string call = text;
  call += fmt::format("{}_board(ctx, {:#x}, {}, {}, {}, {}); ", helpers_, zero, dirty_last_ ? last_ : kUnknown,
                      dirty_cursor_ ? cursor_ : kUnknown, dirty_pending_ ? pending_ : kUnknown,
                      dirty_latency_ ? latency_ : kUnknown);
  call += owe;
  // Closed windows in one store loop, with the last target at the sink and
  // the owed cycles when that is all there is to store.
  bool last_stored = !dirty_last_;
  bool owed_stored = owed == 0;
  if (zero && dirty_last_ && last_ == kSink) {
    text += owed ? fmt::format("{}_settle(ctx, {:#x}, {}); ", helpers_, zero, owed)
                 : fmt::format("{}_settle(ctx, {:#x}); ", helpers_, zero);
    last_stored = owed_stored = true;
  } else if (std::popcount(zero) > 1) {
    text += fmt::format("{}_close_windows(ctx, {:#x}); ", helpers_, zero);
  } else if (zero) {
    text += fmt::format("ctx->load_delay[{}] = 0; ", std::countr_zero(zero));
  }
  if (dirty_cursor_) text += fmt::format("ctx->load_delay_cursor = {}; ", cursor_);
  if (!last_stored) text += fmt::format("ctx->load_last_target = {}; ", last_);
  if (dirty_pending_) text += fmt::format("ctx->load_pending_target = {}; ", pending_);
  if (dirty_latency_) text += fmt::format("ctx->load_latency = {}; ", latency_);
  if (!owed_stored) text += owe;
  return call.size() < text.size() ? call : text;
}

void KnownScoreboard::mark_stored() {
  dirty_windows_ = 0;
  dirty_cursor_ = dirty_pending_ = dirty_last_ = dirty_latency_ = false;
}

}  // namespace VarnlodeV4
