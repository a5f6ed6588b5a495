// Translation speed: analysis and emission of a 512 KiB image of code.
#include <benchmark/benchmark.h>

#include "tools/recompiler/recompiler.h"

namespace {

using namespace VarnlodeV4;

// A ROM-sized image of small functions: ALU work, loads, stores, a loop and
// calls to the next function, as compiled code tends to be.
GuestInput rom_image() {
  GuestInput input;
  input.load_address = 0xBFC00000;
  input.entry = input.load_address;
  std::vector<std::uint32_t> words;
  constexpr std::uint32_t kFunctionWords = 32;
  // Each function takes 32 words, or 128 bytes, so 4096 of them fill 0x80000 bytes exactly.
  while (words.size() * 4 < 0x80000) {
    const std::uint32_t here = input.load_address + std::uint32_t(words.size() * 4);
    const std::uint32_t next = here + kFunctionWords * 4;
    // Branch offsets count words from the delay slot: 0x14A0FFFC at index 6 goes back 4 from index
    // 7 to index 3, closing the loop, and 0x11400003 at index 15 skips ahead to index 19. The call
    // keeps bits 2 to 27 of its target, so the first function's call to 0xBFC00080 becomes
    // 0x0FF00020. Adding or removing a word means redoing both offsets and kFunctionWords.
    const std::uint32_t body[kFunctionWords] = {0x27BDFFE8, 0xAFBF0010, 0x00851021,
                                                0x8C880004, 0x24A5FFFF, 0x00021080,
                                                0x14A0FFFC, 0xAC820000, 0x0C000000 | ((next >> 2) & 0x03FFFFFF),
                                                0x00000000, 0x3C088000, 0x35080100,
                                                0x01024824, 0x00094882, 0x0109502A,
                                                0x11400003, 0x00000000, 0x00485021,
                                                0xA08A0003, 0x848B0002, 0x01605821,
                                                0x00000000, 0x00000000, 0x00000000,
                                                0x00000000, 0x00000000, 0x00000000,
                                                0x00000000, 0x8FBF0010, 0x27BD0018,
                                                0x03E00008, 0x00000000};
    words.insert(words.end(), body, body + kFunctionWords);
  }
  for (std::uint32_t w : words) {
    // The low byte goes first, so 0x27BDFFE8 is stored as E8 FF BD 27.
    for (int i = 0; i < 4; ++i) input.bytes.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  }
  return input;
}

void BM_TranslateRomImage(benchmark::State& state) {
  const GuestInput input = rom_image();
  RecompilerOptions options;
  options.profile = Profile::kBios;
  options.name = "rom";
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Analysis runs again for each iteration, while the input image is built once outside the
    // timing.
    const Recompiler rec(input, options);
    for (const auto& [name, text] : rec.emit()) bytes += text.size();
  }
  state.counters["output_bytes"] = double(bytes) / double(state.iterations());
}
BENCHMARK(BM_TranslateRomImage)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
