// A title's netplay profile: what the game's own code tells a session it
// allows (rollback, save states, display variants, renderer needs) and what it
// adds to the identity digest that peers compare. The registry keeps the
// title's pointer; it never copies the profile.
#pragma once

#include <cstdint>

struct TitleNetplayProfile {
  const char* id = nullptr;    // required, not empty
  const char* name = nullptr;  // required, 1 to 63 characters
  int32_t rollback_allowed = 0;
  int32_t savestates_allowed = 0;
  // Hashed into the fingerprint only, so peers whose titles disagree on it
  // never match; nothing else in the program reads it.
  int32_t reserved_policy = 0;
  int32_t variants = 0;                 // bits 0..2 allow variants 0, 1, 2
  const char* variant_text = nullptr;   // absent, or not empty
  uint32_t (*hook)() = nullptr;         // the title's value for the self-check digest
  int32_t needs_retained_textures = 0;  // needs the OpenGL renderer's retained texture banks
  // Both absent, or both present and not empty; a first key text means the
  // profile takes a key.
  const char* key_text = nullptr;
  const char* key_text_second = nullptr;
  // Both absent, or both present and not empty, and then variant_text and the
  // first key text are present too.
  const char* extra_text = nullptr;
  const char* extra_text_second = nullptr;
};

// The registry's state; the program has one (netplay_profile_registry()),
// tests make their own.
class NetplayProfileRegistry {
 public:
  // 1 registered (or this same profile again), 0 refused; the first valid
  // registration wins and the lowest allowed variant is selected.
  int register_profile(const TitleNetplayProfile* profile);
  const TitleNetplayProfile* profile() const { return profile_; }
  const char* name(const char* fallback) const;
  int allows_rollback() const;
  int allows_savestates() const;
  void set_active(int flag) { active_ = flag != 0 && profile_ != nullptr; }
  int active() const { return active_ ? 1 : 0; }
  // 1 and selected when the profile allows v; otherwise 0 and nothing changes.
  int select_variant(int32_t v);
  int32_t variant() const { return variant_; }
  int has_hook() const;
  uint32_t hook_value() const;
  int needs_retained_textures() const;
  // renderer: 1 is OpenGL.
  int renderer_ok(int32_t renderer) const;
  uint32_t session_salt(uint32_t value) const;
  // An empty text clears the key; otherwise 64 hex digits for a profile that
  // takes a key. 1 stored, 0 refused.
  int set_key(const char* text);
  // 1 with 64 lowercase hex digits and a NUL in out (65 bytes); 0 refused.
  int fingerprint(const char* hex_text, char* out) const;

 private:
  const TitleNetplayProfile* profile_ = nullptr;
  int32_t variant_ = 0;
  bool active_ = false;
  char key_[65] = {};
};

NetplayProfileRegistry& netplay_profile_registry();

// The program's registry, as the title and the other subsystems call it.
int shell_netplay_register_profile(const TitleNetplayProfile* profile);
const TitleNetplayProfile* shell_netplay_profile();
const char* shell_netplay_profile_name(const char* fallback);
int shell_netplay_profile_allows_rollback();
int shell_netplay_profile_allows_savestates();
void shell_netplay_profile_set_active(int flag);
int shell_netplay_profile_active();
int shell_netplay_profile_select_variant(int32_t v);
int32_t shell_netplay_profile_variant();
int shell_netplay_profile_has_hook();
uint32_t shell_netplay_profile_hook_value();
int shell_netplay_profile_needs_retained_textures();
int shell_netplay_profile_renderer_ok(int32_t renderer);
uint32_t shell_netplay_session_salt(uint32_t value);
int shell_netplay_profile_set_key(const char* text);
int shell_netplay_profile_fingerprint(const char* hex_text, char* out);
