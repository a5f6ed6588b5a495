// The synthetic widescreen scene through the GP0 port with the software
// rasteriser, in frames per second: widescreen off (0), 16:9 projection (1)
// and 16:9 native-wide (2).
#include <benchmark/benchmark.h>

#include "core/exec/exec.h"
#include "tests/gpu/widescreen_scene.h"

namespace {

void BM_WidescreenScene(benchmark::State& state) {
  gpu_select_renderer(0);
  gpu_init();
  ws_scene::set_display();
  const ws_scene::Scene scene = ws_scene::build();
  const WsMode mode = WsMode(state.range(0));
  gpu_ws_set_aspect(mode == kWsOff ? 4 : 16, mode == kWsOff ? 3 : 9, 0, 1, mode);
  gpu_ws_set_full_2d(1);
  gpu_ws_set_auto_ui_squash(1);
  gpu_ws_set_left_hud_packets(scene.hud_lo + 4, scene.hud_hi + 5);
  for (auto _ : state) {
    ++shell_frame_counter;
    ws_scene::send(scene);
  }
  state.SetItemsProcessed(state.iterations());
  gpu_ws_set_aspect(4, 3, 0, 0, kWsOff);
}
BENCHMARK(BM_WidescreenScene)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
