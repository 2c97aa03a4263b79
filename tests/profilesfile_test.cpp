// A player's profiles file: the key notation, reading (and every way a file can be wrong),
// what it changes in the table, writing a profile into it, and the command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "champions/champions.h"
#include "keybindings/keybindings.h"
#include "options.h"
#include "profiles/profiles.h"
#include "support/golden_bodies.h"
#include "util/files.h"

namespace {

namespace fs = std::filesystem;
using keybindings::Binding;
using keybindings::KeyBindings;
using testing::HasSubstr;

// Marshal's output is the body sent to the client. On failure this records the error and returns
// an empty string.
std::string body(const KeyBindings& k) {
  auto encoded = keybindings::Marshal(k);
  EXPECT_TRUE(encoded.ok()) << (encoded.ok() ? "" : encoded.error().message);
  return encoded.ok() ? encoded.value() : "";
}

// Starts from a new ProfileTable, which already holds the built-in profiles since tests below find
// janna and default, and applies the parsed file over it. A parse error is recorded and the table
// is returned unchanged.
champions::ProfileTable tableFrom(const std::string& text) {
  champions::ProfileTable table;
  auto file = profiles::Parse(text);
  EXPECT_TRUE(file.ok()) << (file.ok() ? "" : file.error().message);
  if (file.ok()) profiles::Apply(file.value(), table);
  return table;
}

TEST(KeyNotation, AcceptsWhatTheClientWritesAndNothingElse) {
  // The forms the client writes: empty, "null", a trailing or leading comma, spaces between
  // chords, and brackets as keys, as in "[]]" (the key "]") and "[[]" (the key "[").
  for (const char* valid : {"", "null", "[q]", "[Shift][e]", "[g],[Button 4]", "[Alt][q],", ",[Button 5]", "[Ctrl] [f]",
                            "[Ctrl] [l], [Ctrl] [Return]", "[<Unbound>]", "[]]", "[[]", "[Space]", "[\xC3\xA9]"}) {
    EXPECT_TRUE(keybindings::CheckNotation(valid).ok()) << valid;
  }
  struct Case {
    const char* text;
    const char* why;
  };
  // "[]" counts as unclosed because the "]" right after "[" is read as the key, as in "[]]", which
  // leaves the bracket open. A lone "," has no key, and leading or trailing text outside brackets
  // is refused.
  const Case invalid[] = {
      {"q", "a key outside square brackets"},   {"[q]x", "a key outside square brackets"},
      {" [q]", "a key outside square brackets"}, {"[q", "an unclosed ["},
      {"[", "an unclosed ["},                    {"[]", "an unclosed ["},
      {"[q]\t", "a control character"},         {"[q]\n[w]", "a control character"},
      {"[a],[b],[c]", "more than two key chords"}, {",", "no key in square brackets"},
      {" ", "a key outside square brackets"},
  };
  for (const Case& c : invalid) {
    auto checked = keybindings::CheckNotation(c.text);
    ASSERT_FALSE(checked.ok()) << c.text;
    EXPECT_EQ(checked.error().message, c.why) << c.text;
  }
}

TEST(ProfilesFile, TheBuiltInJannaWrittenInTheFileGivesTodaysBody) {
  const champions::ProfileTable table = tableFrom(golden::kJannaFile);
  // The golden file gives the same body as the built-in Janna. Its origin is the file, and the
  // lookup by "janna" ignores case.
  EXPECT_EQ(body(table.Get("Janna").bindings), golden::kJannaBody);
  EXPECT_EQ(table.Get("janna").origin, champions::Origin::kFile);
  // Ahri has no profile, so it falls back to the built-in default, which this file leaves alone.
  EXPECT_EQ(body(table.Get("Ahri").bindings), golden::kDefaultBody) << "the built-in default stays";
}

TEST(ProfilesFile, FileProfilesReplaceBuiltInOnesAndBindOnlyWhatTheyList) {
  // A byte-order mark, as Windows Notepad writes one.
  const champions::ProfileTable table = tableFrom(
      "\xEF\xBB\xBF{\"profiles\": {\"Default\": {\"evtCastSpell1\": \"[q],[Button 4]\"},"
      " \"lee sin\": {\"evtSmartCastSpell2\": \"[Ctrl] [w]\", \"evtSelfCastSpell4\": \"\"}}}");
  KeyBindings wantDefault;
  wantDefault.GameEvents.Cast1 = Binding::FromNotation("[q],[Button 4]");
  // The file's "Default" replaces the built-in default, both for a champion with no profile and
  // for an empty name.
  EXPECT_EQ(body(table.Get("Ahri").bindings), body(wantDefault));
  EXPECT_EQ(body(table.Get("").bindings), body(wantDefault));
  KeyBindings wantLeeSin;
  // evtSelfCastSpell4 is given as "", which binds nothing, so the expected body sets only
  // SmartCast2.
  wantLeeSin.GameEvents.SmartCast2 = Binding::FromNotation("[Ctrl] [w]");
  for (const char* name : {"Lee Sin", "LEE SIN", "lee sin"}) EXPECT_EQ(body(table.Get(name).bindings), body(wantLeeSin));
  // The profile keeps the name as the file spells it, whatever spelling is used to look it up.
  EXPECT_EQ(table.Get("Lee Sin").name, "lee sin");
  EXPECT_EQ(body(table.Get("Janna").bindings), golden::kJannaBody) << "built-in profiles the file does not name stay";
  // Three profiles: the file's "Default" (replacing the built-in default), "lee sin", and the
  // built-in janna.
  EXPECT_EQ(table.profiles().size(), 3u);
}

TEST(ProfilesFile, BindingsGoOutWithTheBodysEscapes) {
  const champions::ProfileTable table = tableFrom(
      R"({"profiles": {"x": {"evtCastSpell1": "[<Unbound>]", "evtCastSpell2": "[&][\"]", "evtCastSpell3": "[\\]",)"
      "\"evtCastSpell4\": \"[\xE2\x80\xA8]\"}}}");
  const std::string sent = body(table.Get("x").bindings);
  EXPECT_THAT(sent, HasSubstr(R"("evtCastSpell1":"[\u003cUnbound\u003e]")"));
  EXPECT_THAT(sent, HasSubstr(R"("evtCastSpell2":"[\u0026][\"]")"));
  EXPECT_THAT(sent, HasSubstr(R"("evtCastSpell3":"[\\]")"));
  EXPECT_THAT(sent, HasSubstr(R"("evtCastSpell4":"[\u2028]")"));
}

// Every way a file can be wrong ends in a message that says what and where.
TEST(ProfilesFile, BadFilesAreRefusedSayingWhatIsWrong) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"", "line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', '{', or a "
           "literal"},
      {"{\n  \"profiles\": {\n    \"a\": {,}\n  }\n}",
       "line 3, column 11: syntax error while parsing object key - unexpected ','; expected string literal"},
      {R"({"profiles": {}} {})", "line 1, column 18: syntax error while parsing value - unexpected '{'; expected end of input"},
      {"{\"profiles\": {\"a\xFF\": {}}}", "line 1, column 17: syntax error while parsing object key - invalid string: "
                                           "ill-formed UTF-8 byte; last read: '\"a\xFF'; expected string literal"},
      {R"({"profiles": {"\ud800": {}}})", "line 1, column 22: syntax error while parsing object key - invalid string: "
                                          "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: "
                                          "'\"\\ud800\"'; expected string literal"},
      {"[]", "the file does not hold a JSON object"},
      {R"({"profile": {}})", R"(unknown setting "profile" (did you mean "profiles"?))"},
      {R"({"colour": 1})", R"(unknown setting "colour")"},
      {R"({"profiles": {}, "profiles": {}})", R"(the setting "profiles" is given twice)"},
      {R"({"keepRunning": 1})", R"("keepRunning" is not true or false)"},
      {R"({"keepRunning": "yes"})", R"("keepRunning" is not true or false)"},
      {R"({"keepRunning": true, "keepRunning": false})", R"(the setting "keepRunning" is given twice)"},
      {R"({"keeprunning": true})", R"(unknown setting "keeprunning" (did you mean "keepRunning"?))"},
      {R"({"profiles": []})", R"("profiles" is not an object of profiles)"},
      {R"({"profiles": {"Ahri": "[q]"}})", R"(profile "Ahri": not an object of events and their bindings)"},
      {R"({"profiles": {"": {}}})", "a profile without a name"},
      {R"({"profiles": {"Lee\u001b[2JSin": {}}})", "\"Lee\x1b[2JSin\": the profile name holds a control character"},
      {R"({"profiles": {"Lee\u009bSin": {}}})", "\"Lee\xC2\x9BSin\": the profile name holds a control character"},
      {R"({"profiles": {"Ahri\u202e": {}}})", "\"Ahri\xE2\x80\xAE\": the profile name holds a control character"},
      {R"({"profiles": {"\u2066Ahri": {}}})", "\"\xE2\x81\xA6" "Ahri\": the profile name holds a control character"},
      {std::string("\xFF\xFE{\0}\0", 6), "the file is UTF-16; save it as UTF-8"},
      {std::string("{\0\"\0p\0", 6), "the file is UTF-16; save it as UTF-8"},
      {R"({"profiles": {"Lee Sin": {}, "LEE SIN": {}}})", R"(the profiles "Lee Sin" and "LEE SIN" name the same champion)"},
      {R"({"profiles": {"Ahri": {}, "Ahri": {}}})", R"(the profiles "Ahri" and "Ahri" name the same champion)"},
      {R"({"profiles": {"Ahri": {"evtCastSpel1": "[q]"}}})",
       R"(profile "Ahri": unknown event "evtCastSpel1" (did you mean "evtCastSpell1"?))"},
      {R"({"profiles": {"Ahri": {"EVTCASTSPELL1": "[q]"}}})",
       R"(profile "Ahri": unknown event "EVTCASTSPELL1" (did you mean "evtCastSpell1"?))"},
      {R"({"profiles": {"Ahri": {"evtCastSpell1": "[q]", "evtCastSpell1": "[w]"}}})",
       R"(profile "Ahri": the event "evtCastSpell1" is given twice)"},
      {R"({"profiles": {"Ahri": {"evtCastSpell1": 1}}})",
       R"(profile "Ahri": the binding of "evtCastSpell1" is not a text in the key notation)"},
      {R"({"profiles": {"Ahri": {"evtCastSpell1": null}}})",
       R"(profile "Ahri": the binding of "evtCastSpell1" is not a text in the key notation)"},
      {R"({"profiles": {"Ahri": {"evtCastSpell1": ["[q]"]}}})",
       R"(profile "Ahri": the binding of "evtCastSpell1" is not a text in the key notation)"},
      {R"({"profiles": {"Ahri": {"evtCastSpell1": "q"}}})",
       R"(profile "Ahri": the binding of "evtCastSpell1", "q", is not in the key notation: a key outside square brackets)"},
      {R"({"profiles": {"Ahri": {"evtCastSpell1": "[q"}}})",
       R"(profile "Ahri": the binding of "evtCastSpell1", "[q", is not in the key notation: an unclosed [)"},
      {R"({"profiles": {"Ahri": {"evtCastSpell1": "[q]\t"}}})",
       "profile \"Ahri\": the binding of \"evtCastSpell1\", \"[q]\t\", is not in the key notation: a control character"},
      {R"({"profiles": {"Ahri": {"evtCastSpell1": "[a],[b],[c]"}}})",
       R"(profile "Ahri": the binding of "evtCastSpell1", "[a],[b],[c]", is not in the key notation: more than two key chords)"},
      // Groups: "champions" maps champions to a profile's name.
      {R"({"champions": []})", R"("champions" is not an object of champions and the profiles they are mapped to)"},
      {R"({"champions": {"Lux": {"evtCastSpell1": "[q]"}}})", R"(the champion "Lux" is not mapped to a profile's name)"},
      {R"({"champions": {"Lux": "mages"}, "champions": {}})", R"(the setting "champions" is given twice)"},
      {R"({"champion": {}})", R"(unknown setting "champion" (did you mean "champions"?))"},
      {R"({"profiles": {"mages": {}}, "champions": {"Lux": "mages", "LUX": "mages"}})", R"(the champion "LUX" is mapped twice)"},
      {R"({"champions": {"Lux\u001b[2J": "mages"}})", "\"champions\": \"Lux\x1b[2J\": the champion's name holds a control character"},
      {R"({"profiles": {"mages": {}}, "champions": {"Lux": "magse"}})",
       R"(the champion "Lux" is mapped to the profile "magse", which does not exist (did you mean "mages"?))"},
      {R"({"champions": {"Lux": "mages"}, "profiles": {"Mages": {}, "lux": {}}})",
       R"(the champion "Lux" has a profile of its own, "lux", and is mapped to "mages" as well)"},
  };
  for (const Case& c : cases) {
    auto file = profiles::Parse(c.text);
    ASSERT_FALSE(file.ok()) << c.text;
    EXPECT_EQ(file.error().message, c.message) << c.text;
  }
}

TEST(ProfilesFile, KeepRunningIsASettingOfItsOwn) {
  // keepRunning is false when the file does not set it.
  for (const auto& [text, want] : std::vector<std::pair<std::string, bool>>{
           {"{}", false}, {R"({"keepRunning": true})", true}, {R"({"profiles": {}, "keepRunning": false})", false}}) {
    auto file = profiles::Parse(text);
    ASSERT_TRUE(file.ok()) << text;
    EXPECT_EQ(file.value().keepRunning, want) << text;
  }
  // Saving a profile keeps the setting as it was.
  auto saved = profiles::WithProfile(R"({"keepRunning": true})", "Ahri", KeyBindings{});
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved.value(), "{\n  \"keepRunning\": true,\n  \"profiles\": {\n    \"Ahri\": {}\n  }\n}\n");
}

TEST(ProfilesFile, LoadNamesTheFileAndBoundsItsSize) {
  // The folder name carries the run's random seed, so runs at the same time do not share it.
  const fs::path dir = fs::temp_directory_path() / ("champbinds-profiles-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::create_directories(dir);
  const fs::path path = dir / "profiles.json";
  {
    std::ofstream out(path, std::ios::binary);
    out << R"({"profiles": {"Ahri": {"evtCastSpell9": "[q]"}}})";
  }
  auto bad = profiles::Load(path);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, util::PathText(path) + R"(: profile "Ahri": unknown event "evtCastSpell9" (did you mean "evtCastSpell1"?))");
  {
    std::ofstream out(path, std::ios::binary);
    // 16 bytes of JSON plus kMaxFileSize spaces is 16 bytes over the bound. The error names the
    // file and the bound, 1048576.
    out << "{\"profiles\": {}}" << std::string(profiles::kMaxFileSize, ' ');
  }
  auto large = profiles::Load(path);
  ASSERT_FALSE(large.ok());
  EXPECT_EQ(large.error().message, util::PathText(path) + " is larger than 1048576 bytes");
  fs::remove_all(dir);
}

TEST(ProfilesFile, NamesThatMatchNoChampionGetTheNearestOne) {
  // "DEFAULT" and "nunu & willump" match without regard to case ("default" needs no champion). The
  // others get a message each, with the nearest champion suggested when there is one close enough,
  // and in the file's order.
  auto file = profiles::Parse(R"({"profiles": {"jana": {}, "DEFAULT": {}, "nunu & willump": {}, "Zyra": {}, "kaisa": {}}})");
  ASSERT_TRUE(file.ok());
  EXPECT_THAT(profiles::UnmatchedNames(profiles::Names(file.value()), {"Annie", "Nunu & Willump", "Janna", "Wukong", "Ahri", "Kai'Sa"}),
              testing::ElementsAre(R"(profile "jana" matches no champion (did you mean "Janna"?))",
                                   R"(profile "Zyra" matches no champion)",
                                   R"(profile "kaisa" matches no champion (did you mean "Kai'Sa"?))"));
}

// A group: the champions mapped to it get its profile (named as the group), ahead of a
// built-in one of their own; its name needs no champion, the mapped names do. A built-in
// profile may be a group too.
TEST(ProfilesFile, ChampionsMappedToAGroupGetItsProfile) {
  // "MAGES" refers to the profile "mages" without regard to case, and "Annie" is mapped to the
  // built-in janna. Only the mapped names are checked against champions, so "Xerat" is warned of
  // while "mages" is not.
  auto file = profiles::Parse(R"({"profiles": {"mages": {"evtCastSpell1": "[a]"}, "Ahri": {"evtCastSpell1": "[b]"}},
                                  "champions": {"Lux": "MAGES", "Janna": "mages", "Xerat": "mages", "Annie": "janna"}})");
  ASSERT_TRUE(file.ok()) << file.error().message;
  EXPECT_THAT(profiles::UnmatchedNames(profiles::Names(file.value()), {"Ahri", "Lux", "Janna", "Xerath", "Annie"}),
              testing::ElementsAre(R"(profile "Xerat" matches no champion (did you mean "Xerath"?))"));
  champions::ProfileTable table;
  profiles::Apply(file.value(), table);
  // Lux and Janna get the group's profile, Janna ahead of the built-in one of her own. Annie gets
  // janna, which leaves evtCastSpell1 empty, and Zed falls back to default. The group name itself
  // also finds the group.
  for (const auto& [champion, profile, cast1] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"Lux", "mages", "[a]"}, {"lux", "mages", "[a]"}, {"Janna", "mages", "[a]"}, {"Ahri", "Ahri", "[b]"},
           {"Annie", "janna", ""}, {"Zed", "default", ""}, {"mages", "mages", "[a]"}}) {
    const champions::Profile& got = table.Get(champion);
    EXPECT_EQ(got.name, profile) << champion;
    EXPECT_EQ(got.bindings.GameEvents.Cast1.Notation(), cast1) << champion;
  }
  // Saving keeps the groups, and refuses a champion that has one: its keys are the group's.
  auto saved = profiles::WithProfile(R"({"champions": {"Lux": "mages"}, "profiles": {"mages": {}}})", "Ahri", KeyBindings{});
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  // The new profile is added after the existing ones, and "champions" is kept as it was.
  EXPECT_EQ(saved.value(), "{\n  \"champions\": {\n    \"Lux\": \"mages\"\n  },\n  \"profiles\": {\n    \"mages\": {},\n"
                           "    \"Ahri\": {}\n  }\n}\n");
  // "LUX" matches the mapped "Lux" without regard to case, so the keys would belong to the group
  // and the save is refused.
  auto refused = profiles::WithProfile(R"({"champions": {"Lux": "mages"}, "profiles": {"mages": {}}})", "LUX", KeyBindings{});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, R"("Lux" has the profile "mages" of "champions": save the keys as "mages", or take "Lux" out of "champions" first)");
}

KeyBindings captured() {
  KeyBindings k;
  k.GameEvents.Cast1 = Binding::FromNotation("[q]");
  k.GameEvents.SmartCast1 = Binding::FromNotation("[Shift][q],[Button 4]");
  k.GameEvents.SelfCast2 = Binding::FromNotation("[Alt] [w]");
  return k;
}

TEST(SavingAProfile, ANewFileIsReadableAndGivesTheSameBody) {
  // An empty existing text means a new file: only the "profiles" setting, holding the bound events
  // in the table's order.
  auto text = profiles::WithProfile("", "Nunu & Willump", captured());
  ASSERT_TRUE(text.ok()) << text.error().message;
  EXPECT_EQ(text.value(), R"({
  "profiles": {
    "Nunu & Willump": {
      "evtCastSpell1": "[q]",
      "evtSmartCastSpell1": "[Shift][q],[Button 4]",
      "evtSelfCastSpell2": "[Alt] [w]"
    }
  }
}
)");
  // Loading the written text back gives exactly the body of the keys that were saved.
  EXPECT_EQ(body(tableFrom(text.value()).Get("Nunu & Willump").bindings), body(captured()));
  EXPECT_EQ(profiles::BoundEvents(captured()), 3u);
}

// The forms players' own settings files hold: saved as the client wrote them, loaded back,
// sent back the same; "null" binds no key, as the client writes it.
TEST(SavingAProfile, TheClientsOwnFormsAreSavedAsTheyAreAndLoadBack) {
  KeyBindings k;
  k.GameEvents.Cast1 = Binding::FromNotation("null");
  k.GameEvents.Cast2 = Binding::FromNotation("[<Unbound>]");
  k.GameEvents.Cast3 = Binding::FromNotation("[Alt][q],");
  k.GameEvents.Cast4 = Binding::FromNotation("[Ctrl] [f]");
  k.GameEvents.SelfCast1 = Binding::FromNotation("[TAB]");
  k.GameEvents.SelfCast2 = Binding::FromNotation("");
  auto text = profiles::WithProfile("", "Ahri", k);
  ASSERT_TRUE(text.ok()) << text.error().message;
  EXPECT_THAT(text.value(), HasSubstr("\"evtCastSpell1\": \"null\",\n"));
  EXPECT_THAT(text.value(), HasSubstr("\"evtCastSpell3\": \"[Alt][q],\",\n"));
  EXPECT_EQ(body(tableFrom(text.value()).Get("Ahri").bindings), body(k));
  // Six events are set. "null" and "" bind nothing, but "[<Unbound>]" counts, so four remain.
  EXPECT_EQ(profiles::BoundEvents(k), 4u) << "neither \"null\" nor \"\" binds a key";

  // A text outside the key notation is refused before anything is written.
  k.GameEvents.Cast1 = Binding::FromNotation("[q");
  // The check covers the bindings given to WithProfile, not only the ones read from the file, and
  // it fails without producing any text.
  auto refused = profiles::WithProfile("", "Ahri", k);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, R"(the binding of "evtCastSpell1", "[q", is not in the key notation: an unclosed [)");
}

TEST(SavingAProfile, ReplacesTheSameChampionInPlaceAndKeepsEverythingElse) {
  // The existing text is compact and starts with a byte-order mark. The result is pretty-printed
  // without the mark, and "lee sin" is replaced in its own place between Ahri and Zed.
  const std::string existing =
      "\xEF\xBB\xBF{\"profiles\":{\"Ahri\":{\"evtCastSpell1\":\"[1]\"},\"lee sin\":{\"evtCastSpell2\":\"[2]\"},"
      "\"Zed\":{\"evtCastSpell3\":\"[3]\"}}}";
  auto text = profiles::WithProfile(existing, "Lee Sin", captured());
  ASSERT_TRUE(text.ok()) << text.error().message;
  EXPECT_EQ(text.value(), R"({
  "profiles": {
    "Ahri": {
      "evtCastSpell1": "[1]"
    },
    "Lee Sin": {
      "evtCastSpell1": "[q]",
      "evtSmartCastSpell1": "[Shift][q],[Button 4]",
      "evtSelfCastSpell2": "[Alt] [w]"
    },
    "Zed": {
      "evtCastSpell3": "[3]"
    }
  }
}
)");
  // A name that matches no existing profile is added at the end.
  auto added = profiles::WithProfile(text.value(), "Ahri2", KeyBindings{});
  ASSERT_TRUE(added.ok());
  EXPECT_THAT(added.value(), testing::EndsWith("    \"Ahri2\": {}\n  }\n}\n"));
}

TEST(SavingAProfile, RefusesAFileThatDoesNotLoadAndUnusableNames) {
  struct Case {
    std::string existing;
    std::string name;
    std::string message;
  };
  const Case cases[] = {
      {R"({"profiles": {"Ahri": {"evtCastSpel1": "[q]"}}})", "Ahri",
       R"(profile "Ahri": unknown event "evtCastSpel1" (did you mean "evtCastSpell1"?))"},
      {"{", "Ahri", "line 1, column 2: syntax error while parsing object key - unexpected end of input; expected string literal"},
      {"", "", "the profile name is empty"},
      {"", "Ah\nri", "the profile name holds a control character"},
      {"", "Ah\xFFri", "the profile name is not UTF-8"},
  };
  for (const Case& c : cases) {
    auto text = profiles::WithProfile(c.existing, c.name, captured());
    ASSERT_FALSE(text.ok()) << c.existing;
    EXPECT_EQ(text.error().message, c.message);
  }
}

TEST(AtomicWrite, ReplacesTheFileAndLeavesNothingBeside) {
  const fs::path dir = fs::temp_directory_path() / ("champbinds-atomic-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path path = dir / "profiles.json";
  ASSERT_TRUE(util::WriteFileAtomically(path, "first").ok());
  ASSERT_TRUE(util::WriteFileAtomically(path, "second, longer").ok());
  auto read = util::ReadFileBounded(path, 100);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value(), "second, longer");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  // A folder where the file should be: the write fails, the folder and its content stay.
  fs::create_directories(dir / "taken");
  {
    std::ofstream out(dir / "taken" / "inside", std::ios::binary);
    out << "x";
  }
  // A folder stands where the file should be. The write fails with "cannot write" and the path,
  // and leaves the folder and its content as they were.
  auto failed = util::WriteFileAtomically(dir / "taken", "new");
  ASSERT_FALSE(failed.ok());
  EXPECT_THAT(failed.error().message, testing::StartsWith("cannot write " + util::PathText(dir / "taken") + ": "));
  EXPECT_TRUE(fs::is_directory(dir / "taken"));
  // Two entries: the folder and profiles.json from above, with no temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2) << "no temporary file left";
  // The write fails when the parent folder does not exist.
  EXPECT_FALSE(util::WriteFileAtomically(dir / "missing" / "profiles.json", "x").ok());
  fs::remove_all(dir);
}

// The last question, asked with the new file written beside: another program's edit made
// meanwhile is seen there and stays, and nothing is left beside it.
TEST(AtomicWrite, ALastQuestionRefusedLeavesTheFileAsAnotherProgramLeftIt) {
  const fs::path dir = fs::temp_directory_path() / ("champbinds-atomic-last-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path path = dir / "profiles.json";
  ASSERT_TRUE(util::WriteFileAtomically(path, "first").ok());
  std::size_t beside = 0;
  // The callback runs once the new file is written beside the target (two entries) and before it
  // replaces it. An error returned here abandons the write, so the other program's content stays
  // and the temporary file is removed.
  auto refused = util::WriteFileAtomically(path, "ours", [&]() -> util::Status {
    beside = static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    std::ofstream(path, std::ios::binary) << "another program's";
    return util::Error{"it moved"};
  });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "it moved");
  EXPECT_EQ(beside, 2u) << "asked with the new file written beside";
  EXPECT_EQ(util::ReadFileBounded(path, 100).value(), "another program's");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  // A callback that returns an empty Status lets the replacement go ahead.
  ASSERT_TRUE(util::WriteFileAtomically(path, "ours", [] { return util::Status(); }).ok());
  EXPECT_EQ(util::ReadFileBounded(path, 100).value(), "ours");
  fs::remove_all(dir);
}

#ifndef _WIN32
// A player's own setup survives a save: the file's permissions, and a symbolic link into a
// dotfiles folder, which keeps pointing at the file it names, now replaced.
TEST(AtomicWrite, KeepsPermissionsAndWritesThroughASymbolicLink) {
  const fs::path dir = fs::temp_directory_path() / ("champbinds-atomic-link-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::remove_all(dir);
  fs::create_directories(dir / "dotfiles");
  const fs::path real = dir / "dotfiles" / "profiles.json";
  ASSERT_TRUE(util::WriteFileAtomically(real, "first").ok());
  // Owner read and write only, so any mode the write gave its new file would show up in the check
  // below.
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directories(dir / "config");
  const fs::path link = dir / "config" / "profiles.json";
  fs::create_symlink(fs::path("..") / "dotfiles" / "profiles.json", link);

  // The link is relative. Writing through it must replace the file it names and keep the link
  // itself a link.
  ASSERT_TRUE(util::WriteFileAtomically(link, "second").ok());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(util::ReadFileBounded(real, 100).value(), "second");
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // Neither the folder of the link nor the folder of the file is left holding a temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "dotfiles"), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "config"), fs::directory_iterator()), 1);

  // A link to a folder that is not there: nothing is written anywhere.
  const fs::path dangling = dir / "config" / "dangling.json";
  fs::create_symlink(dir / "gone" / "file.json", dangling);
  // The link points into a folder that does not exist. The write fails, the link stays, and the
  // folder is not created.
  EXPECT_FALSE(util::WriteFileAtomically(dangling, "x").ok());
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_FALSE(fs::exists(dir / "gone"));
  fs::remove_all(dir);
}
#endif

TEST(CommandLine, OptionsAsUsersExpect) {
  struct Case {
    std::vector<std::string> args;
    bool exit;
    int status;
    std::string out;  // a part of it
    std::string err;  // a part of it
  };
  const Case cases[] = {
      {{}, false, 0, "", ""},
      {{"--profiles", "p.json", "--list"}, false, 0, "", ""},
      {{"--save", "Nunu & Willump"}, false, 0, "", ""},
      {{"--help"}, true, 0, "Profiles file: /home/p/profiles.json", ""},
      {{"-h"}, true, 0, "--save NAME", ""},
      {{"--version"}, true, 0, "champbinds 1.2.3\n", ""},
      {{"--bogus"}, true, 2, "", "champbinds: The following argument was not expected: --bogus\nUsage: champbinds"},
      {{"lee sin"}, true, 2, "", "Usage: champbinds"},
      {{"--save"}, true, 2, "", "--save"},
      {{"--profiles"}, true, 2, "", "--profiles"},
      {{"--save", ""}, true, 2, "", "--save: the profile name is empty"},
      {{"--save", "Ahri", "--list"}, true, 2, "", "--save and --list cannot be given together"},
      {{"--keep-running"}, false, 0, "", ""},
      {{"--keep-running", "--list"}, true, 2, "", "--keep-running goes with neither --save nor --list"},
      {{"--keep-running", "--save", "Ahri"}, true, 2, "", "--keep-running goes with neither --save nor --list"},
  };
  for (const Case& c : cases) {
    // The second argument is the usual place, shown by --help, and the third is the version, shown
    // by --version. Usage errors give status 2 with the message on err.
    const entry::CommandLine line = entry::ParseCommandLine(c.args, "/home/p/profiles.json", "1.2.3");
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
    EXPECT_EQ(line.exit, c.exit);
    EXPECT_EQ(line.status, c.status);
    EXPECT_THAT(line.out, HasSubstr(c.out));
    EXPECT_THAT(line.err, HasSubstr(c.err));
    // An empty expected part means the stream must be empty, not merely contain "".
    if (c.out.empty()) {
      EXPECT_EQ(line.out, "");
    }
    if (c.err.empty()) {
      EXPECT_EQ(line.err, "");
    }
  }
  // The path and the name are kept byte for byte, including non-ASCII bytes, a backslash and an
  // apostrophe.
  const entry::CommandLine parsed =
      entry::ParseCommandLine({"--profiles", "C:\\Users\\Zo\xC3\xAB\\p.json", "--save", "Kai'Sa"}, "", "1");
  EXPECT_EQ(parsed.options.profiles, "C:\\Users\\Zo\xC3\xAB\\p.json");
  EXPECT_EQ(parsed.options.save, "Kai'Sa");
  EXPECT_FALSE(parsed.options.list);
}

}  // namespace
