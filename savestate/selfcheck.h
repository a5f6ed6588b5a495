// The determinism self-check (PSX_RB_SELFCHECK): every interval it takes a
// raw snapshot at a safe point, digests the machine at each of the next span
// frames, restores the snapshot and replays those frames three times (after
// priming passes), comparing the passes part by part, and reports each
// window as PASS or FAIL. Emulation thread only; a disabled check costs one
// test per frame and per safe point.
#pragma once

#include <cstdint>

struct GuestContext;

void savestate_selfcheck_init(GuestContext* ctx, uint32_t bios, uint32_t game);
// Once per frame, after the pads were submitted.
void savestate_selfcheck_step();
// At the machine's safe points, after savestate_service.
void savestate_selfcheck_poll(GuestContext* ctx, uint32_t hint_pc);
// At every VBlank's frame callback, before the frame step.
void savestate_selfcheck_frame_hook();
void savestate_selfcheck_note_pad(int port, uint16_t buttons, const uint8_t axis[4], uint8_t type);
// 1 when the masher replaced *pad_word (player 1's word).
int savestate_selfcheck_mash_input(uint16_t* pad_word);

bool savestate_selfcheck_enabled();
int savestate_selfcheck_window_armed();
int savestate_selfcheck_window_active();
int savestate_selfcheck_recording_or_replaying();
int savestate_selfcheck_replaying();

// The windows reported so far.
struct SelfCheckTotals {
  uint32_t passed, failed;
};
SelfCheckTotals savestate_selfcheck_totals();
