#include "shell/game_module_identity.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "core/core.h"

namespace {

// Sixteen digits tell two images apart for a reader; the comparison uses all.
std::string short_digest(const uint8_t digest[32]) {
  std::string out;
  for (int i = 0; i < 8; ++i) out += fmt::format("{:02x}", digest[i]);
  return out;
}

}  // namespace

std::string shell_game_module_mismatch(const GameModuleTables& module, uint32_t load_address, const uint8_t* text,
                                       size_t bytes, const std::string& image) {
  if (module.entry_count == 0) return {};
  // The module's words are a prefix of the executable's text, which the
  // EXE format pads to whole sectors.
  const uint32_t compared = uint32_t(std::min<size_t>(bytes, module.text_bytes));
  uint8_t digest[32];
  psx_code_image_digest(load_address, text, compared, digest);
  if (compared == module.text_bytes && std::memcmp(digest, module.image_digest, sizeof digest) == 0) return {};
  return fmt::format(
      "varnlode: game module {} (image {} at 0x{:08X}) was not translated from {} (image {} at 0x{:08X}); the game "
      "runs interpreted\n",
      module.name ? module.name : "?", short_digest(module.image_digest), module.text_base, image,
      short_digest(digest), load_address & 0x1FFFFFFF);
}
