// Fuzz entry over the raw DEFLATE decoder, against zlib. The input is the
// declared size (two bytes, little-endian) and then the stream.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modpkg/inflate.h"
#include "tests/modpkg/zip_test_archive.h"
#include "tests/support/fuzz_entry.h"

namespace {

// zlib refuses incomplete prefix codes, which the decoder keeps (their free
// patterns fail only when a stream uses them); every other refusal is shared.
bool refused_for_an_incomplete_code(std::string_view zlib_message) {
  return zlib_message == "invalid code lengths set" || zlib_message == "invalid literal/lengths set" ||
         zlib_message == "invalid distances set";
}

}  // namespace

std::string fuzz_check(std::span<const uint8_t> input) {
  using namespace VarnlodeV4;
  if (input.size() < 2) return "";
  const size_t size = input[0] | size_t(input[1]) << 8;
  const std::span<const uint8_t> stream = input.subspan(2);
  std::vector<uint8_t> ours(size);
  const bool ours_ok = inflate_raw(stream, ours);
  std::vector<uint8_t> theirs;
  std::string message;
  const bool theirs_ok = modpkg_test::zlib_inflate_raw(stream, size, &theirs, &message);
  if (theirs_ok && !ours_ok) return "zlib decodes a stream the decoder refuses";
  if (theirs_ok && ours != theirs) return "the decoder and zlib decode different bytes";
  if (ours_ok && !theirs_ok && !refused_for_an_incomplete_code(message))
    return "the decoder accepts a stream zlib refuses: " + message;
  return "";
}
