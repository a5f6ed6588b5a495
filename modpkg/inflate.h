// Raw DEFLATE decoding for the entries of mod package archives.
#pragma once

#include <cstdint>
#include <span>

namespace VarnlodeV4 {

// Decodes one raw DEFLATE stream (no zlib or gzip wrapper) into out, whose size
// is the exact decoded size the archive declares. Blocks are decoded up to the
// final one; bytes after it are ignored. Fails on truncated or malformed input
// and when the stream would produce more or fewer bytes than out holds. On
// failure out holds unspecified bytes.
bool inflate_raw(std::span<const uint8_t> compressed, std::span<uint8_t> out);

}  // namespace VarnlodeV4
