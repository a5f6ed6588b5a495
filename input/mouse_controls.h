// Native mouse controls for player 1: a registered policy gets the mouse in
// relative mode while the left button is held over the game window and
// turns its motion into the right stick. Without a policy only keys latched
// by an earlier capture are swallowed until they are released.
#pragma once

#include <SDL3/SDL_events.h>

#include <cstdint>

#include "input/mouse_capture.h"
#include "input/mouse_policy.h"

// Installs the one policy; a rejected one is reported on standard error.
bool input_mouse_register_policy(const MousePolicy* policy);
void input_mouse_reset();
// Cancels a capture and forgets the pad until the next stick read.
void input_mouse_release();
bool input_mouse_policy_installed();
bool input_no_capture_blockers(const CaptureBlockers* blockers);
// Once a frame with the game window and whether capture is allowed.
void input_mouse_update(SDL_Window* window, bool allowed);
// Every SDL event passes here first; a consumed one goes no further.
bool input_mouse_handle_event(const SDL_Event* event);
// Player 1's right stick, replaced by the policy's while captured.
void input_mouse_pad_stick(bool present, bool analog, uint32_t buttons, uint8_t* rx, uint8_t* ry);
int input_mouse_emit_event(uint32_t type, uint64_t time, double dx, double dy);

// The program's one controller, for its tests.
MouseCaptureController& input_mouse_controller();
