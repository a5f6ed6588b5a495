/*
 * Checks and holds one title profile, answers policy questions from it and mixes it into a session
 * salt and a SHA-256 fingerprint. Registration comes first: it fixes the profile pointer and picks
 * a starting variant. The salt and the fingerprint read the variant as it stands when they are
 * called, and the fingerprint the key as well, so both must be chosen before. The free functions
 * at the end forward to one shared registry.
 */
#include "shell/netplay_profile.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/core.h"

namespace {

// The same on every peer: changing it parts this build from every other.
constexpr char kFingerprintTag[] = "varnlode-netplay-fingerprint-1";
static_assert(sizeof(kFingerprintTag) == 31);

constexpr std::size_t kHexDigits = 64;

bool present_and_empty(const char* text) { return text != nullptr && text[0] == '\0'; }
bool absent_or_empty(const char* text) { return text == nullptr || text[0] == '\0'; }

bool valid_profile(const TitleNetplayProfile& p) {
  if (absent_or_empty(p.id) || absent_or_empty(p.name) || std::strlen(p.name) >= 64) return false;
  if (p.variants > 7 || present_and_empty(p.variant_text)) return false;
  if ((p.key_text == nullptr) != (p.key_text_second == nullptr)) return false;
  if (p.key_text != nullptr && (p.key_text[0] == '\0' || p.key_text_second[0] == '\0')) return false;
  if ((p.extra_text == nullptr) != (p.extra_text_second == nullptr)) return false;
  if (p.extra_text != nullptr &&
      (p.extra_text[0] == '\0' || p.variant_text == nullptr || p.key_text == nullptr || p.extra_text_second[0] == '\0')) {
    return false;
  }
  return true;
}

// Copies text folded to lower case into out (kHexDigits + 1 bytes); false
// when it is not exactly `length` hex digits.
bool fold_hex(const char* text, std::size_t length, char* out) {
  // A text shorter than length stops at its NUL, which is no hex digit, so nothing past the end is
  // read. Length 0 succeeds with an empty out.
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isxdigit(c)) return false;
    out[i] = static_cast<char>(std::tolower(c));
  }
  out[length] = '\0';
  return true;
}

// The NUL is hashed as a separator: without it "ab" then "c" would give the same bytes as "a" then
// "bc". Null counts as empty and adds one zero byte.
void hash_text(Sha256State& state, const char* text) {
  const char* bytes = text != nullptr ? text : "";
  psx_sha256_update(&state, reinterpret_cast<const uint8_t*>(bytes), std::strlen(bytes) + 1);
}

// Any nonzero flag becomes 1, so titles writing 1 and 2 hash alike.
uint8_t flag_byte(int32_t flag) { return flag != 0 ? 1 : 0; }

}  // namespace

int NetplayProfileRegistry::register_profile(const TitleNetplayProfile* profile) {
  if (profile == nullptr || !valid_profile(*profile)) return 0;
  // Compared by address: a second profile with equal contents is refused, and repeating the first
  // keeps the chosen variant.
  if (profile_ != nullptr) return profile_ == profile ? 1 : 0;
  profile_ = profile;
  const int32_t v = profile->variants;
  // The lowest set bit wins: variants 6 (bits 1 and 2) starts at 1, 4 starts at 2, and 0 gives 0.
  variant_ = v == 0 || (v & 1) != 0 ? 0 : (v & 2) != 0 ? 1 : 2;
  return 1;
}

const char* NetplayProfileRegistry::name(const char* fallback) const {
  return profile_ != nullptr ? profile_->name : fallback;
}

int NetplayProfileRegistry::allows_rollback() const {
  return profile_ == nullptr || profile_->rollback_allowed != 0 ? 1 : 0;
}

int NetplayProfileRegistry::allows_savestates() const {
  // active_ is set only when a profile exists, and profile_ does not go back to null, so the
  // dereference holds. While inactive, save states are allowed whatever the profile says.
  return active_ && profile_->savestates_allowed == 0 ? 0 : 1;
}

int NetplayProfileRegistry::select_variant(int32_t v) {
  // The range test guards the shift. With variants 5, v = 1 tests 5 & 2 and is refused; v = 2
  // tests 5 & 4 and is taken.
  if (v < 0 || v >= 3 || profile_ == nullptr || (profile_->variants & (1 << v)) == 0) return 0;
  variant_ = v;
  return 1;
}

int NetplayProfileRegistry::has_hook() const { return active_ && profile_->hook != nullptr ? 1 : 0; }

uint32_t NetplayProfileRegistry::hook_value() const { return has_hook() != 0 ? profile_->hook() : 0; }

int NetplayProfileRegistry::needs_retained_textures() const {
  return profile_ != nullptr && profile_->needs_retained_textures != 0 ? 1 : 0;
}

int NetplayProfileRegistry::renderer_ok(int32_t renderer) const {
  return renderer == 1 || needs_retained_textures() == 0 ? 1 : 0;
}

uint32_t NetplayProfileRegistry::session_salt(uint32_t value) const {
  if (profile_ == nullptr) return value;
  // 32-bit FNV-1a over the name. The variant then gets a round of its own, so variant 0 does not
  // simply reuse the plain name hash.
  uint32_t h = 0x811C9DC5u;
  for (const char* c = profile_->name; *c != '\0'; ++c) {
    h = (h ^ static_cast<uint8_t>(*c)) * 16777619u;
  }
  if (profile_->variants == 0) return value ^ h;
  return value ^ ((h ^ static_cast<uint32_t>(variant_)) * 16777619u);
}

int NetplayProfileRegistry::set_key(const char* text) {
  if (text == nullptr) return 0;
  if (text[0] == '\0') {
    key_[0] = '\0';
    return 1;
  }
  if (std::strlen(text) != kHexDigits || profile_ == nullptr || profile_->key_text == nullptr) return 0;
  // Folded into a local first, so a refused text leaves the stored key as it was.
  char folded[kHexDigits + 1];
  if (!fold_hex(text, kHexDigits, folded)) return 0;
  std::memcpy(key_, folded, sizeof key_);
  return 1;
}

int NetplayProfileRegistry::fingerprint(const char* hex_text, char* out) const {
  const char* text = hex_text != nullptr ? hex_text : "";
  const std::size_t length = std::strlen(text);
  char folded[kHexDigits + 1];
  // Empty passes as well as 64 digits; the length test also keeps the fold inside its buffer.
  if (out == nullptr || (length != 0 && length != kHexDigits) || !fold_hex(text, length, folded)) return 0;
  // With no profile the folded input is the answer, so an empty input gives an empty text.
  if (profile_ == nullptr) {
    std::memcpy(out, folded, length + 1);
    return 1;
  }
  const TitleNetplayProfile& p = *profile_;
  Sha256State state;
  psx_sha256_init(&state);
  hash_text(state, kFingerprintTag);
  hash_text(state, folded);
  hash_text(state, p.id);
  hash_text(state, p.name);
  const uint8_t policy[6] = {static_cast<uint8_t>(p.variants), static_cast<uint8_t>(p.variants != 0 ? variant_ : 0),
                             flag_byte(p.rollback_allowed), flag_byte(p.savestates_allowed),
                             flag_byte(p.reserved_policy), flag_byte(p.needs_retained_textures)};
  psx_sha256_update(&state, policy, sizeof policy);
  hash_text(state, variant_ != 0 ? p.variant_text : nullptr);
  if (p.key_text != nullptr) {
    // An unset key still goes in, as an empty text, so the sequence of fields stays the same.
    for (const char* text_part : {p.key_text, p.key_text_second, static_cast<const char*>(key_), p.variant_text,
                                  p.extra_text, p.extra_text_second}) {
      hash_text(state, text_part);
    }
  }
  uint8_t digest[32];
  psx_sha256_final(&state, digest);
  // Each pass writes two digits and a NUL that the next pass overwrites; the last, at i = 31, puts
  // its NUL at out[64].
  for (std::size_t i = 0; i < sizeof digest; ++i) std::snprintf(out + 2 * i, 3, "%02x", digest[i]);
  return 1;
}

// Built on the first call, so a registration made during static initialisation finds it ready.
NetplayProfileRegistry& netplay_profile_registry() {
  static NetplayProfileRegistry registry;
  return registry;
}

int shell_netplay_register_profile(const TitleNetplayProfile* profile) {
  return netplay_profile_registry().register_profile(profile);
}
const TitleNetplayProfile* shell_netplay_profile() { return netplay_profile_registry().profile(); }
const char* shell_netplay_profile_name(const char* fallback) { return netplay_profile_registry().name(fallback); }
int shell_netplay_profile_allows_rollback() { return netplay_profile_registry().allows_rollback(); }
int shell_netplay_profile_allows_savestates() { return netplay_profile_registry().allows_savestates(); }
void shell_netplay_profile_set_active(int flag) { netplay_profile_registry().set_active(flag); }
int shell_netplay_profile_active() { return netplay_profile_registry().active(); }
int shell_netplay_profile_select_variant(int32_t v) { return netplay_profile_registry().select_variant(v); }
int32_t shell_netplay_profile_variant() { return netplay_profile_registry().variant(); }
int shell_netplay_profile_has_hook() { return netplay_profile_registry().has_hook(); }
uint32_t shell_netplay_profile_hook_value() { return netplay_profile_registry().hook_value(); }
int shell_netplay_profile_needs_retained_textures() { return netplay_profile_registry().needs_retained_textures(); }
int shell_netplay_profile_renderer_ok(int32_t renderer) { return netplay_profile_registry().renderer_ok(renderer); }
uint32_t shell_netplay_session_salt(uint32_t value) { return netplay_profile_registry().session_salt(value); }
int shell_netplay_profile_set_key(const char* text) { return netplay_profile_registry().set_key(text); }
int shell_netplay_profile_fingerprint(const char* hex_text, char* out) {
  return netplay_profile_registry().fingerprint(hex_text, out);
}
