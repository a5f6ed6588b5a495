// Fuzz entry over disc identification: the input is both a 2048-byte-sector
// image (inspected as start-up and netplay do: volume descriptor, sector
// scan, boot serial from SYSTEM.CNF, layout fingerprint) and a SYSTEM.CNF
// text on its own. A serial is "ABCD-12345" or empty, a region one of the
// three or empty, a fingerprint 64 lower-case hexadecimal digits or empty.
#include <algorithm>
#include <cctype>

#include "cdrom/disc/disc_identity.h"
#include "tests/cdrom/disc_fuzz_checks.h"
#include "tests/support/fuzz_entry.h"

namespace {

std::string check_serial(const std::string& serial) {
  if (serial.empty()) return "";
  const bool shaped = serial.size() == 10 && serial[4] == '-' &&
                      std::all_of(serial.begin(), serial.begin() + 4, [](char c) { return c >= 'A' && c <= 'Z'; }) &&
                      std::all_of(serial.begin() + 5, serial.end(), [](char c) { return c >= '0' && c <= '9'; });
  return shaped ? "" : "a serial shaped otherwise: " + serial;
}

std::string check_region(const std::string& region) {
  for (const char* known : {"", "NTSC-U", "PAL", "NTSC-J"})
    if (region == known) return "";
  return "an unknown region: " + region;
}

}  // namespace

std::string fuzz_check(std::span<const uint8_t> input) {
  static const FuzzScratch scratch;
  const std::string text_serial = disc_parse_boot_serial(input.data(), input.size());
  if (std::string broken = check_serial(text_serial); !broken.empty()) return "SYSTEM.CNF text: " + broken;
  if (std::string broken = check_region(disc_region_from_serial(text_serial)); !broken.empty()) return broken;

  const std::filesystem::path path = disc_fuzz_input_file(scratch, "disc.iso", input);
  NetplayDiscRequirement requirement;
  requirement.required_tracks = 1;
  const DiscIdentity id = disc_inspect(path, "SLUS-00001", 0, false, true, requirement);
  if (std::string broken = check_serial(id.boot_serial); !broken.empty()) return broken;
  if (std::string broken = check_region(id.region); !broken.empty()) return broken;
  if (!id.toc_fingerprint.empty() &&
      (id.toc_fingerprint.size() != 64 || !std::all_of(id.toc_fingerprint.begin(), id.toc_fingerprint.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
      })))
    return "a fingerprint that is not 64 lower-case hexadecimal digits";
  // The expected serial matches as the boot file's, or as text anywhere in
  // the sectors scanned (either spelling).
  const auto holds = [&](const std::string& text) {
    return std::search(input.begin(), input.end(), text.begin(), text.end()) != input.end();
  };
  if (id.serial_matches && id.boot_serial != "SLUS-00001" && !holds("SLUS-00001") && !holds("SLUS_000.01"))
    return "a serial match without the serial";
  if (!id.image_opened && (id.iso_header_found || !id.boot_serial.empty())) return "facts about an image not opened";
  return "";
}
