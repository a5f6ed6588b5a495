// Raw DEFLATE decoding throughput (decoded bytes per second) on one core,
// with zlib's decoder on the same streams for scale.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <zlib.h>

#include "modpkg/inflate.h"

namespace {

// Two generated 16 MiB inputs, one repetitive text and one noise, are compressed by zlib into four
// streams that are built on first use and kept for the whole process. The benchmark argument, 0 to
// 3, picks the stream and also its name in label(), so both tables must keep the same order. Each
// benchmark allocates its output at the exact decoded size before the timed loop, and label()
// turns the iteration count into decoded bytes afterwards.
constexpr size_t kDataSize = 16u << 20;

// Manifest-like text with many repeats, about 4:1 at the default level.
std::vector<uint8_t> text_data() {
  std::vector<uint8_t> out;
  out.reserve(kDataSize);
  uint32_t x = 1;
  while (out.size() < kDataSize) {
    x = x * 1664525u + 1013904223u;
    const std::string line = "[[patch]]\nfeature = \"f" + std::to_string(x % 97) + "\"\noffset = 0x" +
                             std::to_string(x >> 12) + "\nbytes = \"" + std::to_string(x % 65521) + "\"\n";
    out.insert(out.end(), line.begin(), line.end());
  }
  // The last line overshoots the target, so the surplus is cut to give exactly 16 MiB.
  out.resize(kDataSize);
  return out;
}

// Noise-like texels: only the literal code helps.
std::vector<uint8_t> noisy_data() {
  std::vector<uint8_t> out(kDataSize);
  uint32_t x = 7;
  for (auto& b : out) {
    // The shifts and xors turn zero into zero again, so the seed must not be 0.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Six random bits give 64 equally likely values, 0x40 to 0x7F, so a literal costs about 6 of
    // its 8 bits.
    b = uint8_t((x & 0x3F) + 0x40);
  }
  return out;
}

std::vector<uint8_t> deflate_raw(const std::vector<uint8_t>& data, int level, int strategy) {
  z_stream z{};
  // Negative window bits select raw DEFLATE, with no zlib header or checksum, over a 32 KiB
  // window.
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
  // The bound is large enough for a single Z_FINISH call to write the whole stream.
  std::vector<uint8_t> out(deflateBound(&z, uLong(data.size())));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

struct Stream {
  std::vector<uint8_t> compressed;
  size_t size;
};

const Stream& stream(int which) {
  static const std::vector<Stream> streams = [] {
    const std::vector<uint8_t> text = text_data();
    const std::vector<uint8_t> noise = noisy_data();
    return std::vector<Stream>{{deflate_raw(text, 6, Z_DEFAULT_STRATEGY), text.size()},
                               {deflate_raw(text, 1, Z_FIXED), text.size()},
                               {deflate_raw(noise, 6, Z_DEFAULT_STRATEGY), noise.size()},
                               {deflate_raw(noise, 0, Z_DEFAULT_STRATEGY), noise.size()}};
  }();
  return streams[size_t(which)];
}

void label(benchmark::State& state) {
  static const char* const kNames[] = {"text/dynamic", "text/fixed", "noise/dynamic", "noise/stored"};
  const Stream& s = stream(int(state.range(0)));
  state.SetLabel(std::string(kNames[state.range(0)]) + " ratio " +
                 std::to_string(double(s.size) / double(s.compressed.size())).substr(0, 4));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size));
}

void BM_InflateRaw(benchmark::State& state) {
  const Stream& s = stream(int(state.range(0)));
  std::vector<uint8_t> out(s.size);
  for (auto _ : state) {
    if (!VarnlodeV4::inflate_raw(s.compressed, out)) state.SkipWithError("stream refused");
    benchmark::DoNotOptimize(out.data());
  }
  label(state);
}
BENCHMARK(BM_InflateRaw)->DenseRange(0, 3);

void BM_ZlibInflate(benchmark::State& state) {
  const Stream& s = stream(int(state.range(0)));
  std::vector<uint8_t> out(s.size);
  for (auto _ : state) {
    z_stream z{};
    // Set-up and teardown stay inside the timed loop, so their cost counts too.
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(s.compressed.data());
    z.avail_in = uInt(s.compressed.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("stream refused");
    inflateEnd(&z);
    benchmark::DoNotOptimize(out.data());
  }
  label(state);
}
BENCHMARK(BM_ZlibInflate)->DenseRange(0, 3);

}  // namespace
