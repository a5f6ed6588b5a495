// The native-wide camera: a game that knows its camera X and the level's
// bounds can split the extension unevenly near a level edge, so the widened
// picture never shows past the level. The GP0 dispatch pushes the split to
// the backend as the wide clip of each drawing packet.
#pragma once

#include <cstdint>

// Guest addresses of the camera X, minimum and maximum halfwords and the
// enable byte (0 for the first: no camera); resets the camera and the
// backend's wide clip.
void gpu_ws_set_nw_camera_flags(uint32_t camera_x, uint32_t minimum, uint32_t maximum, uint32_t enable);
void gpu_ws_set_nw_camera_clamp(int enable, int32_t minimum, int32_t maximum);
bool gpu_ws_nw_camera_configured();
// Reads the camera and splits the extension for this frame (at most once a frame).
void gpu_ws_nw_camera_update();
struct WsCameraMargins;
// The split of extension b for a camera at c that may move within [d, e]:
// a side with less room than b gives the rest to the other; both sides get
// b when the camera lies outside its bounds or b <= 0.
WsCameraMargins ws_camera_split(int32_t b, int32_t c, int32_t d, int32_t e);
// The dispatch's step for a drawing command: clears the margins of the draw
// area's rows once a frame and pushes the packet's wide clip.
void gpu_ws_camera_dispatch(uint8_t opcode);
// Notes the split of one of 8 background layers for the packets it draws
// from [packet_lo, packet_hi); it counts for the native-wide camera's
// packets in this frame and the next.
constexpr int kWsLayerCameras = 8;
void gpu_ws_bg2d_set_layer_camera(int index, uint32_t packet_lo, uint32_t packet_hi, const WsCameraMargins* margins);
uint32_t gpu_ws_bg2d_layer_camera_notes();
// Forgets the camera split, the layer cameras and the cleared rows (reset,
// state load).
void gpu_ws_camera_reset();
