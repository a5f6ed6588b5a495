// What the machine and its devices report to the diagnostics: the fatal
// halt, the last-run report, the event rings, traces and probes. The
// diagnostics fill the table when they run; until then nothing is recorded
// and the fatal halt prints and exits (diagnostics.cpp).
#pragma once

#include <cstdint>

struct GuestContext;
struct DiagExceptionRecord;

// Runtime event ring kinds used by the guest machine core.
enum DiagEventKind : uint16_t {
  kEventIrqDeliver = 1,
  kEventIrqGate = 2,
  kEventIstatRaise = 3,
  kEventIstatChange = 4,
  kEventEnq = 9,
  kEventDeq = 10,
};

// Audio event ring kinds.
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

using DiagWordReader = uint32_t (*)(GuestContext* ctx, uint32_t address);

// Non-zero while the parity trace or the device-event trace is armed. The
// callers test the word before the call, so a disarmed trace costs one test.
extern uint32_t diag_parity_trace_on;
extern uint32_t diag_device_trace_on;

struct DiagnosticsHooks {
  // Never returns: records the text and ends the process with exit code 1.
  [[gnu::noreturn]] void (*diag_fatal_halt)(const char* text);
  // Writes "psx_last_run_report.json" with the reason; the record may be null.
  void (*diag_write_last_run_report)(const char* reason, const DiagExceptionRecord* record);
  // A dispatch target without translated code, logged for the report.
  void (*diag_unresolved_dispatch_note)(uint32_t target, uint32_t physical, uint32_t ra, uint32_t a0, uint32_t a1);

  void (*diag_devtrace_record)(int32_t line, int32_t value);
  void (*diag_event_ring_push)(uint16_t kind, uint8_t aux, uint32_t detail);
  void (*diag_event_ring_mark)(uint16_t kind, uint8_t aux);

  // The parity watch and the memory-card write probe see RAM stores only
  // while diag_ram_store_watchers is non-zero.
  void (*diag_parity_note_write)(uint32_t address, uint32_t length, uint32_t pc);
  void (*diag_parity_record)(uint32_t kind, uint32_t value, uint32_t ra, uint32_t sp, uint32_t target,
                             DiagWordReader reader, GuestContext* ctx);
  void (*diag_stall_pair_note)(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
  void (*diag_card_write_probe)(uint32_t address, uint32_t value, uint8_t width);
  // Memory-card probes fed by SIO0: a data-port read during a card read (the
  // byte answered, the card state, its byte counter and port), and each
  // completed card read.
  void (*diag_card_write_arm)(uint8_t byte, uint32_t state, uint32_t counter, uint32_t port);
  void (*diag_card_read_note)(uint32_t port, uint8_t command, uint16_t sector, uint8_t checksum, uint32_t counter,
                              const uint8_t* data);

  // GPU timeline of the diagnostics.
  void (*diag_gpu_timeline_push)(uint8_t kind, int32_t a, int32_t b);

  // The audio event ring and the audio taps (0 SPU mix, 1 CD input, 2 what
  // reaches the host, 3 dry voice mix); n interleaved stereo 16-bit frames.
  void (*diag_audio_event)(uint16_t kind, int64_t a, int64_t b);
  void (*diag_audio_tap_feed)(int32_t tap, const int16_t* frames, uint32_t n);
};

extern DiagnosticsHooks diagnostics_hooks;
