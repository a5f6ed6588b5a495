/*
 * Turns the text of a shard manifest into a list of guest functions, refusing the whole text at
 * the first fault. The file reader checks type and size, loads the bytes and hands them to the
 * parser, which goes line by line and appends each R range to the latest F function. Once all
 * lines are read, the last function gets the strict validity check and the whole list a looser
 * one. The result is built in a local object and moved to the caller only on success, so a failure
 * leaves the caller's manifest untouched.
 */
#include "overlay/manifest.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string_view>

namespace {

// Drops the top three address bits, so 0x80010000 and 0xA0010000 both become 0x00010000 and
// compare as the same RAM.
constexpr uint32_t kPhysMask = 0x1FFFFFFF;
constexpr uint32_t kRamLimit = 0x800000;
constexpr size_t kLineLimit = 128;
// A manifest names at most a few thousand functions; anything far larger is
// not one of ours.
constexpr uint64_t kFileLimit = 64ull << 20;

bool space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// The top three bits name the segment: 0x80012340 gives 0x80000000, and anything below 0x20000000
// gives 0.
uint32_t segment_of(uint32_t address) { return address < 0x20000000 ? 0 : address & 0xE0000000; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The record's fields: exactly `count` of at most `digits` hexadecimal
// digits each, then only white space.
bool fields(std::string_view rest, int count, int digits, uint64_t* out) {
  size_t at = 0;
  for (int i = 0; i < count; ++i) {
    while (at < rest.size() && space(rest[at])) ++at;
    int used = 0;
    uint64_t value = 0;
    while (at < rest.size() && hex_digit(rest[at]) >= 0) {
      // The digit cap also keeps values in range: 8 digits fit the 32-bit casts in the parser and
      // 16 exactly fill the uint64_t. Leading zeros count as digits.
      if (++used > digits) return false;
      value = value << 4 | uint64_t(hex_digit(rest[at++]));
    }
    if (used == 0) return false;
    // A field must end at white space or the end of the line, so "12G" is refused rather than read
    // as 0x12.
    if (at < rest.size() && !space(rest[at])) return false;
    out[i] = value;
  }
  while (at < rest.size() && space(rest[at])) ++at;
  return at == rest.size();
}

// Checks every function must pass, the last one's validity aside.
bool functions_sound(const std::vector<OverlayManifestFunction>& functions, std::string& error) {
  // Holds physical addresses, so entries 0x80010000 and 0xA0010000 count as duplicates.
  std::set<uint32_t> entries;
  for (const OverlayManifestFunction& f : functions) {
    if (f.range_count < 1 || f.range_count > kOverlayMaxRanges) {
      error = "function without ranges";
      return false;
    }
    uint32_t entry = f.entry & kPhysMask;
    bool holds_entry = false;
    for (int i = 0; i < f.range_count; ++i) {
      uint32_t start = f.range_start[i] & kPhysMask;
      // The sum is taken in 64 bits because a length near 0xFFFFFFFF would wrap in 32. A range may
      // end exactly at the limit: 0x7FFFFC plus 4 passes.
      if (start >= kRamLimit || uint64_t(start) + f.range_length[i] > kRamLimit) {
        error = "range outside RAM";
        return false;
      }
      holds_entry |= start <= entry && entry < start + f.range_length[i];
    }
    if (!holds_entry) {
      error = "no range holds the entry";
      return false;
    }
    if (!entries.insert(entry).second) {
      error = "two functions share an entry";
      return false;
    }
  }
  return true;
}

}  // namespace

// Stricter than functions_sound: it also demands word alignment, a known segment, range starts in
// KSEG0 form and ranges that do not overlap.
int32_t overlay_function_valid(const OverlayManifestFunction& f) {
  if (!f.created || f.range_count < 1 || f.range_count > kOverlayMaxRanges) return 0;
  uint32_t segment = segment_of(f.entry), entry = f.entry & kPhysMask;
  if ((segment != 0 && segment != 0x80000000 && segment != 0xA0000000) || entry >= kRamLimit || (entry & 3)) return 0;
  bool holds_entry = false;
  for (int i = 0; i < f.range_count; ++i) {
    uint32_t start = f.range_start[i], length = f.range_length[i];
    if (start < 0x80000000 || start > 0x807FFFFF || (start & 3)) return 0;
    uint32_t phys = start & kPhysMask;
    if (length < 4 || (length & 3) || uint64_t(phys) + length > kRamLimit) return 0;
    for (int j = 0; j < i; ++j) {
      uint32_t other = f.range_start[j] & kPhysMask;
      // Half-open overlap test: 0x1000 with length 0x10 only touches a range at 0x1010, which
      // passes, but collides with one at 0x100C.
      if (phys < other + f.range_length[j] && other < phys + length) return 0;
    }
    // The entry's whole word must lie in the range. The length is at least 4 here, so the
    // subtraction cannot wrap below the start.
    holds_entry |= phys <= entry && entry <= phys + length - 4;
  }
  return holds_entry ? 1 : 0;
}

bool overlay_manifest_parse(std::span<const uint8_t> text, OverlayManifest& out, std::string& error) {
  static constexpr std::string_view kHeader = "# varnlode overlay provenance ";
  OverlayManifest m;
  bool segment_seen = false, headed = false;
  size_t line_number = 0;
  auto bad = [&](const char* why) {
    error = "line " + std::to_string(line_number) + ": " + why;
    return false;
  };
  const std::string_view all(reinterpret_cast<const char*>(text.data()), text.size());
  for (size_t at = 0; at < all.size();) {
    size_t end = all.find('\n', at);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = all.substr(at, end - at);
    at = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kLineLimit) return bad("longer than 128 characters");
    if (std::any_of(line.begin(), line.end(), [](char c) { return c == 0 || (c & 0x80); }))
      return bad("NUL or byte above 0x7F");
    if (line.starts_with(kHeader)) {
      // Only a single, recognised header gives 1 or 2. A second header sets -1, even when it
      // repeats the first.
      m.provenance = headed                                              ? -1
                     : line == "# varnlode overlay provenance hosted-v1" ? 1
                     : line == "# varnlode overlay provenance orphan-v1" ? 2
                                                                         : -1;
      headed = true;
      continue;
    }
    size_t lead = 0;
    while (lead < line.size() && space(line[lead])) ++lead;
    // A record letter must stand alone before white space, so "Foo" is skipped, and so is a bare
    // "F" at the end of a line.
    if (lead + 1 >= line.size() || !space(line[lead + 1])) continue;  // comment or blank
    char record = line[lead];
    std::string_view rest = line.substr(lead + 1);
    uint64_t v[2];
    switch (record) {
      case 'S':
        if (!fields(rest, 1, 8, v)) return bad("malformed S record");
        if (v[0] != 0 && v[0] != 0x80000000 && v[0] != 0xA0000000) return bad("unknown segment");
        // The segment must be settled before the first function, since each F entry is checked
        // against it. Without an S record it stays 0x80000000.
        if (segment_seen || !m.functions.empty()) return bad("S record repeated or after a function");
        segment_seen = true;
        m.segment = uint32_t(v[0]);
        break;
      case 'P':
        if (!fields(rest, 1, 16, v)) return bad("malformed P record");
        if (m.has_pair) return bad("second P record");
        m.has_pair = true;
        m.pair_id = v[0];
        break;
      case 'F': {
        if (!fields(rest, 2, 8, v)) return bad("malformed F record");
        if (segment_of(uint32_t(v[0])) != m.segment) return bad("entry outside the manifest's segment");
        OverlayManifestFunction f;
        f.entry = uint32_t(v[0]);
        f.expected_crc = uint32_t(v[1]);
        f.created = 1;
        m.functions.push_back(f);
        break;
      }
      case 'R': {
        if (!fields(rest, 2, 8, v)) return bad("malformed R record");
        // The fields were already checked, so a malformed R record is refused even before the
        // first function.
        if (m.functions.empty()) break;  // no function to belong to
        OverlayManifestFunction& f = m.functions.back();
        // Checked before the write below, which would otherwise run past the fixed arrays.
        if (f.range_count == kOverlayMaxRanges) return bad("more than 16 ranges");
        if (v[1] == 0) return bad("empty range");
        f.range_start[f.range_count] = uint32_t(v[0]);
        f.range_length[f.range_count] = uint32_t(v[1]);
        ++f.range_count;
        break;
      }
      default:
        break;  // not a record letter: a comment
    }
  }
  if (m.functions.empty()) {
    error = "no functions";
    return false;
  }
  // Only the last function must pass the strict check. An earlier one that fails it does not
  // refuse the manifest if functions_sound accepts it.
  if (!overlay_function_valid(m.functions.back())) {
    error = "last function invalid";
    return false;
  }
  if (!functions_sound(m.functions, error)) return false;
  out = std::move(m);
  return true;
}

bool overlay_read_manifest(const std::string& path, OverlayManifest& out, std::string& error) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "no manifest";
    return false;
  }
  if (uint64_t(st.st_size) > kFileLimit) {
    error = "manifest too large";
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = "manifest unreadable";
    return false;
  }
  std::vector<uint8_t> bytes(size_t(st.st_size));
  // A file that shrank since the stat gives a short read and is refused. An empty file passes here
  // and fails in the parser as having no functions.
  bool ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  std::fclose(f);
  if (!ok) {
    error = "manifest unreadable";
    return false;
  }
  return overlay_manifest_parse(bytes, out, error);
}
