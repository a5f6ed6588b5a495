/*
 * Checks the registry that holds one netplay profile and answers from it: permissions, variant,
 * session salt, key and fingerprint. Each test creates its own registries, because the first valid
 * registration stays for good. Registration has to come first, since without a profile a variant,
 * a key or the active flag does not take hold. The registry keeps the caller's pointer, so a
 * profile must live as long as the registry uses it. Two tests pin exact digests, so any change to
 * the hashed bytes shows up here.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/netplay_profile.h"

namespace {

// The smallest profile that registers: an id and a name, with the other fields at their defaults.
// Both point to string literals, so they stay valid after the copy is returned.
TitleNetplayProfile minimal() {
  TitleNetplayProfile profile;
  profile.id = "dravenholt";
  profile.name = "Dravenholt";
  return profile;
}

// A non-zero answer, so that it cannot be mistaken for the 0 given while the hook is off.
uint32_t hook_answer() { return 0xC0FFEE; }

// 64 lower-case hex digits, the length and the case in which a fingerprint is written.
const std::string kLowerHex = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
std::string repeat(const std::string& part, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += part;
  return text;
}

// 32 times two digits makes the 64 that a key needs.
const std::string kKey = repeat("ab", 32);

TEST(NetplayProfile, RefusedProfiles) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(TitleNetplayProfile&);
  };
  // Static so that a lambda without captures can use it, and so that the pointer stored in the
  // profile stays valid.
  static const std::string name_64(64, 'n');
  // The texts depend on each other: key texts come as a pair, extra texts come as a pair, and
  // extra texts also need the variant text and the key texts. A text that is present may not be
  // empty.
  const Case cases[] = {
      {"no id", [](TitleNetplayProfile& p) { p.id = nullptr; }},
      {"empty id", [](TitleNetplayProfile& p) { p.id = ""; }},
      {"no name", [](TitleNetplayProfile& p) { p.name = nullptr; }},
      {"empty name", [](TitleNetplayProfile& p) { p.name = ""; }},
      {"64-character name", [](TitleNetplayProfile& p) { p.name = name_64.c_str(); }},
      {"variants 8", [](TitleNetplayProfile& p) { p.variants = 8; }},
      {"empty variant text", [](TitleNetplayProfile& p) { p.variant_text = ""; }},
      {"one key text", [](TitleNetplayProfile& p) { p.key_text = "k"; }},
      {"second key text alone", [](TitleNetplayProfile& p) { p.key_text_second = "k"; }},
      {"empty key text", [](TitleNetplayProfile& p) { p.key_text = ""; p.key_text_second = "k"; }},
      {"one extra text", [](TitleNetplayProfile& p) {
         p.variant_text = "v"; p.key_text = "k"; p.key_text_second = "k"; p.extra_text = "e"; }},
      {"extra texts without variant text", [](TitleNetplayProfile& p) {
         p.key_text = "k"; p.key_text_second = "k"; p.extra_text = "e"; p.extra_text_second = "f"; }},
      {"extra texts without key", [](TitleNetplayProfile& p) {
         p.variant_text = "v"; p.extra_text = "e"; p.extra_text_second = "f"; }},
      {"empty second extra text", [](TitleNetplayProfile& p) {
         p.variant_text = "v"; p.key_text = "k"; p.key_text_second = "k"; p.extra_text = "e"; p.extra_text_second = ""; }},
  };
  NetplayProfileRegistry registry;
  EXPECT_EQ(registry.register_profile(nullptr), 0);
  for (const Case& c : cases) {
    // The profile is new for each row while the registry is shared. That works because a refused
    // profile must leave the registry empty, which the second check confirms.
    TitleNetplayProfile profile = minimal();
    c.change(profile);
    EXPECT_EQ(registry.register_profile(&profile), 0) << c.what;
    EXPECT_EQ(registry.profile(), nullptr) << c.what;
  }
  // The largest accepted values: 63 characters and a variant mask of 7, one below the refused 64
  // and 8. It also shows that earlier refusals do not block a later valid profile.
  TitleNetplayProfile longest = minimal();
  const std::string name_63(63, 'n');
  longest.name = name_63.c_str();
  longest.variants = 7;
  EXPECT_EQ(registry.register_profile(&longest), 1);
}

TEST(NetplayProfile, FirstValidRegistrationWins) {
  NetplayProfileRegistry registry;
  TitleNetplayProfile first = minimal();
  TitleNetplayProfile second = minimal();
  second.name = "Other";
  EXPECT_EQ(registry.register_profile(&first), 1);
  EXPECT_EQ(registry.register_profile(&second), 0);
  // Registering the same object again succeeds, while a different one is refused; identity goes by
  // the pointer.
  EXPECT_EQ(registry.register_profile(&first), 1);
  EXPECT_EQ(registry.profile(), &first);
  EXPECT_STREQ(registry.name("fallback"), "Dravenholt");
}

TEST(NetplayProfile, VariantSelection) {
  struct Case {
    int32_t variants;
    int32_t initial;
  };
  // The variants form a bit mask and the lowest set bit is the first choice: 4 is binary 100 and
  // gives variant 2, while 6 is binary 110 and gives variant 1. An empty mask gives 0.
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{4, 2}, Case{6, 1}, Case{7, 0}}) {
    NetplayProfileRegistry registry;
    TitleNetplayProfile profile = minimal();
    profile.variants = c.variants;
    ASSERT_EQ(registry.register_profile(&profile), 1);
    EXPECT_EQ(registry.variant(), c.initial) << c.variants;
  }
  NetplayProfileRegistry registry;
  EXPECT_EQ(registry.select_variant(0), 0);  // no profile
  TitleNetplayProfile profile = minimal();
  // Bits 1 and 2 are set, so variants 1 and 2 can be chosen, while 0, 3 and -1 are refused and
  // leave the current choice alone.
  profile.variants = 6;
  registry.register_profile(&profile);
  EXPECT_EQ(registry.select_variant(0), 0);
  EXPECT_EQ(registry.variant(), 1);
  EXPECT_EQ(registry.select_variant(2), 1);
  EXPECT_EQ(registry.variant(), 2);
  EXPECT_EQ(registry.select_variant(3), 0);
  EXPECT_EQ(registry.select_variant(-1), 0);
  EXPECT_EQ(registry.variant(), 2);
}

TEST(NetplayProfile, AnswersWithoutAProfile) {
  NetplayProfileRegistry registry;
  EXPECT_STREQ(registry.name("fallback"), "fallback");
  EXPECT_EQ(registry.allows_rollback(), 1);
  EXPECT_EQ(registry.allows_savestates(), 1);
  EXPECT_EQ(registry.needs_retained_textures(), 0);
  EXPECT_EQ(registry.renderer_ok(0), 1);
  EXPECT_EQ(registry.renderer_ok(2), 1);
  EXPECT_EQ(registry.session_salt(0x1234), 0x1234u);
  // Without a profile the flag does not stick, so the registry still reports itself inactive.
  registry.set_active(1);
  EXPECT_EQ(registry.active(), 0);
  EXPECT_EQ(registry.has_hook(), 0);
  EXPECT_EQ(registry.hook_value(), 0u);
  // 64 digits and the terminator.
  char out[65];
  // With no profile there is nothing to mix in: the given digest comes back unhashed, with its
  // letters in lower case.
  ASSERT_EQ(registry.fingerprint("0123456789ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef", out), 1);
  EXPECT_EQ(std::string(out), kLowerHex);
  ASSERT_EQ(registry.fingerprint(nullptr, out), 1);
  EXPECT_STREQ(out, "");
  // A key needs a profile that takes one; clearing always works.
  EXPECT_EQ(registry.set_key(kKey.c_str()), 0);
  EXPECT_EQ(registry.set_key(""), 1);
  EXPECT_EQ(registry.set_key(nullptr), 0);
}

TEST(NetplayProfile, PoliciesFollowTheProfileAndItsActiveFlag) {
  NetplayProfileRegistry registry;
  TitleNetplayProfile profile = minimal();
  profile.needs_retained_textures = 1;
  profile.hook = hook_answer;
  registry.register_profile(&profile);
  // Rollback is refused as soon as the profile is registered, but savestates are refused only once
  // it is active. The renderer check does not wait for the flag either: renderer 0 is refused at
  // once.
  EXPECT_EQ(registry.allows_rollback(), 0);
  EXPECT_EQ(registry.allows_savestates(), 1);  // not active yet
  EXPECT_EQ(registry.has_hook(), 0);
  EXPECT_EQ(registry.renderer_ok(0), 0);
  EXPECT_EQ(registry.renderer_ok(1), 1);
  registry.set_active(1);
  EXPECT_EQ(registry.allows_savestates(), 0);
  EXPECT_EQ(registry.has_hook(), 1);
  EXPECT_EQ(registry.hook_value(), 0xC0FFEEu);
  registry.set_active(0);
  EXPECT_EQ(registry.hook_value(), 0u);
}

TEST(NetplayProfile, SessionSaltMixesNameAndVariant) {
  NetplayProfileRegistry plain;
  TitleNetplayProfile profile = minimal();
  plain.register_profile(&profile);
  // FNV-1a of "Dravenholt" is 0xCC6FF982.
  EXPECT_EQ(plain.session_salt(0x1234), 0x1234u ^ 0xCC6FF982u);
  NetplayProfileRegistry variant;
  TitleNetplayProfile wide = minimal();
  // Mask 2 selects variant 1, which changes the salt although the name is the same.
  wide.variants = 2;
  variant.register_profile(&wide);
  EXPECT_EQ(variant.session_salt(0x1234), 0x5745DB0Du);
}

TEST(NetplayProfile, KeyRules) {
  NetplayProfileRegistry registry;
  TitleNetplayProfile profile = minimal();
  profile.key_text = "k1";
  profile.key_text_second = "k2";
  registry.register_profile(&profile);
  std::string bad = kKey;
  // The first letter past the hex digits, in a key of the right length.
  bad[10] = 'g';
  // 63 and 65 digits are both refused; the length must be exactly 64.
  EXPECT_EQ(registry.set_key(kKey.substr(0, 63).c_str()), 0);
  EXPECT_EQ(registry.set_key((kKey + "a").c_str()), 0);
  EXPECT_EQ(registry.set_key(kKey.c_str()), 1);
  EXPECT_EQ(registry.set_key(bad.c_str()), 0);
  // The refused key left the old one: the fingerprint still hashes it.
  char with_old[65];
  char again[65];
  // The key is observed through the fingerprint: equal digests mean the same key is held, and
  // clearing it must change the digest.
  registry.fingerprint("", with_old);
  registry.set_key(kKey.c_str());
  registry.fingerprint("", again);
  EXPECT_STREQ(with_old, again);
  registry.set_key("");
  registry.fingerprint("", again);
  EXPECT_STRNE(with_old, again);
}

TEST(NetplayProfile, FingerprintRefusals) {
  NetplayProfileRegistry registry;
  // Filled beforehand, so a refused call that wrote to the buffer would be noticed.
  char out[65] = "untouched";
  EXPECT_EQ(registry.fingerprint(kLowerHex.c_str(), nullptr), 0);
  EXPECT_EQ(registry.fingerprint(kLowerHex.substr(0, 63).c_str(), out), 0);
  std::string bad = kLowerHex;
  bad[5] = 'x';
  EXPECT_EQ(registry.fingerprint(bad.c_str(), out), 0);
  EXPECT_STREQ(out, "untouched");
}

// The digests below are of the byte sequences laid out by hand for each profile.
TEST(NetplayProfile, FingerprintDigestOfTheProfile) {
  NetplayProfileRegistry registry;
  TitleNetplayProfile profile = minimal();
  profile.variants = 6;
  profile.variant_text = "wide";
  profile.rollback_allowed = 1;
  profile.reserved_policy = 5;
  registry.register_profile(&profile);
  char out[65];
  ASSERT_EQ(registry.fingerprint(kLowerHex.c_str(), out), 1);
  EXPECT_STREQ(out, "3130c1ffd670690e2bd01722c14e38a80d5bf5ee267db88a1b3c1125336e446a");
}

TEST(NetplayProfile, FingerprintDigestWithKeyAndExtraTexts) {
  NetplayProfileRegistry registry;
  TitleNetplayProfile profile = minimal();
  profile.savestates_allowed = 1;
  profile.needs_retained_textures = 1;
  profile.variant_text = "wide";
  profile.key_text = "k1";
  profile.key_text_second = "k2";
  profile.extra_text = "e1";
  profile.extra_text_second = "e2";
  // A failed registration would leave the fingerprint passing its input through, so the test stops
  // here instead of comparing a meaningless digest.
  ASSERT_EQ(registry.register_profile(&profile), 1);
  // Upper-case digits are accepted in a key as well.
  ASSERT_EQ(registry.set_key(repeat("AB", 32).c_str()), 1);
  char out[65];
  // An empty input still yields a full digest once a profile is registered.
  ASSERT_EQ(registry.fingerprint("", out), 1);
  EXPECT_STREQ(out, "ec2f552cc085e510d86c96b0c180c4221d052c0db04adf62149a1f1672c9ffb1");
}

}  // namespace
