#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "champions/champions.h"
#include "keybindings/keybindings.h"
#include "support/golden_bodies.h"

namespace {

using keybindings::Binding;
using keybindings::KeyBindings;

// Returns the body, or an empty string after recording the failure, so a failed Marshal fails the
// test while callers can still compare.
std::string marshal(const KeyBindings& k) {
  auto body = keybindings::Marshal(k);
  EXPECT_TRUE(body.ok()) << (body.ok() ? "" : body.error().message);
  return body.ok() ? body.value() : "";
}

// An empty binding is an empty JSON string; a key named ] is written inside its brackets as is,
// with no escaping.
TEST(Binding, RendersKeyNamesInBracketsInsideOneString) {
  EXPECT_EQ(Binding{}.MarshalJSON(), R"("")");
  EXPECT_EQ((Binding{{"Shift", "e"}}.MarshalJSON()), R"("[Shift][e]")");
  EXPECT_EQ(Binding{{"]"}}.MarshalJSON(), R"("[]]")");
}

TEST(KeyBindingsBody, GoldenBodies) {
  EXPECT_EQ(marshal(KeyBindings{}), golden::kZeroBody);
  EXPECT_EQ(marshal(champions::GetChampion("default")), golden::kDefaultBody);
  EXPECT_EQ(marshal(champions::GetChampion("janna")), golden::kJannaBody);
}

TEST(KeyBindingsBody, KeyNamesAreEscapedOrRefused) {
  KeyBindings k;
  k.GameEvents.Cast2 = Binding{{"<"}};
  k.GameEvents.Cast3 = Binding{{"&", ">"}};
  const std::string body = marshal(k);
  EXPECT_THAT(body, testing::HasSubstr(R"("evtCastSpell2":"[\u003c]")"));
  EXPECT_THAT(body, testing::HasSubstr(R"("evtCastSpell3":"[\u0026][\u003e]")"));

  // A quote, a control character and a backslash that starts no JSON escape are refused, and each
  // message names evtSelfCastSpell4, the event that held the key.
  for (const std::string bad : {"\"", "a\x01", "\\q"}) {
    KeyBindings broken;
    broken.GameEvents.SelfCast4 = Binding{{"Shift", bad}};
    auto failed = keybindings::Marshal(broken);
    ASSERT_FALSE(failed.ok()) << bad;
    EXPECT_THAT(failed.error().message, testing::HasSubstr("evtSelfCastSpell4")) << bad;
  }
  // A backslash that forms a JSON escape passes through as written.
  KeyBindings escaped;
  // The key text is a backslash followed by a quote; written unchanged, it reads back as one
  // quote.
  escaped.GameEvents.Cast1 = Binding{{"\\\""}};
  EXPECT_THAT(marshal(escaped), testing::HasSubstr(R"("evtCastSpell1":"[\"]")"));
}

// The kept bodies must be exactly what Marshal writes, for every profile and on every call,
// including profiles past the number kept and ones that cannot be encoded.
TEST(EncodedBodies, GiveMarshalsBytesOnEveryCall) {
  std::vector<KeyBindings> profiles = {champions::GetChampion("janna"),
                                       champions::GetChampion("default"), KeyBindings{}};
  // Starts from three profiles and adds one per pass until there are kMaxKept + 4. Each added
  // profile sets SmartCast2 to Ctrl, a letter cycling a to z, and the pass number, so no two are
  // equal.
  for (std::size_t i = 0; profiles.size() < keybindings::EncodedBodies::kMaxKept + 4; ++i) {
    KeyBindings k;
    k.GameEvents.SmartCast2 =
        Binding{{"Ctrl", std::string(1, static_cast<char>('a' + i % 26)), std::to_string(i)}};
    profiles.push_back(k);
  }
  KeyBindings broken;
  broken.GameEvents.NormalCast4 = Binding{{"\""}};

  keybindings::EncodedBodies bodies;
  // Three passes: later Gets ask again for profiles that were already asked for.
  for (int round = 0; round < 3; ++round) {
    for (const KeyBindings& profile : profiles) {
      auto body = bodies.Get(profile);
      ASSERT_TRUE(body.ok()) << round;
      EXPECT_EQ(std::string(body.value()), marshal(profile)) << round;
    }
    auto failed = bodies.Get(broken);
    ASSERT_FALSE(failed.ok()) << round;
    EXPECT_EQ(failed.error().message, keybindings::Marshal(broken).error().message) << round;
    // A profile that differs from a kept one in one key only gets its own body.
    KeyBindings close = champions::GetChampion("janna");
    close.GameEvents.SelfCast3.keys.back() = "E";
    EXPECT_EQ(std::string(bodies.Get(close).value()), marshal(close)) << round;
  }
  // After all passes, Janna's body is still the golden one.
  EXPECT_EQ(std::string(bodies.Get(champions::GetChampion("janna")).value()), golden::kJannaBody);
}

TEST(Champions, TableHoldsExactlyTheBuiltInProfiles) {
  ASSERT_EQ(champions::champions.size(), 2u);
  EXPECT_EQ(champions::champions.count("default"), 1u);
  EXPECT_EQ(champions::champions.count("janna"), 1u);
}

// Only letter case is forgiven; any other difference, the empty name included, gives the default
// profile.
TEST(Champions, LookupLowerCasesThenFallsBackToDefault) {
  const KeyBindings janna = champions::champions.at("janna");
  const KeyBindings fallback = champions::champions.at("default");
  struct Case {
    std::string name;
    const KeyBindings& want;
  };
  const Case cases[] = {
      {"janna", janna},
      {"Janna", janna},
      {"JANNA", janna},
      {"J\xC3\x80NNA", fallback},  // JÀNNA: accents are not stripped
      {" janna", fallback},        // only letter case changes
      {"", fallback},
      {"Ahri", fallback},
      {"\xC3\x89LISE", fallback},  // ÉLISE lowers to élise, which has no profile
      {"Default", fallback},
      {"J\xE2\x84\xAA", fallback},
  };
  for (const Case& c : cases) EXPECT_EQ(champions::GetChampion(c.name), c.want) << c.name;
}

}  // namespace
