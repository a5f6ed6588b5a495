// A gamepad's 16-bit active-low pad word through a mapping profile.
#pragma once

#include <cstdint>

struct InputMappingProfile;
struct SDL_Gamepad;

// With analog set, stick half-axes press nothing; a deadzone of 0 or less is
// the global one; buttons in held_back_mask (bit n = SDL button n) are ignored.
uint16_t input_gamepad_buttons(const InputMappingProfile& profile, SDL_Gamepad* gamepad, bool analog,
                               int32_t deadzone, uint32_t held_back_mask);
