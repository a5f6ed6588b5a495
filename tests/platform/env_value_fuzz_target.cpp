// Fuzz entry over the readers of an environment variable's text: any text
// gives an answer inside the caller's bounds, and the three switch styles
// nest (on only with "1" is on for the default-off style, which is on for the
// default-on one).
#include <string>

#include "platform/platform.h"
#include "tests/support/fuzz_entry.h"

std::string fuzz_check(std::span<const uint8_t> input) {
  // The environment holds C strings: the text ends at the first NUL.
  const std::string text(input.begin(), input.end());
  const char* value = text.c_str();
  const bool one = platform_env_switch_parse(EnvSwitchStyle::on_if_one, value);
  const bool off_default = platform_env_switch_parse(EnvSwitchStyle::default_off, value);
  const bool on_default = platform_env_switch_parse(EnvSwitchStyle::default_on, value);
  if ((one && !off_default) || (off_default && !on_default)) return "switch styles disagree";
  const long long number = platform_env_number_parse(value, 7, -300, 300);
  if (number < -300 || number > 300) return "number outside its clamp";
  if (value[0] == '\0' && number != 7) return "empty text did not give the fallback";
  const double real = platform_env_real_parse(value, 0.25);
  if (value[0] == '\0' && real != 0.25) return "empty text did not give the fallback real";
  return "";
}
