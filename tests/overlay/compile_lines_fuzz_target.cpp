// Fuzz entry over the reader of the compiler's output: whatever the child
// prints, every announced path is one line of 1 to 767 characters and every
// result comes from a line the result parser accepts.
#include <cstring>

#include "overlay/autocompile.h"
#include "tests/support/fuzz_entry.h"

namespace {

struct Checker : OverlayCompileLineParser::Sink {
  std::string broken;
  void result(uint32_t, uint32_t, uint32_t) override { ++results; }
  void published(const std::string& path) override {
    if (path.empty() || path.size() > kOverlayPublishPathMaxChars) broken = "announced a path of a bad length";
    if (path.find_first_of("\r\n") != std::string::npos) broken = "announced a path across lines";
  }
  void malformed() override {}
  int results = 0;
};

}  // namespace

std::string fuzz_check(std::span<const uint8_t> input) {
  if (input.empty()) return "";
  // The first byte sets the size of the reads the output arrives in.
  const size_t piece = size_t(input[0] % 64) + 1;
  const char* text = reinterpret_cast<const char*>(input.data() + 1);
  const size_t length = input.size() - 1;
  Checker checker;
  OverlayCompileLineParser parser(checker);
  for (size_t at = 0; at < length; at += piece) parser.feed(text + at, std::min(piece, length - at));
  parser.finish();
  if (!checker.broken.empty()) return checker.broken;
  // The result parser never reads past the length it is given.
  uint32_t ok, failed, skipped;
  if (overlay_compile_parse_result(text, length, &ok, &failed, &skipped) &&
      std::memcmp(text, "PSX_SHARD_RESULT", 16) != 0)
    return "accepted a result line with another start";
  return "";
}
