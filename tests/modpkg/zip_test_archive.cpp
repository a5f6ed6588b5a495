/*
 * Gives tests a reference DEFLATE coder and decoder through zlib, and ZIP archives built in
 * memory. Building runs in one pass: the local records with their payloads, then the central
 * directory that points back at them, then the end record. The offsets noted on the way are what a
 * test hands to the put functions to overwrite a field. Numbers go out low byte first, and sizes
 * are narrowed to their field's width unchecked, so archives must stay small.
 */
#include "tests/modpkg/zip_test_archive.h"

#include <stdexcept>

namespace VarnlodeV4::modpkg_test {

// Negative window bits make zlib emit a bare stream without header or checksum, the form a ZIP
// entry holds.
std::vector<uint8_t> zlib_deflate_raw(std::span<const uint8_t> data, const DeflateSettings& settings) {
  z_stream z{};
  if (deflateInit2(&z, settings.level, Z_DEFLATED, -settings.window_bits, settings.mem_level,
                   settings.strategy) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  // deflateBound depends on the level, window and memory settings, so it is asked after
  // deflateInit2. With that much room a single Z_FINISH call can complete the stream.
  std::vector<uint8_t> out(deflateBound(&z, uLong(data.size())) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  // Judged after deflateEnd, so the throw does not leave zlib's state allocated.
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return out;
}

bool zlib_inflate_raw(std::span<const uint8_t> compressed, size_t out_size, std::vector<uint8_t>* out,
                      std::string* message) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  out->assign(out_size, 0);
  z.next_in = const_cast<Bytef*>(compressed.data());
  z.avail_in = uInt(compressed.size());
  // zlib refuses a null output pointer even when no output is due.
  uint8_t none = 0;
  // With avail_out at 0 nothing is written through this pointer.
  z.next_out = out_size ? out->data() : &none;
  z.avail_out = uInt(out_size);
  const int rc = inflate(&z, Z_FINISH);
  // Both tests are needed: too little room ends without Z_STREAM_END, while a stream of 5 bytes
  // where 8 were asked for ends properly but short.
  const bool ended = rc == Z_STREAM_END && z.total_out == out_size;
  if (message) *message = z.msg ? z.msg : "";
  inflateEnd(&z);
  return ended;
}

std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> random_bytes(size_t size, uint32_t seed) {
  std::vector<uint8_t> out(size);
  // A state of 0 would stay 0 under the shifts below, hence the added 1. Seed 0 starts at 1,
  // becomes 0x42021 after one round and yields 0x21 as its first byte; equal seeds repeat the same
  // bytes.
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = uint8_t(x);
  }
  return out;
}

void TestZip::put_u16(size_t at, uint16_t value) {
  // at() throws when the field would pass the end, so a wrong offset cannot grow the archive.
  bytes.at(at) = uint8_t(value);
  bytes.at(at + 1) = uint8_t(value >> 8);
}

void TestZip::put_u32(size_t at, uint32_t value) {
  put_u16(at, uint16_t(value));
  put_u16(at + 2, uint16_t(value >> 16));
}

namespace {

void append_u16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void append_u32(std::vector<uint8_t>& out, uint32_t v) {
  append_u16(out, uint16_t(v));
  append_u16(out, uint16_t(v >> 16));
}

void append(std::vector<uint8_t>& out, std::span<const uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

TestZip build_test_zip(const std::vector<TestZipEntry>& entries, std::string_view comment) {
  TestZip zip;
  std::vector<uint8_t>& out = zip.bytes;
  struct Written {
    uint32_t crc, compressed, uncompressed;
  };
  std::vector<Written> written;
  for (const TestZipEntry& e : entries) {
    // Any method but 8 stores the data unchanged, yet its number is still written to both headers.
    const std::vector<uint8_t> payload = e.method == 8 ? zlib_deflate_raw(e.data) : e.data;
    const Written w{uint32_t(crc32(0, e.data.data(), uInt(e.data.size()))), uint32_t(payload.size()),
                    uint32_t(e.data.size())};
    zip.local_headers.push_back(out.size());
    append_u32(out, 0x04034b50);
    append_u16(out, 20);  // version needed
    append_u16(out, 0);   // flags
    append_u16(out, e.method);
    append_u32(out, 0);  // time and date
    append_u32(out, w.crc);
    append_u32(out, w.compressed);
    append_u32(out, w.uncompressed);
    append_u16(out, uint16_t(e.name.size()));
    append_u16(out, 0);  // extra field
    append(out, bytes_of(e.name));
    append(out, payload);
    written.push_back(w);
  }
  const size_t directory_offset = out.size();
  for (size_t i = 0; i < entries.size(); ++i) {
    const TestZipEntry& e = entries[i];
    zip.central_headers.push_back(out.size());
    append_u32(out, 0x02014b50);
    append_u16(out, 20);  // version made by
    append_u16(out, 20);  // version needed
    append_u16(out, 0);   // flags
    append_u16(out, e.method);
    append_u32(out, 0);  // time and date
    append_u32(out, written[i].crc);
    append_u32(out, written[i].compressed);
    append_u32(out, written[i].uncompressed);
    append_u16(out, uint16_t(e.name.size()));
    append_u16(out, 0);  // extra field
    append_u16(out, 0);  // comment
    append_u16(out, 0);  // disk number
    append_u16(out, 0);  // internal attributes
    append_u32(out, 0);  // external attributes
    append_u32(out, uint32_t(zip.local_headers[i]));
    append(out, bytes_of(e.name));
  }
  zip.end_record = out.size();
  append_u32(out, 0x06054b50);
  append_u16(out, 0);  // this disk
  append_u16(out, 0);  // directory's disk
  append_u16(out, uint16_t(entries.size()));
  append_u16(out, uint16_t(entries.size()));
  // A stored entry "a" of 5 bytes takes 30 + 1 + 5 = 36 bytes, so the directory starts at 36, is
  // 46 + 1 = 47 long, and the end record sits at 83.
  append_u32(out, uint32_t(zip.end_record - directory_offset));
  append_u32(out, uint32_t(directory_offset));
  append_u16(out, uint16_t(comment.size()));
  append(out, bytes_of(comment));
  return zip;
}

}  // namespace VarnlodeV4::modpkg_test
