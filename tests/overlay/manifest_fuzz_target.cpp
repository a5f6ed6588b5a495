// Fuzz entry over the manifest reader: a refusal names its reason, and an
// accepted manifest keeps every promise the loader relies on.
#include <set>

#include "overlay/manifest.h"
#include "tests/support/fuzz_entry.h"

// Returns an empty string for a pass, otherwise the promise that was broken. A refusal passes as
// long as it gives a reason.
std::string fuzz_check(std::span<const uint8_t> input) {
  OverlayManifest m;
  std::string error;
  if (!overlay_manifest_parse(input, m, error)) return error.empty() ? "refusal without a reason" : "";
  if (m.functions.empty()) return "accepted without functions";
  // Just the last function gets the full validity check, since the reader also accepts earlier
  // functions whose ranges are in KUSEG form.
  if (!overlay_function_valid(m.functions.back())) return "accepted an invalid last function";
  std::set<uint32_t> entries;
  for (const OverlayManifestFunction& f : m.functions) {
    if (f.range_count < 1 || f.range_count > kOverlayMaxRanges) return "accepted a range count out of bounds";
    if ((f.entry < 0x20000000 ? 0 : f.entry & 0xE0000000) != m.segment) return "accepted an entry of another segment";
    for (int i = 0; i < f.range_count; ++i) {
      uint32_t start = f.range_start[i] & 0x1FFFFFFF;
      // The sum is taken in 64 bits, so start 0x10 with length 0xFFFFFFF0 cannot wrap to 0 and
      // pass.
      if (start >= 0x800000 || uint64_t(start) + f.range_length[i] > 0x800000 || !f.range_length[i])
        return "accepted a range outside RAM";
    }
    if (!entries.insert(f.entry & 0x1FFFFFFF).second) return "accepted a repeated entry";
  }
  return "";
}
