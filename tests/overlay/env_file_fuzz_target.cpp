// Fuzz entry over the environment-file reader of the capture location: the
// values it gives are single lines, and each came from a line naming its key.
#include <string>

#include "overlay/capture_location.h"
#include "tests/support/fuzz_entry.h"

std::string fuzz_check(std::span<const uint8_t> input) {
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  std::string captures;
  std::string root;
  const bool found = overlay_env_file_parse(text, captures, root);
  for (const std::string* value : {&captures, &root}) {
    if (value->find('\n') != std::string::npos) return "a value spans lines";
    if (!value->empty() && !found) return "a value without its key";
  }
  if (found && text.find("PSX_OVERLAY_CAPTURE") == std::string_view::npos) return "found a key the text lacks";
  return "";
}
