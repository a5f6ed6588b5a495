/*
 * Inspects a disc image in two passes that both write into one DiscIdentity. The first mounts the
 * image and records the track layout, its SHA-256 fingerprint and the serial from SYSTEM.CNF. The
 * second looks for the ISO 9660 header, scans the start of the data for a serial and can compute a
 * CRC, through the CHD reader or straight from the data file. The layout pass must run first,
 * since the second pass looks for a boot serial only when none was found. Netplay requirements are
 * compared last, against the collected fields.
 */
#include "cdrom/disc/disc_identity.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "cdrom/disc/cue_sheet.h"
#include "cdrom/disc/disc_image.h"
#include "cdrom/disc/mount_choice.h"
#include "core/core.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kScanBytes = 16 * 1024 * 1024;
constexpr uint32_t kScanSectors = kScanBytes / 2048;
constexpr size_t kCrcBlock = 1024 * 1024;
constexpr size_t kSystemCnfBytes = 4096;

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Needs at least 7 readable bytes: type 1, the standard identifier, then version 1.
bool is_primary_descriptor(const uint8_t* s) { return s[0] == 1 && std::memcmp(s + 1, "CD001", 5) == 0 && s[6] == 1; }

// The volume identifier is 32 bytes at offset 40, padded on the right, so trailing spaces and tabs
// are trimmed. A blank label becomes empty.
std::string label_of(const uint8_t* descriptor) {
  std::string label(reinterpret_cast<const char*>(descriptor + 40), 32);
  while (!label.empty() && (label.back() == ' ' || label.back() == '\t')) label.pop_back();
  return label;
}

bool contains(const std::vector<uint8_t>& buffer, const std::string& text) {
  // std::search finds an empty pattern at the start of a buffer, which would count as a match.
  if (text.empty()) return false;
  return std::search(buffer.begin(), buffer.end(), text.begin(), text.end()) != buffer.end();
}

// Accepts the serial in either spelling found in the scanned bytes, or an equal boot serial. Only
// the expected text is upper-cased, so the bytes in the buffer must already be upper case.
void match_serial(DiscIdentity* id, const std::string& expected, const std::vector<uint8_t>& buffer) {
  std::string e = expected;
  for (char& c : e) c = ascii_upper(c);
  // The file-name spelling of the serial: "SLUS-00594" becomes "SLUS" + "_" + "005" + "." + "94",
  // that is "SLUS_005.94". Text of another shape is searched for unchanged.
  const std::string alternative =
      e.size() == 10 && e[4] == '-' ? e.substr(0, 4) + "_" + e.substr(5, 3) + "." + e.substr(8, 2) : e;
  id->serial_matches =
      contains(buffer, e) || contains(buffer, alternative) || (!id->boot_serial.empty() && id->boot_serial == e);
}

// The serial read from the disc outranks the expected one, which serves only when the disc gave
// none.
void set_region(DiscIdentity* id, const std::string& expected) {
  id->region = disc_region_from_serial(id->boot_serial.empty() ? expected : id->boot_serial);
}

std::string hex(const uint8_t* bytes, size_t n) {
  std::string out;
  // Two digits and the terminating NUL.
  char two[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    out += two;
  }
  return out;
}

void toc_pass(DiscIdentity* id, const fs::path& mount_path) {
  DiscImage image;
  if (!image.open(mount_path.string().c_str())) {
    id->error = "Could not mount the disc image for TOC inspection (missing track FILE or unreadable cue).";
    return;
  }
  // The remaining layout fields are meaningful only once this is set;
  // disc_check_netplay_requirement tests it before reading them.
  id->toc_mounted = 1;
  uint8_t sector[2048];
  // LBA 16 holds the primary volume descriptor. Without one there is no file system to search, and
  // the serial is left to the later byte scan.
  if (image.read_sector(16, sector) && is_primary_descriptor(sector)) {
    std::vector<uint8_t> cnf(kSystemCnfBytes);
    const size_t n = image.read_file("SYSTEM.CNF", cnf.data(), cnf.size());
    id->boot_serial = disc_parse_boot_serial(cnf.data(), n);
  }
  // An image that reports no tracks counts as one, as disc_toc_text does too.
  id->track_count = std::max(image.track_count(), 1);
  id->leadout_lba = image.leadout_lba();
  const std::string text = disc_toc_text(image);
  uint8_t digest[32];
  psx_sha256(reinterpret_cast<const uint8_t*>(text.data()), text.size(), digest);
  id->toc_fingerprint = hex(digest, sizeof digest);
}

// Opens its own DiscImage, because the one used by toc_pass is already gone. A missing header ends
// the inspection before any scan or CRC, with the region taken from the expected serial alone.
void chd_route(DiscIdentity* id, const fs::path& path, const std::string& expected, uint32_t expected_crc,
               bool check_crc, bool compute_crc) {
  DiscImage image;
  if (!image.open(path.string().c_str())) {
    id->error = "Could not open or decode the CHD disc image.";
    return;
  }
  id->image_opened = 1;
  uint8_t sector[2048];
  id->iso_header_found = image.read_sector(16, sector) && is_primary_descriptor(sector);
  if (!id->iso_header_found) {
    id->error = "No ISO9660 CD001 header was found in the CHD data track.";
    id->region = disc_region_from_serial(expected);
    return;
  }
  id->volume_label = label_of(sector);
  // Scans at most 8192 sectors, 16 MiB of user data, or the whole disc if it is shorter.
  const uint32_t k = std::min(image.leadout_lba(), kScanSectors);
  std::vector<uint8_t> buffer(size_t(k) * 2048);
  bool scanned = true;
  for (uint32_t lba = 0; lba < k && scanned; ++lba) scanned = image.read_sector(lba, buffer.data() + size_t(lba) * 2048);
  if (!scanned) {
    id->error = "The CHD header is present, but its data track could not be scanned.";
  } else {
    if (id->boot_serial.empty()) id->boot_serial = disc_parse_boot_serial(buffer.data(), buffer.size());
    if (id->serial_expected) match_serial(id, expected, buffer);
  }
  // Runs after a failed scan as well, since toc_pass may already have supplied the boot serial.
  set_region(id, expected);
  if (!compute_crc) return;
  // The running CRC starts with all bits set and is inverted at the end. It covers every raw
  // 2352-byte sector up to the lead-out, so one unreadable sector leaves crc_valid at 0.
  uint32_t crc = 0xFFFFFFFFu;
  uint8_t raw[2352];
  for (uint32_t lba = 0; lba < image.leadout_lba(); ++lba) {
    if (!image.read_raw_sector(lba, raw)) {
      id->error = "The CHD opened, but a raw sector could not be decoded.";
      return;
    }
    crc = psx_crc32_update(crc, raw, sizeof raw);
  }
  id->disc_crc32 = ~crc;
  id->crc_valid = 1;
  if (check_crc) id->crc_matches = id->disc_crc32 == expected_crc;
}

// Clears the stream state first, because an earlier read that met the end of the file would make
// the seek fail. A short read counts as failure.
bool read_at(std::ifstream& in, uint64_t offset, uint8_t* out, size_t n) {
  in.clear();
  in.seekg(std::streamoff(offset));
  in.read(reinterpret_cast<char*>(out), std::streamsize(n));
  return in.gcount() == std::streamsize(n);
}

// False when the data file cannot be opened (the caller then stops).
bool file_route(DiscIdentity* id, const DiscMountChoice& choice, const std::string& expected,
                uint32_t expected_crc, bool check_crc, bool compute_crc) {
  std::ifstream in(choice.data_file_path, std::ios::binary);
  std::error_code code;
  const uintmax_t size = in ? fs::file_size(choice.data_file_path, code) : 0;
  if (!in || code) {
    id->error = !choice.note.empty() ? choice.note : "Could not open the disc image or its CUE-referenced BIN file.";
    return false;
  }
  id->image_opened = 1;
  uint8_t sector[2048];
  // Raw layout: sector 16 at 16 * 2352 = 37632, plus 24 bytes of sync, header and subheader, gives
  // 37656. The size test is that offset plus 2048, or 39704.
  if (size >= 39704 && read_at(in, 37656, sector, sizeof sector) && is_primary_descriptor(sector))
    id->iso_header_found = 1;
  // Layout with 2048-byte sectors: 16 * 2048 = 32768, and 34816 is the end of that sector. It is
  // tried only after the raw position failed, so `sector` still holds the matching descriptor
  // below.
  if (!id->iso_header_found && size >= 34816 && read_at(in, 32768, sector, sizeof sector) &&
      is_primary_descriptor(sector))
    id->iso_header_found = 1;
  if (!id->iso_header_found) {
    id->error = "No ISO9660 CD001 header was found at the standard PS1 disc locations.";
    // Returns true although no header was found: false is kept for a data file that cannot be
    // opened.
    id->region = disc_region_from_serial(expected);
    return true;
  }
  id->volume_label = label_of(sector);
  // These are file bytes as stored, so for a raw image the 16 MiB include sector headers and error
  // correction data.
  std::vector<uint8_t> buffer(size_t(std::min<uintmax_t>(size, kScanBytes)));
  if (!read_at(in, 0, buffer.data(), buffer.size())) {
    id->error = "The ISO header is present, but the image could not be scanned.";
  } else {
    if (id->boot_serial.empty()) id->boot_serial = disc_parse_boot_serial(buffer.data(), buffer.size());
    if (id->serial_expected) match_serial(id, expected, buffer);
  }
  set_region(id, expected);
  if (!compute_crc) return true;
  in.clear();
  in.seekg(0);
  std::vector<uint8_t> block(kCrcBlock);
  uint32_t crc = 0xFFFFFFFFu;
  while (true) {
    in.read(reinterpret_cast<char*>(block.data()), std::streamsize(block.size()));
    // The last block is normally short and still counts for the bytes it got. The following read
    // then yields nothing and ends the loop.
    const std::streamsize got = in.gcount();
    if (got <= 0) break;
    crc = psx_crc32_update(crc, block.data(), uint64_t(got));
  }
  id->disc_crc32 = ~crc;
  id->crc_valid = 1;
  if (check_crc) id->crc_matches = id->disc_crc32 == expected_crc;
  return true;
}

}  // namespace

// The fingerprint is a hash of exactly this text, so any change to its wording, order or line ends
// changes every fingerprint. A lone 1000-sector data file gives tracks=1, leadout=1000 and one
// line "t=1,a=0,start=0,pregap=0".
std::string disc_toc_text(const DiscImage& image) {
  const int count = image.track_count() < 2 ? 1 : image.track_count();
  std::string text = "varnlode-toc-v1\ntracks=" + std::to_string(count) + "\nleadout=" +
                     std::to_string(image.leadout_lba()) + "\n";
  for (int i = 1; i <= count; ++i)
    text += "t=" + std::to_string(i) + ",a=" + std::to_string(image.track_is_audio(i)) +
            ",start=" + std::to_string(image.track_start(i)) + ",pregap=" + std::to_string(image.track_pregap_start(i)) +
            "\n";
  return text;
}

DiscIdentity disc_inspect(const fs::path& image_path, const std::string& expected_serial, uint32_t expected_crc,
                          bool check_crc, bool compute_crc, const std::optional<NetplayDiscRequirement>& requirement) {
  DiscIdentity id;
  id.serial_expected = !expected_serial.empty();
  id.crc_check_requested = check_crc;
  const DiscMountChoice choice = disc_resolve_mount_path(image_path);
  id.mounted_via_cue = choice.via_cue;
  id.cue_fell_back = choice.cue_fell_back;
  id.switched_to_cue = choice.switched_to_cue;
  toc_pass(&id, choice.mount_path);
  if (disc_path_has_extension(choice.mount_path, ".chd")) {
    chd_route(&id, choice.mount_path, expected_serial, expected_crc, check_crc, compute_crc);
  } else if (!file_route(&id, choice, expected_serial, expected_crc, check_crc, compute_crc)) {
    // With a requirement present, the check below decides netplay_ok itself.
    if (!requirement && !id.toc_mounted) id.netplay_ok = 0;
  }
  if (requirement) disc_check_netplay_requirement(&id, *requirement);
  return id;
}

// Starts from a clean verdict, so it may be repeated on the same identity. The first failed
// condition supplies the refusal, and the mount test comes first because the later ones compare
// values that only a mounted layout fills.
void disc_check_netplay_requirement(DiscIdentity* id, const NetplayDiscRequirement& r) {
  id->netplay_ok = 1;
  id->netplay_refusal.clear();
  char text[160];
  const auto refuse = [id](const std::string& why) {
    id->netplay_ok = 0;
    id->netplay_refusal = why;
  };
  if (!id->toc_mounted) return refuse("Disc TOC could not be opened for netplay.");
  if (r.require_cue && (id->cue_fell_back || !id->mounted_via_cue))
    return refuse("Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.");
  if (r.required_tracks > 0 && r.required_tracks != id->track_count) {
    std::snprintf(text, sizeof text, "Disc has %d track(s); netplay requires %d (use the supported multi-track .cue dump).",
                  id->track_count, r.required_tracks);
    return refuse(text);
  }
  if (r.check_leadout && id->leadout_lba != r.required_leadout_lba) {
    std::snprintf(text, sizeof text, "Disc lead-out LBA %u != required %u.", id->leadout_lba, r.required_leadout_lba);
    return refuse(text);
  }
  if (!r.required_disc_fp.empty() && r.required_disc_fp != id->toc_fingerprint)
    return refuse("Disc TOC fingerprint does not match this build's required dump.");
}

// Turns "cdrom:\SLUS_005.94;1" into "SLUS-00594". A "CDROM:" not followed by a valid serial does
// not end the search; the scan goes on with the next byte. Null or too short input gives an empty
// string.
std::string disc_parse_boot_serial(const uint8_t* bytes, size_t length) {
  if (!bytes) return {};
  // Written as a sum so that a length below 6 cannot wrap; at least one byte must follow the
  // prefix.
  for (size_t i = 0; i + 6 < length; ++i) {
    bool hit = true;
    for (size_t k = 0; k < 6 && hit; ++k) hit = ascii_upper(char(bytes[i + k])) == "CDROM:"[k];
    if (!hit) continue;
    size_t p = i + 6;
    while (p < length && (bytes[p] == '\\' || bytes[p] == '/')) ++p;
    std::string token;
    // Stops at white space, NUL or the ";1" version suffix. The length limit keeps binary data
    // from growing the token without end.
    while (p < length && token.size() <= 32) {
      const char c = char(bytes[p]);
      if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
      token += c;
      ++p;
    }
    // Drops folders: "EXE\SLUS_005.94" keeps only "SLUS_005.94".
    const size_t last = token.find_last_of("\\/");
    if (last != std::string::npos) token = token.substr(last + 1);
    std::string kept;
    for (char c : token)
      if (is_letter(c) || is_digit(c)) kept += ascii_upper(c);
    // Four letters, then five digits; characters after the ninth are ignored.
    if (kept.size() >= 9 && std::all_of(kept.begin(), kept.begin() + 4, is_letter) &&
        std::all_of(kept.begin() + 4, kept.begin() + 9, is_digit))
      return kept.substr(0, 4) + "-" + kept.substr(4, 5);
  }
  return {};
}

// Only the first four characters count, in either case. An unknown or shorter prefix gives an
// empty region.
std::string disc_region_from_serial(const std::string& serial) {
  if (serial.size() < 4) return {};
  std::string prefix = serial.substr(0, 4);
  for (char& c : prefix) c = ascii_upper(c);
  for (const char* p : {"SCUS", "SLUS", "LSP9"})
    if (prefix == p) return "NTSC-U";
  for (const char* p : {"SCES", "SLES", "SCED", "SLED"})
    if (prefix == p) return "PAL";
  for (const char* p : {"SCPS", "SLPS", "SLPM", "SCPM", "ESPM"})
    if (prefix == p) return "NTSC-J";
  return {};
}
