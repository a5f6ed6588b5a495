// Donor media: a file, cartridge image or disc checked against its declared
// size and SHA-256.
#include <fstream>
#include <system_error>

#include "cdrom/cdrom.h"
#include "modpkg/donor_internal.h"
#include "modpkg/modpkg_internal.h"

namespace fs = std::filesystem;

namespace VarnlodeV4 {

namespace {

// Reads the whole file, which must have exactly the declared size. The caller has already limited
// that size, so the allocation is bounded.
ModBytes read_donor_file(const fs::path& path, const std::string& format, uint64_t size) {
  std::error_code code;
  const uintmax_t actual = fs::file_size(path, code);
  if (code) throw DonorError(code.message());
  if (actual != size) throw DonorError("donor file size does not match");
  // A multiple of 4 lets the swap loops below reach i + 3 without a bounds test, and the minimum
  // ensures that the first four bytes exist.
  if (format == "n64-rom" && (size < 64 || size > 0x4000000 || size % 4 != 0)) throw DonorError("invalid N64 ROM size");
  std::ifstream file(path, std::ios::binary);
  ModBytes bytes(size);
  // The peek catches a file that grew after its size was taken.
  if (!file || !file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)) ||
      file.peek() != std::ifstream::traits_type::eof())
    throw DonorError("cannot read complete donor file");
  if (format == "n64-rom") {
    // Bring the cartridge image into big-endian order before hashing.
    if (bytes[0] == 0x80 && bytes[1] == 0x37 && bytes[2] == 0x12 && bytes[3] == 0x40) {
    } else if (bytes[0] == 0x37 && bytes[1] == 0x80 && bytes[2] == 0x40 && bytes[3] == 0x12) {
      // Swapping each pair turns 37 80 40 12 into 80 37 12 40.
      for (size_t i = 0; i < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
    } else if (bytes[0] == 0x40 && bytes[1] == 0x12 && bytes[2] == 0x37 && bytes[3] == 0x80) {
      // Reversing each group of four turns 40 12 37 80 into 80 37 12 40.
      for (size_t i = 0; i < bytes.size(); i += 4) {
        std::swap(bytes[i], bytes[i + 3]);
        std::swap(bytes[i + 1], bytes[i + 2]);
      }
    } else {
      throw DonorError("unrecognized N64 ROM byte order");
    }
  }
  return bytes;
}

}  // namespace

// Both outputs are optional and cleared first, so after a failure bytes is empty and error holds
// the reason.
bool mod_verify_donor_media(const fs::path& path, const std::string& format, uint64_t size, const std::string& sha256,
                            ModSharedBytes* bytes, std::string* error) {
  if (bytes) bytes->reset();
  if (error) error->clear();
  try {
    // The hash must be in lower case because it is compared as text below.
    if (size < 1 || size > 0x20000000 || !mods_is_lower_sha256(sha256)) throw DonorError("invalid donor size or SHA-256");
    ModBytes data;
    if (format == "file" || format == "n64-rom") {
      data = read_donor_file(path, format, size);
    } else if (format == "psx-disc") {
      DiscImage disc;
      if (!disc.open(path.string().c_str())) throw DonorError("cannot open donor disc");
      data = mods_read_donor_volume(disc, size);
    } else {
      throw DonorError("unsupported donor media format");
    }
    if (mods_sha256_hex(data) != sha256) throw DonorError("donor SHA-256 does not match");
    // Handed over only after the hash matched, as shared read-only data.
    if (bytes) *bytes = std::make_shared<const ModBytes>(std::move(data));
    return true;
  } catch (const std::exception& failure) {
    // Library exceptions, such as a failed allocation, end here too and become a plain refusal.
    if (error) *error = failure.what();
    return false;
  }
}

}  // namespace VarnlodeV4
