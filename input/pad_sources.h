// The pad pipeline: each local player's PadRecord from the player's device,
// keyboard bindings and developer input, shaped by the mod presentation
// policy, mod controller sources and mod pad transforms, held back after a
// load or a menu.
#pragma once

#include <cstdint>

#include "devices/sio/pads.h"
#include "input/pad_sources_keyboard.h"

struct PlayerInputDevice;

// Records exchanged with mods begin with their own size.
struct ModControllerState {
  uint32_t struct_size;
  uint32_t buttons;  // active low, at most 0xFFFF
  uint32_t lx, ly, rx, ry;
  uint32_t analog;
};
static_assert(sizeof(ModControllerState) == 28);

struct ModPadInput {
  uint32_t struct_size;
  uint32_t player_index;
  uint32_t buttons;
  uint32_t lx, ly, rx, ry;
  uint32_t type;
  uint32_t trigger_flags;
  uint32_t l2, r2;
};
static_assert(sizeof(ModPadInput) == 44);

struct ModPadFrame {
  uint32_t struct_size;
  uint32_t buttons;
  uint32_t type;
  uint32_t axis[4];  // type 3: axis[0] is the twist
  uint32_t extra[3];
};
static_assert(sizeof(ModPadFrame) == 40);

using ModPadTransformFn = int (*)(const ModPadInput* input, ModPadFrame* frame);
struct ModPadTransformDesc {
  uint32_t struct_size;
  uint32_t allowed_types;  // bit t allows pad type t
  uint32_t initial_type;
  ModPadTransformFn callback;
};
static_assert(sizeof(ModPadTransformDesc) == 24);

using ModControllerSourceFn = int (*)(ModControllerState* state);

struct ControllerPresentationInput {
  uint32_t struct_size;
  uint32_t player_number;
  uint32_t player_index;
  uint32_t mode;
  uint32_t default_mode;
  uint32_t stick_active;
  uint32_t dpad_active;
  uint32_t buttons;
  uint32_t sticks[4];
};
static_assert(sizeof(ControllerPresentationInput) == 48);

struct ControllerPresentationPolicy {
  uint32_t (*callback)(const ControllerPresentationInput* input);  // null: no policy
  int32_t initial_mode;
  int32_t config_allowed;
};

struct PadSourceCallbacks {
  void* user;
  bool (*hold)(void* user, int player, PadRecord* record);
  bool (*read)(void* user, int player, PadRecord* record, bool hold);
  bool (*source)(void* user, int player, ModControllerState* state, bool* disconnected);
  void (*source_disconnected)(void* user, int player, PadRecord* record);
  void (*source_state)(void* user, int player, const ModControllerState* state, bool hold, PadRecord* record);
  void (*mouse_release)(void* user);
  void (*mouse)(void* user, uint8_t present, uint8_t type, uint16_t buttons, uint8_t* rx, uint8_t* ry);
  void (*triggers)(void* user, int player, uint32_t* flags, uint32_t* l2, uint32_t* r2);
  bool (*transform)(void* user, int player, const ModPadInput* input, const ModPadFrame* current, ModPadFrame* out);
  bool (*raw_read)(void* user, int player, uint16_t* buttons, uint8_t sticks[4]);
};

// The table the frame step runs: the local readers of this layer. Mouse
// entries stay empty until the mouse controls register theirs.
PadSourceCallbacks input_local_pad_sources();
void input_set_local_mouse(void (*release)(void*),
                           void (*mouse)(void*, uint8_t, uint8_t, uint16_t, uint8_t*, uint8_t*));

bool input_run_pad_sources(const PadSourceCallbacks& callbacks, int player, PadRecord* record);
bool input_read_player_pad(int player, PadRecord* record, bool hold, bool sticks_forced);
int32_t input_apply_presentation_policy(int player, int player_number, int32_t mode, const bool activity[3],
                                        const PlayerInputDevice& device, uint16_t buttons, const uint8_t sticks[4]);
void input_set_presentation_policy(int player, const ControllerPresentationPolicy& policy);
const ControllerPresentationPolicy* input_presentation_policy(int player);
// Self-check input to port 1; what the port was given.
PadRecord input_submit_pad1_word(uint16_t word);
// The held-back gamepad buttons of player 1 (bit n = SDL button n).
void input_set_held_back_buttons(uint32_t mask);

// Post-load hold: armed after a state load or a menu.
void input_arm_post_load_hold();
bool input_post_load_hold_active();
// The same with the clock given (SDL's millisecond tick).
void input_arm_post_load_hold_at(uint32_t now);
bool input_post_load_hold_active_at(uint32_t now);
// The two deadlines; both 0 when no hold is armed.
uint32_t input_post_load_hold_minimum_end();
uint32_t input_post_load_hold_maximum_end();

// Mod controller sources.
bool input_mod_set_controller_source(int player, ModControllerSourceFn source);
void input_mod_clear_controller_sources();
void input_mod_source_new_frame();
bool input_mod_has_controller_source(int player);
bool input_mod_read_controller_source(int player, ModControllerState* state, bool* disconnected);
// The records of the local table built from a mod state.
void input_mod_source_disconnected_record(int player, PadRecord* record);
void input_mod_source_state_record(int player, const ModControllerState* state, bool hold, PadRecord* record);

// Mod pad transforms.
bool input_mod_set_pad_transform(int player, const ModPadTransformDesc* desc);
void input_mod_clear_pad_transforms();
bool input_mod_has_pad_transform(int player);
int32_t input_mod_pad_transform_initial_type(int player);
bool input_mod_apply_pad_transform(int player, const ModPadInput* input, const ModPadFrame* current,
                                   ModPadFrame* out);
