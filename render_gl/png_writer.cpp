/*
 * Writes an RGB picture as a PNG without compressing it. The rows are gathered in memory with
 * their filter bytes, wrapped into a zlib stream and only then written as one chunk, so two
 * buffers of about the picture's size exist at once. Single writes are not checked: the stream's
 * error flag is read once at the end, and the file variant keeps its result only if that and the
 * close succeed.
 */
#include "render_gl/png_writer.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "core/core.h"

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// The length field of a stored deflate block has 16 bits, so a block holds at most this many
// bytes.
constexpr size_t kStoredBlock = 65535;

void put_be32(uint8_t* out, uint32_t value) {
  out[0] = uint8_t(value >> 24);
  out[1] = uint8_t(value >> 16);
  out[2] = uint8_t(value >> 8);
  out[3] = uint8_t(value);
}

// The zlib stream of the raw rows: header, stored blocks, Adler-32.
bool build_zlib_stream(const std::vector<uint8_t>& raw, std::vector<uint8_t>& stream) {
  // Each block costs 5 header bytes, the stream 2 in front and 4 of checksum: 70000 raw bytes give
  // blocks of 65535 and 4465 and a stream of 70016. Empty input still gets one block, since the
  // stream needs a final one.
  const size_t blocks = std::max<size_t>(1, (raw.size() + kStoredBlock - 1) / kStoredBlock);
  try {
    stream.resize(raw.size() + 5 * blocks + 6);
  } catch (const std::bad_alloc&) {
    return false;
  }
  uint8_t* out = stream.data();
  *out++ = 0x78;
  *out++ = 0x01;
  size_t done = 0;
  do {
    const size_t length = std::min(kStoredBlock, raw.size() - done);
    *out++ = done + length == raw.size() ? 1 : 0;
    out[0] = uint8_t(length);
    out[1] = uint8_t(length >> 8);
    out[2] = uint8_t(~length);
    out[3] = uint8_t(~length >> 8);
    out += 4;
    std::memcpy(out, raw.data() + done, length);
    out += length;
    done += length;
  } while (done < raw.size());
  put_be32(out, shell_png_adler32(raw.data(), raw.size()));
  out += 4;
  stream.resize(size_t(out - stream.data()));
  return true;
}

}  // namespace

uint32_t shell_png_adler32(const uint8_t* data, size_t length) {
  uint32_t s1 = 1, s2 = 0;
  while (length > 0) {
    // 5552 bytes is the longest run for which s2 surely fits in 32 bits, so the modulo can wait
    // until then. The single byte 97 gives s1 = s2 = 98, hence 0x00620062.
    const size_t run = std::min<size_t>(length, 5552);
    for (size_t i = 0; i < run; ++i) {
      s1 += data[i];
      s2 += s1;
    }
    s1 %= 65521;
    s2 %= 65521;
    data += run;
    length -= run;
  }
  return (s2 << 16) | s1;
}

void gl_png_write_chunk(std::FILE* file, const char type[4], const uint8_t* data, size_t length) {
  uint8_t header[8];
  put_be32(header, uint32_t(length));
  std::memcpy(header + 4, type, 4);
  std::fwrite(header, 1, 8, file);
  if (length > 0) std::fwrite(data, 1, length, file);
  // The CRC starts from all ones and is inverted when written; the length field stays out of it.
  uint32_t crc = psx_crc32_update(0xFFFFFFFFu, header + 4, 4);
  if (length > 0) crc = psx_crc32_update(crc, data, length);
  uint8_t trailer[4];
  put_be32(trailer, ~crc);
  std::fwrite(trailer, 1, 4, file);
}

int shell_write_png_rgb(std::FILE* file, const uint8_t* rgb, unsigned width, unsigned height) {
  std::fwrite(kSignature, 1, sizeof kSignature, file);
  uint8_t ihdr[13] = {};
  put_be32(ihdr, width);
  put_be32(ihdr + 4, height);
  ihdr[8] = 8;  // bit depth
  ihdr[9] = 2;  // RGB
  gl_png_write_chunk(file, "IHDR", ihdr, sizeof ihdr);

  const size_t row_bytes = size_t(width) * 3;
  std::vector<uint8_t> raw;
  std::vector<uint8_t> stream;
  try {
    raw.resize(size_t(height) * (1 + row_bytes));
  } catch (const std::bad_alloc&) {
    // Signature and header are already in the file here, so a result of 0 means the caller must
    // discard it.
    return 0;
  }
  for (size_t y = 0; y < height; ++y) {
    raw[y * (1 + row_bytes)] = 0;  // filter: none
    std::memcpy(&raw[y * (1 + row_bytes) + 1], rgb + y * row_bytes, row_bytes);
  }
  if (!build_zlib_stream(raw, stream)) return 0;
  raw = {};
  gl_png_write_chunk(file, "IDAT", stream.data(), stream.size());
  gl_png_write_chunk(file, "IEND", nullptr, 0);
  return std::ferror(file) ? 0 : 1;
}

bool shell_write_png_file(const char* path, const uint8_t* rgb, unsigned width, unsigned height) {
  const std::string partial = std::string(path) + ".partial";
  std::FILE* file = std::fopen(partial.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = shell_write_png_rgb(file, rgb, width, height) == 1;
  // Closing flushes the last buffered bytes and can fail itself, so it comes before the rename.
  const bool closed = std::fclose(file) == 0;
  std::error_code error;
  if (written && closed) std::filesystem::rename(partial, path, error);
  if (written && closed && !error) return true;
  std::filesystem::remove(partial, error);
  return false;
}
