// The GP0 streams the OpenGL renderer must draw exactly as the software
// rasteriser does, shared by the direct and the threaded comparisons.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "gl_fixture.h"

namespace gl_streams {

using Words = std::vector<uint32_t>;

// A 4-bit texture at (512, 0) with its CLUT at (0, 480), an 8-bit texture at
// (576, 0) with its CLUT at (0, 481) and a 15-bit one at (640, 0); texels 0
// (transparent) and 0x8000 (opaque black, STP) among them.
inline Words textures(bool stp_texels = true) {
  Words w;
  // Counts through the rectangle as one run and packs two pixels per word, the earlier one in the
  // low half. The word count in the header must match, so width * height has to be even; an odd
  // count would make the last b ask pixel for a row past the end.
  const auto upload = [&w](int x, int y, int width, int height, auto pixel) {
    w.push_back(0xA0000000);
    w.push_back(GpuStream::xy(x, y));
    w.push_back(uint32_t(height) << 16 | uint32_t(width));
    for (int i = 0; i < width * height; i += 2) {
      const int a = i, b = i + 1;
      w.push_back(pixel(a % width, a / width) | pixel(b % width, b / width) << 16);
    }
  };
  // Without STP texels the replacement is 0x0001: still non-zero, so it is drawn rather than
  // transparent, but with bit 15 clear, so both renderers can agree on all 16 bits.
  const uint32_t black = stp_texels ? 0x8000u : 0x0001u;
  upload(0, 480, 16, 1, [black](int x, int) {
    return x == 0 ? 0u : x == 1 ? black : uint32_t(x * 0x0421 + 3);
  });
  // The | 1 keeps each remaining entry non-zero, so index 0 is the only transparent one; the
  // 0x7FFF mask keeps STP to entry 7.
  upload(0, 481, 256, 1, [black](int x, int) {
    return x == 0 ? 0u : x == 7 ? black : uint32_t((x * 37) & 0x7FFF) | 1;
  });
  upload(512, 0, 64, 64, [](int x, int y) {
    uint32_t h = 0;
    // Four 4-bit indices per halfword, leftmost texel in the low nibble: x = 0, y = 0 gives
    // 0x3210. The 64 halfwords therefore span 256 texels, and each row shifts the pattern by one.
    for (int k = 0; k < 4; ++k) h |= uint32_t((x * 4 + k + y) & 15) << (k * 4);
    return h;
  });
  // Two 8-bit indices per halfword. Even columns advance by one per row and odd columns by three,
  // so a swapped byte or a wrong row shows up as a different colour.
  upload(576, 0, 64, 64,
         [](int x, int y) { return uint32_t((x * 2 + y) & 255) | uint32_t((x * 2 + 1 + y * 3) & 255) << 8; });
  upload(640, 0, 64, 64, [black](int x, int y) {
    const uint32_t v = uint32_t(x * 1057 + y * 31);
    // The transparent test comes first, so where both divide, as at x + y = 0 or 99, the texel is
    // 0; x + y = 11 gives black.
    return (x + y) % 9 == 0 ? 0u : (x + y) % 11 == 0 ? black : (v & 0x7FFF) | 1;
  });
  return w;
}

// The low bits of a 0xE1 word: page column, blend mode in bits 5-6, depth in bits 7-8 (0 is 4-bit,
// 1 is 8-bit, 2 is 15-bit). texpage(640, 2, 1) is 0x12A. page_x must be a multiple of 64 below
// 1024, since 1024 would spill into bit 4, the page's row.
inline uint32_t texpage(int page_x, int depth, int semi = 0) {
  return uint32_t(page_x / 64) | uint32_t(semi) << 5 | uint32_t(depth) << 7;
}

// Order matters: drawing state set by one part, such as the texture page or mask bits, stays in
// force for the parts after it.
inline Words join(std::initializer_list<Words> parts) {
  Words w;
  for (const Words& p : parts) w.insert(w.end(), p.begin(), p.end());
  return w;
}

struct StreamCase {
  std::string name;
  Words words;
  // Textured writes store the texel's STP bit on OpenGL; the software
  // rasteriser keeps bit 15 for the set-mask bit only.
  bool texel_stp_stored;
};

// Every case that samples a texture writes its texels itself, so cases can run alone or in any
// order.
inline std::vector<StreamCase> exact_cases() {
  const Words sprites_4 = {0xE1000000 | texpage(512, 0), 0x65000000, GpuStream::xy(100, 100),
                           uint32_t(480 << 6 | 0) << 16 | 0x0000, 0x00300040};
  const Words sprites_8 = {0xE1000000 | texpage(576, 1), 0x65000000, GpuStream::xy(200, 100),
                           uint32_t(481 << 6 | 0) << 16 | 0x0400, 0x00400030};
  const Words sprites_15 = {0xE1000000 | texpage(640, 2), 0x65000000, GpuStream::xy(300, 100), 0x00000000,
                            0x00400040};
  // 0x80 in each channel is the neutral tint: the sprite takes the modulated path yet should give
  // its texels back unchanged.
  const Words neutral_15 = {0xE1000000 | texpage(640, 2), 0x64808080, GpuStream::xy(300, 200), 0x00000808,
                            0x00200020};
  const Words neutral_4 = {0xE1000000 | texpage(512, 0), 0x64808080, GpuStream::xy(100, 200),
                           uint32_t(480 << 6) << 16 | 0x1008, 0x00200030};
  // Mask and offset count in units of 8 texels. Across, mask 1 and offset 3 force bit 3 of u on,
  // so u = 0 reads 8; down, mask 2 and offset 1 force bit 4 of v off, so v = 16 reads 0. The last
  // word clears the window again.
  const Words window = {0xE2000000 | 1u << 0 | 3u << 10 | 2u << 5 | 1u << 15,
                        0xE1000000 | texpage(640, 2),
                        0x65000000,
                        GpuStream::xy(400, 300),
                        0x00000000,
                        0x00200020,
                        0xE2000000};
  // Gives blending a non-zero destination; at 512 by 256 it ends just before the texture page at x
  // = 512.
  const Words background = {0x02306090, GpuStream::xy(0, 0), 0x01000200};
  std::vector<StreamCase> cases = {
      {"fill_wrapping",
       {0x02204080, GpuStream::xy(1008, 500), 0x00140020, 0x02FFFFFF, GpuStream::xy(16, 16), 0x00100010},
       false},
      {"upload_wrapping",
       {0xA0000000, GpuStream::xy(1022, 510), 0x00040004, 0x80011234, 0x7FFF0421, 0x00010002, 0x03E07C00,
        0x11112222, 0x33334444, 0x55556666, 0x77778888},
       false},
      {"copy_wrapping",
       join({{0x02123456, GpuStream::xy(1008, 0), 0x00200010, 0x02654321, GpuStream::xy(0, 500), 0x000C0030},
             {0x80000000, GpuStream::xy(1016, 0), GpuStream::xy(100, 100), 0x00080010},
             {0x80000000, GpuStream::xy(0, 504), GpuStream::xy(1020, 300), 0x00100020}}),
       false},
      {"copy_overlapping_right",
       join({textures(), {0x80000000, GpuStream::xy(640, 0), GpuStream::xy(650, 0), 0x00200020}}), false},
      {"flat_rectangles",
       {0x60102030, GpuStream::xy(10, 20), 0x00300040, 0x68FF00FF, GpuStream::xy(5, 5), 0x70808080,
        GpuStream::xy(80, 80), 0x78123456, GpuStream::xy(90, 90)},
       false},
      {"rectangle_quad",
       {0x28405060, GpuStream::xy(50, 60), GpuStream::xy(150, 60), GpuStream::xy(50, 110),
        GpuStream::xy(150, 110)},
       false},
      {"raw_sprites", join({textures(), sprites_4, sprites_8, sprites_15}), true},
      {"neutral_sprites", join({textures(), neutral_15, neutral_4}), true},
      {"texture_window", join({textures(), window}), true},
      {"gpuread_after_drawing", join({{0x60102030, GpuStream::xy(10, 20), 0x00300040}, {0x01000000}}), false},
  };
  // The mode is sent twice because the sprite's own 0xE1 word replaces the one the flat rectangle
  // used. In the raw sprite only STP texels blend; the rest are written opaque.
  for (int mode = 0; mode < 4; ++mode) {
    const std::string name = "semi_mode_" + std::to_string(mode);
    cases.push_back({name,
                     join({background,
                           {0xE1000000 | uint32_t(mode) << 5, 0x62C08040, GpuStream::xy(20, 20), 0x00400040},
                           textures(),
                           {0xE1000000 | texpage(640, 2, mode), 0x67000000, GpuStream::xy(200, 200),
                            0x00000000, 0x00400040}}),
                     true});
  }
  // Textured semi-transparency under the mask check takes two passes.
  cases.push_back({"semi_textured_with_mask_check",
                   // Apart: texels whose STP bit OpenGL stores would mask the other.
                   join({background,
                         {0xE6000001, 0x60102030, GpuStream::xy(200, 200), 0x00100040, 0x60302010,
                          GpuStream::xy(300, 200), 0x00100040, 0xE6000002},
                         textures(),
                         {0xE1000000 | texpage(640, 2, 1), 0x67000000, GpuStream::xy(200, 200), 0x00000000,
                          0x00400040, 0xE1000000 | texpage(512, 0, 3), 0x66806040, GpuStream::xy(300, 190),
                          uint32_t(480 << 6) << 16, 0x00400020}}),
                   true});
  // Masked pixels uploaded by the CPU guard themselves once checking starts.
  cases.push_back({"check_after_cpu_upload",
                   {0xA0000000, GpuStream::xy(40, 40), 0x00010004, 0x80000421, 0x0842801F, 0xE6000002,
                    0x60FFFFFF, GpuStream::xy(36, 36), 0x00100010},
                   false});
  // Tiles drawn beside the display and sampled at once, a tile drawn again
  // after it was sampled, and a sprite that samples what an earlier sprite
  // drew: the order holds however the sampled draws are set aside.
  Words tiles;
  // Both corners are inclusive: area(768, 0, 831, 63) admits exactly 64 by 64 pixels.
  const auto area = [&tiles](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    tiles.push_back(0xE3000000 | x0 | y0 << 10);
    tiles.push_back(0xE4000000 | x1 | y1 << 10);
  };
  const auto sprite = [&tiles](int page_x, uint32_t x, uint32_t y, uint32_t uv) {
    for (uint32_t w : {0xE1000000 | texpage(page_x, 2), 0x65000000u, GpuStream::xy(int(x), int(y)), uv, 0x00400040u})
      tiles.push_back(w);
  };
  // The tiles fill x = 768 to 1023, which is one 15-bit page of 256 texels, so tile i is sampled
  // from page 768 at u = 64 * i.
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t x = 768 + 64 * i;
    area(x, 0, x + 63, 63);
    // The colour sum carries between channels (i = 1 gives 0x309100) but stays within 24 bits, so
    // the command byte remains 0x60. The inner rectangle ends at row 63 even for i = 3, inside the
    // tile.
    for (uint32_t w : {0x60000000u | (0x2080F0u + i * 0x101010u), GpuStream::xy(int(x), 0), 0x00400040u,
                       0x60F0F000u, GpuStream::xy(int(x) + 8, 8 + 8 * int(i)), 0x00200030u})
      tiles.push_back(w);
    // Without this switch the sprite would be clipped away by the tile's own drawing area.
    area(0, 100, 639, 299);
    sprite(768, 80 * i, 100, 64 * i);
  }
  area(768, 0, 831, 63);
  for (uint32_t w : {0x6040C020u, GpuStream::xy(768, 0), 0x00200020u}) tiles.push_back(w);
  area(0, 100, 639, 299);
  // Reads tile 0 again, now with its top-left 32 by 32 redrawn, while rows 100 to 149 of the first
  // sprite must keep the old contents.
  sprite(768, 0, 150, 0);
  // Page 0 with v = 150 samples the very square the previous sprite has just drawn at (0, 150).
  sprite(0, 400, 200, 150u << 8);
  cases.push_back({"render_to_texture", tiles, true});
  // The second rectangle carries the mask bit, so the third, drawn with checking on, must leave x
  // and y 16 to 47 alone. The copy then moves the result, and bit 15 is compared too.
  cases.push_back({"mask_set_and_check",
                   {0x60001F00, GpuStream::xy(0, 0), 0x00400040, 0xE6000001, 0x60007C00,
                    GpuStream::xy(16, 16), 0x00200020, 0xE6000002, 0x6000FFFF, GpuStream::xy(8, 8),
                    0x00400040, 0x80000000, GpuStream::xy(0, 0), GpuStream::xy(100, 0), 0x00400040},
                   false});
  return cases;
}

}  // namespace gl_streams
