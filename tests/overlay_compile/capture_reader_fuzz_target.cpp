// Fuzz entry over the driver's capture reader: an accepted file holds only
// entries whose every address lies word-aligned inside its own bytes, and
// the shards planned from it translate nothing outside them.
#include "tests/support/fuzz_entry.h"
#include "tools/overlay_compile/overlay_compile.h"

std::string fuzz_check(std::span<const uint8_t> input) {
  using namespace VarnlodeV4;
  std::vector<CaptureEntry> entries;
  std::string error;
  if (!parse_capture_file(input, entries, error)) return error.empty() ? "refusal without a reason" : "";
  for (const CaptureEntry& e : entries) {
    if ((e.load_addr & 0xE0000FFFu) != 0x80000000u) return "accepted a load address off a KSEG0 page";
    if (e.bytes.empty() || e.bytes.size() > 0x800000) return "accepted bytes of a bad size";
  }
  for (const ShardJob& job : plan_shards(entries)) {
    for (uint32_t entry : job.entries) {
      if ((entry & 3) || entry < job.load_address || entry - job.load_address >= job.bytes->size())
        return "planned a function outside its bytes";
    }
  }
  return "";
}
