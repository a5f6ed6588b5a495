// A small game frame for the widescreen checks: a 3D part reaching past the
// 4:3 edges and a HUD, laid out in guest RAM as a linked display list and sent
// to the GP0 port word by word with each word's source address, as the
// linked-list DMA does.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/core.h"
#include "gpu/gpu.h"

namespace ws_scene {

constexpr uint32_t kListStart = 0x00100000;  // RAM offset of the first node
constexpr uint32_t kNodeStride = 0x400;
constexpr uint32_t kListEnd = 0x00FFFFFF;

constexpr uint32_t xy(int x, int y) { return (uint32_t(x) & 0x7FF) | (uint32_t(y) & 0x7FF) << 16; }
constexpr uint32_t wh(int w, int h) { return uint32_t(w) | uint32_t(h) << 16; }
constexpr uint32_t uv(int u, int v) { return uint32_t(u) | uint32_t(v) << 8; }
// Texture page at VRAM (640, 0), 15-bit direct colour.
constexpr uint32_t kTexpage = 10u | 2u << 7;

struct Scene {
  uint32_t head = 0;
  std::vector<uint32_t> packets;  // RAM offsets of every node, in list order
  uint32_t hud_lo = 0, hud_hi = 0;  // RAM offsets of the first and last HUD node
  uint32_t backdrop = 0, ui_quad = 0, band = 0;
  uint32_t hud_box_left = 0, hud_box_right = 0, hud_box_middle = 0;
};

class Builder {
 public:
  uint32_t add(std::initializer_list<uint32_t> words) { return add(std::vector<uint32_t>(words)); }

  uint32_t add(const std::vector<uint32_t>& words) {
    const uint32_t at = kListStart + uint32_t(scene_.packets.size()) * kNodeStride;
    if (!scene_.packets.empty()) link(scene_.packets.back(), at);
    write(at, uint32_t(words.size()) << 24 | kListEnd);
    for (size_t i = 0; i < words.size(); ++i) write(at + 4 + 4 * uint32_t(i), words[i]);
    scene_.packets.push_back(at);
    return at;
  }

  Scene finish() {
    scene_.head = scene_.packets.front();
    return scene_;
  }

  Scene& scene() { return scene_; }

 private:
  static void write(uint32_t at, uint32_t word) { std::memcpy(psx_mem_ram() + at, &word, 4); }
  static uint32_t read(uint32_t at) {
    uint32_t word;
    std::memcpy(&word, psx_mem_ram() + at, 4);
    return word;
  }
  static void link(uint32_t from, uint32_t to) { write(from, (read(from) & 0xFF000000u) | to); }

  Scene scene_;
};

inline std::vector<uint32_t> texture_upload() {
  std::vector<uint32_t> words = {0xA0000000, xy(640, 0), wh(16, 16)};
  for (int i = 0; i < 128; ++i) {
    const uint32_t a = uint32_t(i * 37 + 5) & 0x7FFF, b = uint32_t(i * 91 + 17) & 0x7FFF;
    words.push_back(a | b << 16);
  }
  return words;
}

// Writes the scene into guest RAM and returns where its nodes are.
inline Scene build() {
  Builder b;
  b.add({0x02202020, xy(0, 0), wh(320, 240)});
  b.add({0xE1000000 | kTexpage, 0xE3000000, 0xE4000000 | 239u << 10 | 319u, 0xE5000000});
  b.add(texture_upload());
  // Ordering-table slots: the 3D part in the first, the HUD in the last.
  b.add(std::vector<uint32_t>{});
  // 3D part.
  b.scene().backdrop = b.add({0x28804040, xy(0, 0), xy(320, 0), xy(0, 240), xy(320, 240)});
  b.add({0x300000FF, xy(-40, 50), 0x0000FF00, xy(100, 60), 0x00FF0000, xy(20, 200)});
  b.add({0x25000000, xy(250, 30), uv(0, 0), xy(360, 80), kTexpage << 16 | uv(15, 0), xy(280, 180), uv(8, 15)});
  b.add({0x3800FFFF, xy(-30, 100), 0x00FF00FF, xy(350, 110), 0x00FFFF00, xy(-20, 160), 0x00808080,
         xy(340, 170)});
  b.add({0x2C808080, xy(200, 120), uv(0, 0), xy(380, 120), kTexpage << 16 | uv(15, 0), xy(200, 200), uv(0, 15),
         xy(380, 200), uv(15, 15)});
  b.add(std::vector<uint32_t>{});
  // HUD: boxes near each edge and in the middle, a bar on its backing panel,
  // corner sprites, text, a small quad and a band across the top.
  b.scene().hud_lo = b.scene().hud_box_left = b.add({0x6000C0C0, xy(10, 40), wh(40, 20)});
  b.scene().hud_box_right = b.add({0x6000C0C0, xy(270, 40), wh(40, 20)});
  b.scene().hud_box_middle = b.add({0x6000C0C0, xy(150, 40), wh(40, 20)});
  b.add({0x60303030, xy(10, 200), wh(120, 24)});
  b.add({0x600000E0, xy(14, 206), wh(80, 12)});
  b.add({0x7D000000, xy(0, 224), uv(0, 0)});
  b.add({0x7D000000, xy(304, 224), uv(0, 0)});
  for (int i = 0; i < 3; ++i) b.add({0x75000000, xy(150 + 8 * i, 220), uv(8 * (i & 1), 0)});
  b.scene().ui_quad = b.add({0x2800E0E0, xy(160, 60), xy(200, 60), xy(160, 80), xy(200, 80)});
  b.scene().band = b.scene().hud_hi = b.add({0x60101060, xy(0, 0), wh(320, 20)});
  return b.finish();
}

// The display the scene is made for: 320x240 from VRAM (0, 0), enabled.
inline void set_display() {
  gpu_gp1_write(0x08000001);
  gpu_gp1_write(0x05000000);
  gpu_gp1_write(0x03000000);
}

inline uint32_t read_word(uint32_t at) {
  uint32_t word;
  std::memcpy(&word, psx_mem_ram() + at, 4);
  return word;
}

// Sends one node's words to GP0 with their source addresses; returns the
// next node.
inline uint32_t send_node(uint32_t at) {
  const uint32_t header = read_word(at);
  for (uint32_t i = 0; i < header >> 24; ++i) {
    const uint32_t source = at + 4 + 4 * i;
    gpu_gp0_set_next_source_addr(source);
    gpu_gp0_write(read_word(source));
  }
  return header & 0x00FFFFFF;
}

// Sends the whole list.
inline void send(const Scene& scene) {
  for (uint32_t at = scene.head; at != kListEnd;) at = send_node(at);
}

}  // namespace ws_scene
