// Section framing: the 16-byte header and the payload, raw or as a zlib
// stream behind its uncompressed length.
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "savestate/state_format.h"

namespace {

constexpr size_t kFirstCapacity = 256 * 1024;

// Makes room for more bytes beyond used. An append of 600 KiB to an empty stream goes from 256 to
// 512 to 1024 KiB. On failure the old buffer and its contents remain with the stream, for its
// owner to free.
bool grow(SaveStateStream* s, size_t more) {
  if (more <= s->capacity - s->used) return true;
  size_t capacity = s->capacity == 0 ? kFirstCapacity : s->capacity;
  while (capacity - s->used < more) {
    if (capacity > SIZE_MAX / 2) return false;
    capacity *= 2;
  }
  auto* data = static_cast<uint8_t*>(std::realloc(s->data, capacity));
  if (!data) return false;
  s->data = data;
  s->capacity = capacity;
  return true;
}

}  // namespace

bool savestate_stream_append(SaveStateStream* s, const void* data, size_t length) {
  // Returning early also allows a null data pointer for an empty section.
  if (length == 0) return true;
  if (s->file) return std::fwrite(data, 1, length, s->file) == length;
  if (!grow(s, length)) return false;
  std::memcpy(s->data + s->used, data, length);
  s->used += length;
  return true;
}

int savestate_put_raw_section(SaveStateStream* stream, uint32_t id, uint32_t encoding, const void* data,
                              uint64_t length) {
  if (!stream || (length != 0 && !data)) return 0;
  uint8_t header[kSectionHeaderBytes];
  std::memcpy(header, &id, 4);
  std::memcpy(header + 4, &encoding, 4);
  std::memcpy(header + 8, &length, 8);
  return savestate_stream_append(stream, header, sizeof header) && savestate_stream_append(stream, data, length);
}

int savestate_put_section(SaveStateStream* stream, uint32_t id, const void* data, uint64_t length) {
  if (length != 0 && !data) return 0;
  // The stored length has only 4 bytes, so 4 GiB and more must go out raw.
  if (!stream->raw_only && length >= kCompressFrom && length < (1ull << 32)) {
    const uLong bound = compressBound(uLong(length));
    std::unique_ptr<uint8_t, decltype(&std::free)> packed(static_cast<uint8_t*>(std::malloc(4 + bound)), std::free);
    uLongf packed_length = bound;
    // Level 1 is zlib's fastest. If the allocation or the compression fails, control falls through
    // to the raw form, so the section is still written.
    if (packed &&
        compress2(packed.get() + 4, &packed_length, static_cast<const Bytef*>(data), uLong(length), 1) == Z_OK) {
      const uint32_t stored = uint32_t(length);
      std::memcpy(packed.get(), &stored, 4);
      // The section's length covers the 4-byte prefix as well as the packed bytes; the reader
      // subtracts it again.
      return savestate_put_raw_section(stream, id, kSectionZlib, packed.get(), 4 + uint64_t(packed_length));
    }
  }
  return savestate_put_raw_section(stream, id, kSectionRaw, data, length);
}
