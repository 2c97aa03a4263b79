// A player's own profiles through the real program (built for the simulator): the profiles
// file at its usual place and named with --profiles, bad files, --save from the client and
// the options that need no client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "keybindings/keybindings.h"
#include "simulator.h"
#include "support/golden_bodies.h"
#include "support/matchers.h"
#include "support/simulated_run.h"
#include "support/support.h"
#include "util/files.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testsupport::FullyMatches;

// Every line the program writes to standard error begins with a date and time stamp of this form,
// so a check built on it with FullyMatches pins the whole line, stamp included.
constexpr const char* kStamp = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

using Outcome = testsupport::SimOutcome;
using Launch = std::function<testsupport::RunResult(const std::vector<std::string>& args, const std::string& path,
                                                    const std::vector<std::string>& env)>;

// The default Launch: starts the simulator build of the program with a 90 s bound.
// AFailedSaveLeavesTheFileAsItWas replaces it with a shell wrapper of the same signature.
testsupport::RunResult launchDirectly(const std::vector<std::string>& args, const std::string& path,
                                      const std::vector<std::string>& env) {
  return testsupport::Run(CHAMPBINDS_SIM_BIN, args, path, std::chrono::seconds(90), env);
}

// Regular expression text that matches `text` exactly.
std::string literally(const std::string& text) {
  // Puts a backslash before each character of the set below and copies every other character as it
  // is. For example "[q" becomes "\[q" and "a.json" becomes "a\.json", so paths and messages can
  // sit inside a FullyMatches pattern.
  std::string out;
  for (const char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// Each test gets new temporary folders. config_ is XDG_CONFIG_HOME, so the usual place is
// config_/champbinds/profiles.json. files_ holds the files named with --profiles. held_ is
// replaced by every run() call.
class Profiles : public testing::Test {
 protected:
  // The program with `args` against the simulator playing `script`, with the usual place of
  // the profiles file in this test's own folder. The simulator's input settings at the end
  // are kept in `held_`.
  Outcome run(const std::string& script, const std::vector<std::string>& args, const Launch& launch = launchDirectly) {
    // The same folder is given to the simulator and put on the program's PATH.
    testsupport::TempDir listing;
    clientsim::Simulator sim(testsupport::SimulatorOptions(script, listing.path(), CHAMPBINDS_SIM_DDRAGON_PORT,
                                                           CHAMPBINDS_CHAMPION_FIXTURE));
    Outcome outcome;
    std::string error;
    // If the simulator does not start, the failure is recorded and a default Outcome is returned.
    // The caller's checks then fail alongside it instead of going on with a run that never
    // happened.
    if (!sim.Start(error)) {
      ADD_FAILURE() << error;
      return outcome;
    }
    // Only XDG_CONFIG_HOME is set here, so the program finds the usual place inside this test's
    // own config_ folder.
    outcome.run = launch(args, testsupport::PathWith(listing.path()), environment());
    // The simulator is stopped before its requests, token and input settings are read, so they
    // cover everything the program did during its run.
    sim.Stop();
    outcome.requests = sim.requests();
    outcome.token = sim.token();
    held_ = nlohmann::json::parse(sim.InputSettings());
    return outcome;
  }
  // Without a client (nothing to discover).
  testsupport::RunResult runAlone(const std::vector<std::string>& args) {
    // No simulator is started, so only options that need no client, such as --list, --help,
    // --version and usage errors, can finish. The PATH holds only the config folder.
    return testsupport::Run(CHAMPBINDS_SIM_BIN, args, testsupport::PathWith(config_.path()), std::chrono::seconds(30),
                            environment());
  }
  std::vector<std::string> environment() const { return {"XDG_CONFIG_HOME=" + config_.path().string()}; }
  fs::path usualPlace() const { return config_.path() / "champbinds" / "profiles.json"; }
  // A new temporary folder has no champbinds folder yet, so it is created before the write.
  void writeUsual(const std::string& content) const {
    fs::create_directories(usualPlace().parent_path());
    testsupport::WriteFile(usualPlace(), content);
  }

  testsupport::TempDir config_;
  testsupport::TempDir files_;
  nlohmann::json held_;
};

TEST_F(Profiles, TheFileAtItsUsualPlaceGivesItsProfiles) {
  writeUsual(golden::kJannaFile);
  // The usual file holds the golden Janna profile. ExpectJannaFlow then checks for the same
  // requests and bodies the built-in profile gives.
  const Outcome o = run(clientsim::BuiltInScript("janna"), {});
  EXPECT_EQ(o.run.exitCode, 0) << o.run.err;
  EXPECT_EQ(o.run.out, "");
  EXPECT_EQ(o.run.err, "") << "Janna is a champion: no warning";
  testsupport::ExpectJannaFlow(o);  // the same bytes as the built-in profile
}

TEST_F(Profiles, AFileNamedWithProfilesReplacesTheDefault) {
  // This profile would bind evtCastSpell1 if it were used. --profiles replaces the usual place
  // entirely, so its absence from the body shows the usual file was never read.
  writeUsual(R"({"profiles": {"default": {"evtCastSpell1": "[x]"}}})");  // not used
  const fs::path named = files_.path() / "mine.json";
  // The file begins with a UTF-8 byte-order mark and names "DEFAULT" in capitals. It must still
  // load, and it must match the default profile without regard to case.
  testsupport::WriteFile(named, "\xEF\xBB\xBF{\"profiles\": {\"DEFAULT\": {\"evtSmartCastSpell1\": \"[q],[Button 4]\"}}}");
  const Outcome o = run(clientsim::BuiltInScript("default-profile"), {"--profiles", named.string()});
  EXPECT_EQ(o.run.exitCode, 0) << o.run.err;
  EXPECT_EQ(o.run.err, "");
  keybindings::KeyBindings want;
  want.GameEvents.SmartCast1 = keybindings::Binding::FromNotation("[q],[Button 4]");
  const auto patches = o.client("PATCH");
  // At least two PATCH requests reach the client, and every one carries the same body.
  ASSERT_GE(patches.size(), 2u);
  for (const auto& p : patches) EXPECT_EQ(p.body, keybindings::Marshal(want).value());
  EXPECT_EQ(held_["GameEvents"]["evtSmartCastSpell1"], "[q],[Button 4]");
  // An event that the profile does not list is still sent, empty, so it clears what the client
  // had.
  EXPECT_EQ(held_["GameEvents"]["evtCastSpell1"], "") << "a profile sends all 28 events";
  // evtPlayerPing is not one of the profile's events, so the simulator's own value for it is left
  // alone.
  EXPECT_EQ(held_["GameEvents"]["evtPlayerPing"], "[Alt][Button 1]") << "other events stay";
}

// A group: Janna mapped to "supports" gets its keys; the group's name matches no champion
// and gets no warning, a mapped name that matches none does; --list shows whom it is for.
TEST_F(Profiles, AGroupsProfileGoesToEachChampionMappedToIt) {
  // Both Janna and Sona are mapped to "supports". Sona is not in the simulator's champion list, so
  // only Sona is warned of. The group name itself needs no champion.
  writeUsual(R"({"profiles": {"supports": {"evtCastSpell1": "[x]"}}, "champions": {"Janna": "supports", "Sona": "supports"}})");
  const Outcome o = run(clientsim::BuiltInScript("janna"), {});
  EXPECT_EQ(o.run.exitCode, 0) << o.run.err;
  EXPECT_THAT(o.run.err, testing::MatchesRegex("[^\n]+ " + util::PathText(usualPlace()) +
                                               ": profile \"Sona\" matches no champion[^\n]*\n"));
  keybindings::KeyBindings want;
  want.GameEvents.Cast1 = keybindings::Binding::FromNotation("[x]");
  const auto patches = o.client("PATCH");
  ASSERT_GE(patches.size(), 2u);
  for (const auto& p : patches) EXPECT_EQ(p.body, keybindings::Marshal(want).value());
  // --list reads the same usual file, with no client running.
  const auto list = runAlone({"--list"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  // The group is listed under its own name, with the champions mapped to it on the next line.
  EXPECT_THAT(list.out, HasSubstr("\nsupports (from the file)\n  for Janna, Sona\n  evtCastSpell1"));
}

TEST_F(Profiles, ABadFileEndsTheProgramBeforeAnyRequest) {
  struct Case {
    std::string content;  // empty: no file
    std::string message;  // after "unable to load profiles: "
  };
  const fs::path file = files_.path() / "profiles.json";
  const std::string at = util::PathText(file) + ": ";
  const Case cases[] = {
      {"", "cannot open " + util::PathText(file) + ": No such file or directory"},
      {"{\"profiles\": {\n  \"Ahri\": {\"evtCastSpell1\" \"[q]\"}}}",
       at + "line 2, column 32: syntax error while parsing object separator - unexpected string literal; expected ':'"},
      {R"({"profiles": {"Ahri": {"evtSmartCast1": "[q]"}}})",
       at + R"(profile "Ahri": unknown event "evtSmartCast1" (did you mean "evtSmartCastSpell1"?))"},
      {R"({"profiles": {"Ahri": {"evtCastSpell1": "q"}}})",
       at + R"(profile "Ahri": the binding of "evtCastSpell1", "q", is not in the key notation: a key outside square brackets)"},
      {R"({"profiles": {"Kai'Sa": {}, "KAI'SA": {}}})", at + R"(the profiles "Kai'Sa" and "KAI'SA" name the same champion)"},
      {R"({"keep": true})", at + R"(unknown setting "keep")"},
      {"{\"profiles\": {}}" + std::string(1 << 20, '\n'), util::PathText(file) + " is larger than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The file is removed on every pass so that the case with no file really has none.
    fs::remove(file);
    if (!c.content.empty()) testsupport::WriteFile(file, c.content);
    // The script would report a game in progress, but loading fails first. The program exits with
    // status 1, prints nothing to standard output and sends the simulator no request.
    const Outcome o = run("0 InProgress\n", {"--profiles", file.string()});
    EXPECT_EQ(o.run.exitCode, 1);
    EXPECT_EQ(o.run.out, "") << "ends before discovery";
    EXPECT_THAT(o.run.err, FullyMatches(std::string(kStamp) + literally("unable to load profiles: " + c.message) + "\n"));
    EXPECT_TRUE(o.requests.empty());
  }
  // The same at the usual place.
  writeUsual("[]");
  const Outcome o = run("0 InProgress\n", {});
  EXPECT_EQ(o.run.exitCode, 1);
  EXPECT_THAT(o.run.err, FullyMatches(std::string(kStamp) + literally("unable to load profiles: " + util::PathText(usualPlace()) +
                                                                   ": the file does not hold a JSON object") + "\n"));
}

TEST_F(Profiles, ProfilesThatMatchNoChampionAreNamedOnce) {
  // "jana" is close enough to Janna to get a suggestion, and "Zyra" is not. FullyMatches allows
  // exactly these two lines over the whole run, so each name is warned of once.
  writeUsual(R"({"profiles": {"jana": {"evtCastSpell1": "[q]"}, "Zyra": {}}})");
  const Outcome o = run(clientsim::BuiltInScript("janna"), {});
  EXPECT_EQ(o.run.exitCode, 0);
  const std::string path = literally(util::PathText(usualPlace()));
  EXPECT_THAT(o.run.err, FullyMatches(std::string(kStamp) + path +
                                      literally(": profile \"jana\" matches no champion (did you mean \"Janna\"?)") + "\n" +
                                      kStamp + path + literally(": profile \"Zyra\" matches no champion") + "\n"));
  // "jana" does not match Janna, so Janna still gets the built-in body.
  for (const auto& p : o.client("PATCH")) EXPECT_EQ(p.body, golden::kJannaBody) << "\"jana\" is not Janna";
}

// The client's settings are the editor: the keys set there are saved as a profile, and the
// next champion select with that champion sends exactly them.
TEST_F(Profiles, SaveCapturesTheClientsKeysForTheNextGame) {
  // The "new folder" folder does not exist yet. The save must create it.
  const fs::path file = files_.path() / "new folder" / "profiles.json";
  // Just after a start the client answers the game's defaults until the account's settings
  // load: --save waits for them.
  const Outcome saved = run("ready 3\n0 Lobby\n", {"--profiles", file.string(), "--save", "Nunu & Willump"});
  EXPECT_EQ(saved.run.exitCode, 0) << saved.run.err;
  // 17 is the number of events the simulator's account settings bind. The line names the file as
  // written, in its platform text form.
  EXPECT_EQ(saved.run.out, "Saved profile \"Nunu & Willump\" (17 events bound) to " + util::PathText(file) + "\n");
  EXPECT_THAT(saved.run.err, FullyMatches(std::string(kStamp) + "the client has not loaded your settings yet; waiting for it\n"));
  // Saving only reads the client's settings. No PATCH is ever sent.
  EXPECT_TRUE(saved.client("PATCH").empty()) << "saving changes nothing in the client";
  const std::string content = testsupport::ReadFile(file);
  // The file is pretty-printed with two-space indents. Events keep the client's own notation,
  // "[<Unbound>]" included.
  EXPECT_THAT(content, testing::StartsWith("{\n  \"profiles\": {\n    \"Nunu & Willump\": {\n      \"evtCastSpell1\": \"[q]\",\n"));
  EXPECT_THAT(content, HasSubstr("      \"evtSmartCastSpell1\": \"[Shift][q],[Button 4]\",\n"));
  EXPECT_THAT(content, HasSubstr("      \"evtSelfCastSpell2\": \"[Alt] [w]\",\n"));
  EXPECT_THAT(content, HasSubstr("      \"evtSmartCastWithIndicatorSpell4\": \"[<Unbound>]\",\n"));
  EXPECT_THAT(content, testing::Not(HasSubstr("evtPlayerPing")));
  // This copy holds the client's settings as they were saved, because the next run() replaces
  // held_.
  const nlohmann::json original = held_;

  // Another player's keys in the client; Nunu locked in gets the saved ones back.
  const Outcome game = run("1 Lobby\n3 ChampSelect champion=20\n0 InProgress\n", {"--profiles", file.string()});
  EXPECT_EQ(game.run.exitCode, 0) << game.run.err;
  EXPECT_EQ(game.run.err, "");
  ASSERT_GE(game.client("PATCH").size(), 2u);
  // Every event of the table must end up in the client as it was at save time. This shows the game
  // run sent exactly the saved keys over another player's.
  for (const keybindings::Event& event : keybindings::kEvents) {
    EXPECT_EQ(held_["GameEvents"][std::string(event.key)], original["GameEvents"][std::string(event.key)]) << event.key;
  }

  // Saved again under another spelling of the name: replaced in place, not added.
  const Outcome again = run("0 Lobby\n", {"--profiles", file.string(), "--save", "NUNU & WILLUMP"});
  EXPECT_EQ(again.run.exitCode, 0) << again.run.err;
  EXPECT_THAT(testsupport::ReadFile(file), testing::StartsWith("{\n  \"profiles\": {\n    \"NUNU & WILLUMP\": {\n"));
  EXPECT_THAT(testsupport::ReadFile(file), testing::Not(HasSubstr("\"Nunu & Willump\"")));
}

// A player whose settings write every unbound spell-cast event as "null" (a settings file
// of 2023): --save keeps each value as the client wrote it, the file loads, and the profile
// puts exactly those keys back.
TEST_F(Profiles, SaveKeepsTheClientsNullValuesAsTheyAre) {
  const fs::path file = files_.path() / "profiles.json";
  // The "settings null" script line makes the simulator's settings hold "null" for unbound spell
  // events.
  const Outcome saved = run("settings null\n0 Lobby\n", {"--profiles", file.string(), "--save", "Ahri"});
  EXPECT_EQ(saved.run.exitCode, 0) << saved.run.err;
  EXPECT_EQ(saved.run.out, "Saved profile \"Ahri\" (17 events bound) to " + util::PathText(file) + "\n");
  EXPECT_EQ(saved.run.err, "");
  const nlohmann::json original = held_;
  // This checks that the simulator really wrote "null", so the checks that follow test something.
  ASSERT_EQ(original["GameEvents"]["evtNormalCastSpell1"], "null");
  const std::string content = testsupport::ReadFile(file);
  EXPECT_THAT(content, HasSubstr("      \"evtNormalCastSpell1\": \"null\",\n"));
  EXPECT_THAT(content, HasSubstr("      \"evtSmartCastWithIndicatorSpell3\": \"null\",\n"));

  // --list succeeds only if the saved file loads, which shows that "null" passes the key notation
  // check.
  const auto listed = runAlone({"--profiles", file.string(), "--list"});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  const Outcome game = run("1 Lobby\n3 ChampSelect champion=103\n0 InProgress\n", {"--profiles", file.string()});
  EXPECT_EQ(game.run.exitCode, 0) << game.run.err;
  EXPECT_EQ(game.run.err, "");
  ASSERT_FALSE(game.client("PATCH").empty());
  // The game run must give back each event exactly as the client held it when saving, with the
  // "null" values kept.
  for (const keybindings::Event& event : keybindings::kEvents) {
    EXPECT_EQ(held_["GameEvents"][std::string(event.key)], original["GameEvents"][std::string(event.key)]) << event.key;
  }
}

TEST_F(Profiles, SaveAtTheUsualPlaceWarnsOfANameThatMatchesNoChampion) {
  // With no --profiles, --save writes to the usual place, whose folder does not exist yet.
  const Outcome o = run("0 Lobby\n", {"--save", "Jana"});
  EXPECT_EQ(o.run.exitCode, 0) << o.run.err;
  EXPECT_EQ(o.run.out, "Saved profile \"Jana\" (17 events bound) to " + util::PathText(usualPlace()) + "\n");
  EXPECT_THAT(o.run.err, FullyMatches(std::string(kStamp) + literally(util::PathText(usualPlace()) +
                                                                   ": profile \"Jana\" matches no champion (did you "
                                                                   "mean \"Janna\"?)") + "\n"));
  EXPECT_TRUE(util::Exists(usualPlace()));
}

// The player's file is never lost: a failed request, a file that does not load, and a write
// that fails part way (the file size limit stops it after 1 KiB) all leave it byte for byte.
TEST_F(Profiles, AFailedSaveLeavesTheFileAsItWas) {
  // Five champions plus "default", written by hand. The file is far from the program's own
  // pretty-printed form, so any rewrite would change its bytes.
  const fs::path file = files_.path() / "profiles.json";
  std::string existing = "{\n  \"profiles\": {\n";
  for (const char* name : {"Annie", "Janna", "Wukong", "Ahri", "Kai'Sa"}) {
    existing += std::string("    \"") + name + "\": {\"evtCastSpell1\": \"[q]\", \"evtCastSpell2\": \"[w]\", "
                "\"evtCastSpell3\": \"[e]\", \"evtCastSpell4\": \"[r]\", \"evtSmartCastSpell1\": \"[Shift][q]\"},\n";
  }
  existing += "    \"default\": {}\n  }\n}\n";
  // The new file, pretty-printed with Lee Sin's 17 events, is far over the 1 KiB limit.
  const std::string broken = R"({"profiles": {"Ahri": {"evtCastSpell1": "[q"}}})";
  // "$0" is the first argument after the -c script, here CHAMPBINDS_SIM_BIN, so exec replaces the
  // shell with the program and all the arguments. The trap ignores SIGXFSZ, so passing the ulimit
  // size makes the write fail with "File too large" instead of ending the process.
  const auto limitedTo1KiB = [](const std::vector<std::string>& args, const std::string& path,
                                const std::vector<std::string>& env) {
    std::vector<std::string> shell{"-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"", CHAMPBINDS_SIM_BIN};
    shell.insert(shell.end(), args.begin(), args.end());
    return testsupport::Run("/bin/sh", shell, path, std::chrono::seconds(90), env);
  };
  struct Case {
    const char* name;
    std::string content;
    std::string script;
    Launch launch;
    std::string line;
    // Whether any request reaches the simulator. The profiles file is loaded and checked before
    // the client is asked, so a file that does not load sends none.
    bool asksTheClient;
  };
  const std::string path = util::PathText(file);
  const Case cases[] = {
      {"the client refuses", existing, "0 Lobby settings=404\n", launchDirectly,
       "unable to read the client's key bindings: GetInputSettings response code is not 200: 404 Not Found", true},
      {"the file does not load", broken, "0 Lobby\n", launchDirectly,
       "unable to save profile: " + path +
           ": profile \"Ahri\": the binding of \"evtCastSpell1\", \"[q\", is not in the key notation: an unclosed [",
       false},
      {"the file is empty", "", "0 Lobby\n", launchDirectly,
       "unable to save profile: " + path +
           ": line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal",
       false},
      {"the file is UTF-16", std::string("\xFF\xFE{\0}\0", 6), "0 Lobby\n", launchDirectly,
       "unable to save profile: " + path + ": the file is UTF-16; save it as UTF-8", false},
      {"the write fails part way", existing, "0 Lobby\n", limitedTo1KiB,
       "unable to save profile: cannot write " + path + ": File too large", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty content writes an empty file here, unlike the test above, so the "the file is
    // empty" case gets a parse error and not a missing file.
    testsupport::WriteFile(file, c.content);
    const Outcome o = run(c.script, {"--profiles", file.string(), "--save", "Lee Sin"}, c.launch);
    EXPECT_EQ(o.run.exitCode, 1);
    EXPECT_EQ(o.run.out, "");
    EXPECT_THAT(o.run.err, FullyMatches(std::string(kStamp) + literally(c.line) + "\n"));
    // The client must be asked exactly in the cases marked asksTheClient.
    EXPECT_EQ(o.client().empty(), !c.asksTheClient);
    EXPECT_EQ(testsupport::ReadFile(file), c.content) << "the file is untouched";
    // Only the profiles file stays in the folder. The atomic write leaves no temporary file, even
    // when the write failed part way.
    EXPECT_EQ(std::distance(fs::directory_iterator(files_.path()), fs::directory_iterator()), 1)
        << "nothing is left beside it";
  }
}

TEST_F(Profiles, ListHelpVersionAndUsageErrorsNeedNoClient) {
  const auto none = runAlone({"--list"});
  EXPECT_EQ(none.exitCode, 0) << none.err;
  // With no file at the usual place, --list still succeeds and lists the built-in profiles.
  EXPECT_THAT(none.out, testing::StartsWith("Profiles file: " + util::PathText(usualPlace()) +
                                            " (not there: built-in profiles only)\n\ndefault (built in)\n"));
  writeUsual(R"({"profiles": {"Lee Sin": {"evtCastSpell1": "[q],[Button 4]"}, "Default": {}}})");
  const auto list = runAlone({"--list"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(list.err, "");
  // Profiles are listed in name order without regard to case. Only bound events are shown, with
  // the notation in a column, and a profile that binds nothing shows "(no key bound)".
  EXPECT_EQ(list.out, "Profiles file: " + util::PathText(usualPlace()) +
                          "\n"
                          "\nDefault (from the file)\n  (no key bound)\n"
                          "\njanna (built in)\n"
                          "  evtSmartCastSpell1                        [q]\n"
                          "  evtSmartCastWithIndicatorSpell2           [w]\n"
                          "  evtNormalCastSpell3                       []]\n"
                          "  evtSelfCastSpell3                         [Shift][e]\n"
                          "  evtSmartCastSpell3                        [e]\n"
                          "  evtSmartCastSpell4                        [r]\n"
                          "\nLee Sin (from the file)\n"
                          "  evtCastSpell1                             [q],[Button 4]\n");
  writeUsual(R"({"profiles": {"Lee Sin": {"evtCastSpell1": "q"}}})");
  const auto broken = runAlone({"--list"});
  EXPECT_EQ(broken.exitCode, 1);
  EXPECT_EQ(broken.out, "");
  // A bad usual file makes --list fail with status 1 and nothing on standard output.
  EXPECT_THAT(broken.err, HasSubstr("unable to load profiles: " + util::PathText(usualPlace()) + ": profile \"Lee Sin\""));

  const auto help = runAlone({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_THAT(help.out, HasSubstr("--save NAME"));
  EXPECT_THAT(help.out, HasSubstr("Profiles file: " + util::PathText(usualPlace()) + "\n"));
  const auto version = runAlone({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "champbinds 0.1.0\n");
  // An unknown option, --save without its name, and a bare word each end with status 2 and the
  // usage line.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"--bogus"}, {"--save"}, {"Janna"}}) {
    const auto usage = runAlone(args);
    EXPECT_EQ(usage.exitCode, 2) << args.front();
    EXPECT_EQ(usage.out, "");
    EXPECT_THAT(usage.err, HasSubstr("\nUsage: champbinds [--profiles FILE] [--save NAME | --list | --keep-running | --edit [--no-browser]]\n")) << args.front();
  }
}

}  // namespace
