// What translation knows of the load-delay scoreboard on the fast path of a
// block. The block's guard proves a starting state (nothing pending, the
// window under the cursor closed, window 0 closed when the block loads) and
// makes the first commit's store (the sink taking the starting latency);
// from there every step is worked out at translation time. Known values stay
// in the translator until a call, a deoptimising exit or the block end needs
// them in the context; the cycles the steps charge come back as constants.
#pragma once

#include <cstdint>
#include <string>

namespace VarnlodeV4 {

class KnownScoreboard {
 public:
  // `helpers` prefixes the names of the helpers the stores call (the
  // generated unit's own: rec_unit_board, rec_unit_owe, ...).
  explicit KnownScoreboard(bool window0_closed, std::string helpers = "rec_unit");

  // False once a step met a window whose value translation cannot know.
  bool known() const { return known_; }
  // Issue, the windows of `mask` closed, commit: the cycles charged.
  std::uint32_t step(std::uint32_t mask);
  // A RAM load's step into `target` (its base in `mask`): the cycles charged.
  std::uint32_t ram_load(std::uint32_t target, std::uint32_t mask);
  // The step of a load made by the general code's timed load, which leaves
  // `latency` (its port's) and stores the scoreboard itself: what it leaves
  // is known and in the context.
  void io_load(std::uint32_t target, std::uint32_t mask, std::uint32_t latency);
  // Whether what is known meets a block guard: nothing pending, the window
  // under the cursor closed and, for a block with loads, window 0 closed.
  bool meets_guard(bool loads) const;
  // Stores that bring the context up to what is known, and `owed` cycles
  // added to the batch; the knowledge stays.
  std::string stores(std::uint32_t owed = 0) const;
  // The context holds everything known.
  void mark_stored();
  // Whether, once `stores` are made, the sink window holds the latency: a
  // fast path entered past its guard then needs no first commit store.
  bool sink_holds_latency() const { return latency_ != kUnknown && window_[kSink] == latency_; }

 private:
  static constexpr int kUnknown = -1;
  static constexpr int kSink = 32;
  std::uint32_t issue();
  // A load's step leaving `latency`: the cycles of the issue and of no load pending.
  std::uint32_t load_step(std::uint32_t target, std::uint32_t mask, int latency);
  void close(std::uint32_t mask);
  void retire_into(int p);
  void set_window(int r, int value);

  std::string helpers_;
  bool known_ = true;
  int window_[33];
  std::uint64_t dirty_windows_ = 0;
  int cursor_ = kUnknown;  // unknown only before the block's first load, and then its window is closed
  int pending_ = kSink;
  int last_ = kUnknown;
  int latency_ = kUnknown;
  bool dirty_cursor_ = false, dirty_pending_ = false, dirty_last_ = false, dirty_latency_ = false;
};

}  // namespace VarnlodeV4
