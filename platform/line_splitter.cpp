// Splitting a child's output stream into lines as the chunks arrive.
#include "platform/platform.h"

namespace VarnlodeV4 {

void LineSplitter::feed(std::string_view bytes, const LineHandler& on_line) {
  for (const char byte : bytes) {
    if (byte == '\n') {
      on_line(line_, overflowed_);
      line_.clear();
      overflowed_ = false;
    } else if (line_.size() < max_line_length_) {
      line_.push_back(byte);
    } else {
      overflowed_ = true;
    }
  }
}

void LineSplitter::finish(const LineHandler& on_line) {
  if (line_.empty() && !overflowed_) return;
  on_line(line_, overflowed_);
  line_.clear();
  overflowed_ = false;
}

}  // namespace VarnlodeV4
