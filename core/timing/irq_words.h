// What the interrupt service point shares with its inline refusal and with
// translated code: the SR bits, the service words, the service calls and the
// RFE notes.
#pragma once

#include <cstdint>

struct GuestContext;

constexpr uint32_t kSrIec = 1u << 0;
constexpr uint32_t kSrIm2 = 1u << 10;
constexpr uint32_t kSrBev = 1u << 22;
constexpr uint32_t kCauseIp2 = 1u << 10;

// The service point's words that its common refusal (nothing pending, no
// handler, no deferred switch) reads and counts, public for the inline
// refusal of irq_service.h.
// The inline refusal counts on `quiet_left` alone while it is above 0: each
// one taken from it adds one to the three counts, folded into them by the
// service point (quiet_granted - quiet_left are not in them yet). It is 0
// while the next refusal runs the polls, a line is pending, a handler runs,
// a switch is deferred or a watch or budget mode is on: the code that sets
// those words rearms it, and every change of the interrupt lines or mask
// goes through psx_irq_update_cause, which takes it back once a line is
// pending. Two other kinds of check are granted the word too (`quiet_kind`):
// after a masked refusal (a line pending while SR keeps lines off, no
// handler, no switch deferred) more of them, counted as SR refusals instead
// of refusals with nothing pending, which psx_irq_update_cause takes back at
// any change of the lines; and while a handler runs with IEc clear the
// checks that only count the service call, whatever the lines. For both the
// inline refusal also sees SR let them through.
constexpr uint64_t kQuietThroughNever = 1ull << 32;
struct IrqServiceWords {
  uint64_t service_calls;
  uint64_t none_refusals;
  uint32_t refusals;  // polls run on every kIrqPollEvery-th
  uint8_t switch_pending;
  uint8_t in_exception;  // sampled by the watchdog; set by psx_irq_set_in_exception only
  uint8_t quiet_kind;  // IrqQuietKind
  int32_t quiet_left;
  int32_t quiet_granted;
  // The most recent recorded check: inline at function entries, which skip
  // the check their pc and cycle already had.
  uint32_t last_check_pc;
  uint64_t last_check_cycle = ~0ull;
  // Non-zero while the scheduler's charging is special, the idle skip
  // watches checks or the quiet word counts other than nothing-pending
  // refusals: what keeps a function entry's check off its plain road beside
  // the cycle batch and the software-interrupt bits, kept by the writers of
  // those words (psx_irq_check_special_changed).
  uint32_t check_special;
  // The same without the quiet word's kind, which a block end of the general
  // code tells from SR by `quiet_through` instead.
  uint32_t end_special;
  // The SR bits that, all set, let lines through while the quiet word counts
  // its kind: IEc and IM2 for masked refusals, IEc in a handler, and a bit
  // that SR has not for refusals with nothing pending. Kept with the kind.
  uint64_t quiet_through = kQuietThroughNever;
};
extern IrqServiceWords psx_irq_words;
// The idle skip's watch (idle_skip.h): while it is on, a check that follows
// no store and no I/O access since the previous one goes to the service
// point, where the skip learns waiting loops; the others stay inline. A
// check that translated code knows to follow its own store stays inline
// and only marks the watch, which then shows the skip the next check (the
// skip tells from its own counts whether it was quiet). Both counts only
// grow, so their sum stays put exactly when neither moves.
struct IdleSkipWatch {
  uint32_t on;
  uint32_t after_store;  // the previous check followed a store
  uint64_t activity;     // bus stores and I/O accesses at the check before
};
extern IdleSkipWatch psx_idle_skip_watch;
constexpr uint32_t kIrqPollEvery = 16384;
enum IrqQuietKind : uint8_t { kQuietNothingPending, kQuietMasked, kQuietInHandler };

// The inline refusal when `quiet_left` has none left or `unusual` (what
// else keeps the service point from its common refusal) is set; without
// `unusual` the idle skip has seen the check already. Counts the refusal
// and returns true, or returns false with nothing counted when the service
// point has to see this check (`unusual` or a reason why the quiet word was
// 0). Either way it grants `quiet_left` again.
bool psx_irq_count_refusal_slow(uint32_t unusual);
// Folds the refusals counted on `quiet_left` into the counts and grants it
// again: after the refusal count changed or one of the words that keep it
// at 0 was set.
void psx_irq_rearm_quiet();

void psx_irq_service(GuestContext* ctx);
void psx_irq_service_at(GuestContext* ctx, uint32_t target);
// psx_irq_service_at unless the check at pc was made this cycle.
void psx_irq_service_if_moved(GuestContext* ctx, uint32_t pc);
void psx_irq_note_rfe();
void psx_irq_leave_on_return();
