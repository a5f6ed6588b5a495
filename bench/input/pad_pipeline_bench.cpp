// One player's pad as each frame reads it: a virtual gamepad under SDL's
// offscreen driver, the built-in mapping, the pad pipeline of the local
// readers into a record. One iteration is one player's frame.
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "input/input.h"

namespace {

void BM_PadPipelineOnePlayer(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  SDL_VirtualJoystickDesc desc{};
  desc.version = sizeof desc;
  desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
  desc.nbuttons = SDL_GAMEPAD_BUTTON_DPAD_RIGHT + 1;
  desc.name = "Bench Pad";
  const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
  SDL_Joystick* joystick = SDL_OpenJoystick(id);
  SDL_SetJoystickVirtualAxis(joystick, SDL_GAMEPAD_AXIS_LEFTX, 20000);
  SDL_SetJoystickVirtualButton(joystick, SDL_GAMEPAD_BUTTON_SOUTH, true);
  SDL_UpdateGamepads();
  const int32_t mode = int32_t(state.range(0));
  input_configure_player(0, kDeviceGamepad, "", mode, 3277);
  input_assign_controllers();
  const PadSourceCallbacks callbacks = input_local_pad_sources();
  PadRecord record{};
  for (auto _ : state) {
    if (!input_run_pad_sources(callbacks, 0, &record)) state.SkipWithError("no record");
    benchmark::DoNotOptimize(record);
  }
  const uint16_t expected = mode == kPadModeAnalog ? 0xBFFF : 0xBFDF;  // digital: the stick presses right
  if (record.buttons != expected) state.SkipWithError("the held input did not reach the record");
  state.counters["reads_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  input_close_player_gamepads();
  SDL_CloseJoystick(joystick);
  SDL_DetachVirtualJoystick(id);
  SDL_Quit();
}
// Analog reads the sticks through the radial deadzone; digital composes the
// d-pad from the stick's half-axes.
BENCHMARK(BM_PadPipelineOnePlayer)->Arg(kPadModeAnalog)->Arg(kPadModeDigital)->Unit(benchmark::kNanosecond);

}  // namespace
