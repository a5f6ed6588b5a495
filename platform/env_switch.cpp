// Environment switches: the one reader of the environment, the three fixed
// ways of reading an on/off value, and decimal numbers with clamps.
#include "platform/platform.h"

#include <algorithm>
#include <cstdlib>

const char* platform_env_text(const char* name) { return std::getenv(name); }

bool platform_env_switch_parse(EnvSwitchStyle style, const char* value) {
  const bool present = value != nullptr && value[0] != '\0';
  switch (style) {
    case EnvSwitchStyle::default_on: return !present || value[0] != '0';
    case EnvSwitchStyle::default_off: return present && value[0] != '0';
    case EnvSwitchStyle::on_if_one: return present && value[0] == '1';
  }
  return false;
}

long long platform_env_number_parse(const char* value, long long fallback, long long min, long long max) {
  if (value == nullptr || value[0] == '\0') return fallback;
  // atol semantics: leading blanks and a sign are accepted, the number ends at
  // the first non-digit, and text with no digits reads as 0.
  return std::clamp(std::strtoll(value, nullptr, 10), min, max);
}

double platform_env_real_parse(const char* value, double fallback) {
  if (value == nullptr || value[0] == '\0') return fallback;
  return std::strtod(value, nullptr);
}

namespace VarnlodeV4 {

bool EnvSwitch::read() const {
  const int state = platform_env_switch_parse(style_, platform_env_text(name_)) ? 1 : 0;
  state_.store(state, std::memory_order_relaxed);
  return state == 1;
}

long long EnvNumber::read() const {
  const long long value = platform_env_number_parse(platform_env_text(name_), fallback_, min_, max_);
  value_.store(value, std::memory_order_relaxed);
  read_.store(true, std::memory_order_release);
  return value;
}

}  // namespace VarnlodeV4
