// Save states and diagnostics: what other subsystems may use.
#pragma once

#include <cstdint>

#include "core/mem/access_watch.h"
#include "core/state/section_ids.h"

struct GuestContext;

// Never returns: records the text and ends the process with exit code 1.
[[noreturn]] void diag_fatal_halt(const char* text);
// The way the run ended ("unknown" until recorded); callers pass texts that
// live for the whole run, a null text is ignored.
void psx_set_exit_origin(const char* text);
const char* psx_exit_origin();
// Writes "psx_last_run_report.json" with the reason; the record may be null.
struct DiagExceptionRecord;
void diag_write_last_run_report(const char* reason, const DiagExceptionRecord* record);

// Safe points, called by the interrupt service point in this order.
void savestate_service(GuestContext* ctx, uint32_t pc);
void savestate_selfcheck_poll(GuestContext* ctx, uint32_t pc);
bool savestate_selfcheck_enabled();
// Rollback resume query of the run loop: 1 with *pc set, else 0.
int32_t savestate_rollback_resume_pc(GuestContext* ctx, uint32_t* pc);
// Writes the latched entry-point state dump, if one is latched.
void savestate_write_entry_dump(GuestContext* ctx);

// Runtime event ring kinds used by the guest machine core.
enum DiagEventKind : uint16_t {
  kEventIrqDeliver = 1,
  kEventIrqGate = 2,
  kEventIstatRaise = 3,
  kEventIstatChange = 4,
  kEventEnq = 9,
  kEventDeq = 10,
};

void diag_devtrace_record(int32_t line, int32_t value);
void diag_event_ring_push(uint16_t kind, uint8_t aux, uint32_t detail);
void diag_event_ring_mark(uint16_t kind, uint8_t aux);
// Save states refused for the title (a mod's choice) or switched off for
// this game mode; each setter answers the flag it stored.
int32_t savestate_set_title_blocked(int32_t flag);
int32_t savestate_title_blocked();
int32_t savestate_set_disabled(int32_t flag);
int32_t savestate_disabled();
// The save-slot file suffix "_disc%d" for discs above 0, none otherwise.
void savestate_set_disc_suffix(int32_t disc);
void diag_parity_note_write(uint32_t address, uint32_t length, uint32_t pc);
using DiagWordReader = uint32_t (*)(GuestContext* ctx, uint32_t address);
int32_t diag_parity_armed();
void diag_parity_record(uint32_t kind, uint32_t value, uint32_t ra, uint32_t sp, uint32_t target, DiagWordReader reader,
                        GuestContext* ctx);
void diag_stall_pair_note(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void diag_card_write_probe(uint32_t address, uint32_t value, uint8_t width);
// Memory-card probes fed by SIO0: a data-port read during a card read (the
// byte answered, the card state, its byte counter and port), and each
// completed card read.
void diag_card_write_arm(uint8_t byte, uint32_t state, uint32_t counter, uint32_t port);
void diag_card_read_note(uint32_t port, uint8_t command, uint16_t sector, uint8_t checksum, uint32_t counter,
                         const uint8_t* data);

// GPU timeline of the diagnostics.
void diag_gpu_timeline_push(uint8_t kind, int32_t a, int32_t b);

// Audio diagnostics: the audio event ring and the four audio taps (0 SPU
// mix, 1 CD input, 2 what reaches the host, 3 dry voice mix).
enum DiagAudioEventKind : uint16_t {
  kAudioEventReg = 1,
  kAudioEventRender = 2,
  kAudioEventSkip = 3,
  kAudioEventUnderrun = 4,
  kAudioEventMute = 5,
  kAudioEventUnmute = 6,
  kAudioEventCdPush = 7,
  kAudioEventDma = 8,
  kAudioEventXaZero = 9,
  kAudioEventSinkDrop = 10,
  kAudioEventDmaRead = 11,
};
void diag_audio_event(uint16_t kind, int64_t a, int64_t b);
// n interleaved stereo 16-bit frames.
void diag_audio_tap_feed(int32_t tap, const int16_t* frames, uint32_t n);
void diag_audio_set_tap_rate(int32_t tap, int32_t rate);
// 1 while the determinism self-check records, waits to load or replays.
int32_t savestate_selfcheck_window_active();
