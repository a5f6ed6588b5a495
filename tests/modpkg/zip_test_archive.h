// Test helpers: raw DEFLATE through zlib, and a small ZIP writer whose record
// offsets are kept so that tests can damage single fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

namespace VarnlodeV4::modpkg_test {

struct DeflateSettings {
  int level = Z_DEFAULT_COMPRESSION;
  int strategy = Z_DEFAULT_STRATEGY;
  int window_bits = 15;
  int mem_level = 8;
};

std::vector<uint8_t> zlib_deflate_raw(std::span<const uint8_t> data, const DeflateSettings& settings = {});

// zlib's decoding of a raw stream into exactly out_size bytes; false unless
// the stream ends there. message, if given, receives zlib's reason for a
// refused stream ("" when it has none).
bool zlib_inflate_raw(std::span<const uint8_t> compressed, size_t out_size, std::vector<uint8_t>* out,
                      std::string* message = nullptr);

std::vector<uint8_t> bytes_of(std::string_view text);
std::vector<uint8_t> random_bytes(size_t size, uint32_t seed);

struct TestZipEntry {
  std::string name;  // written as given, backslashes included
  std::vector<uint8_t> data;
  uint16_t method = 8;  // 0 stored, 8 deflated
};

struct TestZip {
  std::vector<uint8_t> bytes;
  std::vector<size_t> local_headers;    // offset of each entry's local header
  std::vector<size_t> central_headers;  // offset of each entry's central header
  size_t end_record = 0;

  void put_u16(size_t at, uint16_t value);
  void put_u32(size_t at, uint32_t value);
};

TestZip build_test_zip(const std::vector<TestZipEntry>& entries, std::string_view comment = {});

}  // namespace VarnlodeV4::modpkg_test
