// Fuzz entry over the [recompiler] seeds file reader: what it accepts is
// word-aligned and reads back the same when written out again; what it
// refuses names the file and a line.
#include <fmt/format.h>

#include "tests/support/fuzz_entry.h"
#include "tools/generate/translation.h"

std::string fuzz_check(std::span<const uint8_t> input) {
  const std::string text(reinterpret_cast<const char*>(input.data()), input.size());
  std::vector<uint32_t> seeds;
  std::string error;
  if (!generate_parse_seeds(text, "seeds.txt", seeds, error)) {
    return error.rfind("seeds.txt: line ", 0) == 0 ? "" : "a refusal that names no line: " + error;
  }
  std::string written;
  for (uint32_t s : seeds) {
    if (s & 3) return "an unaligned seed was accepted";
    written += fmt::format("{:08X}\n", s);
  }
  std::vector<uint32_t> again;
  if (!generate_parse_seeds(written, "seeds.txt", again, error) || again != seeds) return "seeds read back different";
  return "";
}
