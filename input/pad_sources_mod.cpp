// Mod controller sources and mod pad transforms: what mods hand in is checked
// before it can reach a pad port.

#include "input/pad_sources.h"
#include "platform/print.h"

namespace {

constexpr int kPlayers = 2;
// Bad answers are reported on the 1st, 601st, 1201st and so on, because the count is tested before
// it is raised; a mod that fails every frame does not flood the log.
constexpr uint32_t kReportEvery = 600;
// A pad at rest: set button bits mean released, and 128 is the middle of each axis.
constexpr ModControllerState kNeutralState = {sizeof(ModControllerState), 0xFFFF, 128, 128, 128, 128, 1};

// One player's source and its latest answer. While cached is set, state and disconnected are
// served again without calling the source; pending_disconnect owes the reader a report that the
// source was taken away.
struct SourceSlot {
  ModControllerSourceFn source = nullptr;
  bool pending_disconnect = false;
  bool cached = false;
  ModControllerState state = kNeutralState;
  bool disconnected = false;
  uint32_t invalid = 0;
};

struct TransformSlot {
  ModPadTransformDesc desc = {};
  bool installed = false;
  bool pending_neutral = false;
  uint32_t invalid = 0;
};

SourceSlot g_sources[kPlayers];
TransformSlot g_transforms[kPlayers];

bool state_valid(const ModControllerState& s) {
  return s.struct_size == sizeof(ModControllerState) && s.buttons <= 0xFFFF && s.lx <= 255 && s.ly <= 255 &&
         s.rx <= 255 && s.ry <= 255 && s.analog <= 1;
}

// The range test comes first so that the shift stays within the mask's four bits. With
// allowed_types 6 (binary 0110), types 1 and 2 pass while 0 and 3 fail.
bool type_allowed(const ModPadTransformDesc& desc, uint32_t type) {
  return type <= 3 && (desc.allowed_types >> type) & 1u;
}

bool frame_valid(const ModPadTransformDesc& desc, const ModPadFrame& f) {
  if (f.struct_size != sizeof(ModPadFrame) || f.buttons > 0xFFFF || !type_allowed(desc, f.type)) return false;
  for (uint32_t axis : f.axis)
    if (axis > 255) return false;
  for (uint32_t extra : f.extra)
    if (extra > 255) return false;
  return true;
}

ModPadFrame neutral_frame(uint32_t type) { return {sizeof(ModPadFrame), 0xFFFF, type, {128, 128, 128, 128}, {}}; }

}  // namespace

bool input_mod_set_controller_source(int player, ModControllerSourceFn source) {
  if (player < 0 || player >= kPlayers) return false;
  SourceSlot& slot = g_sources[player];
  // Worked out before slot.source is overwritten: only taking away a source that was set owes a
  // disconnect, and swapping one source for another reports none.
  slot.pending_disconnect = source == nullptr && slot.source != nullptr;
  slot.source = source;
  // Without this, a read later in the same frame would still return the old source's answer.
  slot.cached = false;
  slot.invalid = 0;
  return true;
}

void input_mod_clear_controller_sources() {
  for (int player = 0; player < kPlayers; ++player) input_mod_set_controller_source(player, nullptr);
}

// Has to run before each frame's reads; until it does, they keep repeating the cached answer.
void input_mod_source_new_frame() {
  for (SourceSlot& slot : g_sources) slot.cached = false;
}

bool input_mod_has_controller_source(int player) {
  return player >= 0 && player < kPlayers && g_sources[player].source != nullptr;
}

bool input_mod_read_controller_source(int player, ModControllerState* state, bool* disconnected) {
  if (disconnected != nullptr) *disconnected = false;
  if (player < 0 || player >= kPlayers || state == nullptr) return false;
  SourceSlot& slot = g_sources[player];
  // After a removal, cached keeps the disconnect readable for the rest of the frame in which it
  // was first read. Once the next frame clears it, this returns false.
  if (slot.source == nullptr && !slot.pending_disconnect && !slot.cached) return false;
  if (!slot.cached) {
    ModControllerState read = kNeutralState;
    bool gone = false;
    if (slot.pending_disconnect) {
      slot.pending_disconnect = false;
      gone = true;
    } else {
      // The source fills a separate copy, so read stays neutral when the answer is invalid. A
      // return of 0 also gives neutral, but is not counted as invalid.
      ModControllerState offered = kNeutralState;
      if (slot.source(&offered) != 0) {
        if (state_valid(offered)) {
          read = offered;
          // With analog off the sticks are centred, whatever values the source left in them.
          if (read.analog == 0) read.lx = read.ly = read.rx = read.ry = 128;
        } else {
          if (slot.invalid++ % kReportEvery == 0)
            platform_print_stderr(
                "varnlode: mod controller source (player %u) returned an invalid state (struct_size %u, "
                "expected %u; buttons 0x%x lx %u ly %u rx %u ry %u analog %u); delivering neutral (%u so "
                "far)\n",
                unsigned(player), offered.struct_size, unsigned(sizeof(ModControllerState)), offered.buttons,
                offered.lx, offered.ly, offered.rx, offered.ry, offered.analog, slot.invalid);
        }
      }
    }
    slot.state = read;
    slot.disconnected = gone;
    slot.cached = true;
  }
  *state = slot.state;
  if (disconnected != nullptr) *disconnected = slot.disconnected;
  return true;
}

bool input_mod_set_pad_transform(int player, const ModPadTransformDesc* desc) {
  if (player < 0 || player >= kPlayers) return false;
  TransformSlot& slot = g_transforms[player];
  if (desc == nullptr) {
    // Read before installed is cleared, since only a transform that was in place owes a neutral
    // frame.
    slot.pending_neutral = slot.installed;
    slot.installed = false;
    slot.desc = {};
    return true;
  }
  // A mask of 1 to 15 names at least one of types 0 to 3 and nothing beyond them, and the initial
  // type must be one of those named. A rejected descriptor leaves the slot's previous transform in
  // place.
  const bool accepted = desc->struct_size == sizeof(ModPadTransformDesc) && desc->callback != nullptr &&
                        desc->allowed_types >= 1 && desc->allowed_types <= 15 &&
                        type_allowed(*desc, desc->initial_type);
  if (!accepted) {
    platform_print_stderr(
        "varnlode: mod pad transform (player %u) rejected: struct_size %u (expected %u), callback %s, "
        "allowed_types 0x%x, initial_type %u\n",
        unsigned(player), desc->struct_size, unsigned(sizeof(ModPadTransformDesc)),
        desc->callback != nullptr ? "set" : "NULL", desc->allowed_types, desc->initial_type);
    return false;
  }
  // Replacing the whole slot also drops a neutral frame still owed by an earlier transform and
  // restarts the invalid count.
  slot = {*desc, true, false, 0};
  return true;
}

void input_mod_clear_pad_transforms() {
  for (int player = 0; player < kPlayers; ++player) input_mod_set_pad_transform(player, nullptr);
}

bool input_mod_has_pad_transform(int player) {
  return player >= 0 && player < kPlayers && g_transforms[player].installed;
}

int32_t input_mod_pad_transform_initial_type(int player) {
  if (player < 0 || player >= kPlayers || !g_transforms[player].installed) return -1;
  return int32_t(g_transforms[player].desc.initial_type);
}

bool input_mod_apply_pad_transform(int player, const ModPadInput* input, const ModPadFrame* current,
                                   ModPadFrame* out) {
  if (player < 0 || player >= kPlayers || input == nullptr || out == nullptr) return false;
  TransformSlot& slot = g_transforms[player];
  if (!slot.installed && !slot.pending_neutral) return false;
  // A removed transform delivers one neutral frame; the next call finds both flags clear and
  // returns false with *out untouched.
  if (!slot.installed) {
    slot.pending_neutral = false;
    *out = neutral_frame(input->type);
    return true;
  }
  // Without a current frame the callback starts from the player's input, with the extra values at
  // zero.
  ModPadFrame frame = current != nullptr
                          ? *current
                          : ModPadFrame{sizeof(ModPadFrame), input->buttons, input->type,
                                        {input->lx, input->ly, input->rx, input->ry}, {}};
  const ModPadFrame before = frame;
  // Zero means the callback declined, so anything it wrote to the frame is undone. An invalid
  // frame becomes neutral instead of going back to before.
  if (slot.desc.callback(input, &frame) == 0) {
    frame = before;
  } else if (!frame_valid(slot.desc, frame)) {
    if (slot.invalid++ % kReportEvery == 0)
      platform_print_stderr(
          "varnlode: mod pad transform (player %u) returned an invalid frame (struct_size %u, type %u, "
          "buttons 0x%x); delivering neutral (%u so far)\n",
          unsigned(player), frame.struct_size, frame.type, frame.buttons, slot.invalid);
    frame = neutral_frame(input->type);
  }
  *out = frame;
  return true;
}
