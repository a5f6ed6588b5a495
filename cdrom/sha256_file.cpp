// Whole-file digest with the program's own SHA-256: Linux offers no system
// hash provider that this needs, so the digest is always computed here.
#include <cstdio>
#include <memory>

#include "cdrom/cdrom.h"
#include "core/core.h"

namespace {

constexpr size_t kBlockSize = 1048576;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

int sha256_file(const char* path, uint8_t digest[32]) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file) return 1;
  const auto buffer = std::make_unique<uint8_t[]>(kBlockSize);
  Sha256State state;
  psx_sha256_init(&state);
  for (;;) {
    const size_t got = std::fread(buffer.get(), 1, kBlockSize, file.get());
    if (got > 0) psx_sha256_update(&state, buffer.get(), got);
    if (got < kBlockSize) break;
  }
  if (std::ferror(file.get()) || !std::feof(file.get())) return 2;
  psx_sha256_final(&state, digest);
  return 0;
}
