// Host gamepads and the keyboard's share reaching the console pad ports: the
// mapping file, player devices, gamepad reading, the pad pipeline and rumble.
#pragma once

#include "input/button_word.h"    // a gamepad's pad word
#include "input/gamepad_read.h"   // sticks, triggers, developer input
#include "input/mapping.h"        // input.ini and the mapping profiles
#include "input/pad_sources.h"    // the pad pipeline and mod sources
#include "input/player_devices.h" // players' devices and gamepad assignment
#include "input/rumble.h"         // motors to gamepads
