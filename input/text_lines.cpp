/*
 * Small text helpers, plus a reader that feeds a stream to a line splitter in chunks and passes on
 * the lines that fit.
 */
#include "input/text_lines.h"

#include <cctype>

#include "platform/platform.h"

namespace {

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

// The result points into the caller's text, which must outlive it.
std::string_view input_trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string input_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

void input_read_lines(std::istream& in, size_t longest, const std::function<void(std::string_view)>& on_line) {
  VarnlodeV4::LineSplitter splitter(longest);
  const auto hand_over = [&on_line](std::string_view line, bool overflowed) {
    if (!overflowed) on_line(line);
  };
  char chunk[4096];
  // The last, short read fails yet still delivers bytes, hence the gcount test: 5000 bytes arrive
  // as 4096 and 904.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
    splitter.feed(std::string_view(chunk, size_t(in.gcount())), hand_over);
  splitter.finish(hand_over);
}
