// --keep-running through the real program (built for the simulator) over whole evenings:
// games one after another, a dodge, a client that restarts with a new port and token, the
// program killed at the worst moments, ended with a signal, started twice, and a copy of the
// player's keys that cannot be written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "background/keeper.h"
#include "background/ownkeys.h"
#include "background/sender.h"
#include "keybindings/keybindings.h"
#include "lolclient/events.h"
#include "simulator.h"
#include "support/golden_bodies.h"
#include "support/bounds.h"
#include "support/matchers.h"
#include "support/simulated_run.h"
#include "support/support.h"
#include "support/terminal.h"
#include "util/files.h"
#include "util/stop.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testsupport::FullyMatches;

constexpr const char* kStamp = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

// The body that puts the simulated player's own keys back.
std::string originalBody() {
  const auto all = nlohmann::json::parse(clientsim::InputSettingsDocument())["GameEvents"];
  keybindings::KeyBindings own;
  for (const keybindings::Event& event : keybindings::kEvents) {
    own.GameEvents.*(event.member) = keybindings::Binding::FromNotation(all[std::string(event.key)].get<std::string>());
  }
  return keybindings::Marshal(own).value();
}

// The simulator's program and the Data Dragon port built into it. The cases run in two groups
// beside one another, each with a program and a port of its own: the second group's CTest
// tests set CHAMPBINDS_SIM_SECOND.
struct SimProgram {
  const char* bin;
  int ddragonPort;
};
const SimProgram& simProgram() {
  static const SimProgram program = [] {
    const char* second = std::getenv("CHAMPBINDS_SIM_SECOND");
    if (second != nullptr && *second != '\0') return SimProgram{CHAMPBINDS_SIM_BIN_SECOND, CHAMPBINDS_SIM_DDRAGON_PORT_SECOND};
    return SimProgram{CHAMPBINDS_SIM_BIN, CHAMPBINDS_SIM_DDRAGON_PORT};
  }();
  return program;
}

class KeepRunning : public testing::Test {
 protected:
  void TearDown() override {
    champbinds_.reset();
    if (sim_) sim_->Stop();
  }

  void startClient(const std::string& script, const std::string& settings = "") {
    if (sim_) sim_->Stop();
    clientsim::Options options =
        testsupport::SimulatorOptions(script, listing_.path(), simProgram().ddragonPort, CHAMPBINDS_CHAMPION_FIXTURE);
    options.stepsUntilSeen = true;  // however slowly the program looks, it sees every step
    sim_ = std::make_unique<clientsim::Simulator>(std::move(options));
    std::string error;
    ASSERT_TRUE(sim_->Start(error)) << error;
    if (!settings.empty()) sim_->SetInputSettings(settings);
  }

  std::unique_ptr<testsupport::TerminalRun> launch(const std::vector<std::string>& args, const fs::path& err) const {
    return std::make_unique<testsupport::TerminalRun>(
        simProgram().bin, args,
        std::vector<std::string>{"PATH=" + testsupport::PathWith(listing_.path()), "XDG_CONFIG_HOME=" + config_.path().string()},
        err);
  }
  void start(const std::vector<std::string>& args = {"--keep-running"}) {
    champbinds_ = launch(args, errFile());
    ASSERT_TRUE(champbinds_->started());
  }
  fs::path errFile() const { return logs_.path() / "err"; }
  std::string err() const { return util::Exists(errFile()) ? testsupport::ReadFile(errFile()) : ""; }
  fs::path ownKeys() const { return config_.path() / "champbinds" / "own-key-bindings.json"; }
  // Whether the player's own keys wait to be put back.
  bool pending() const {
    if (!fs::exists(ownKeys())) return false;
    return nlohmann::json::parse(testsupport::ReadFile(ownKeys()))["restorePending"].get<bool>();
  }
  // The player's keys as champbinds keeps them: the body that puts them back.
  std::string keptOwnBody() const {
    const auto own = nlohmann::json::parse(testsupport::ReadFile(ownKeys()))["own"];
    keybindings::KeyBindings keys;
    for (const keybindings::Event& event : keybindings::kEvents) {
      keys.GameEvents.*(event.member) = keybindings::Binding::FromNotation(own[std::string(event.key)].get<std::string>());
    }
    return keybindings::Marshal(keys).value();
  }

  // Waits until `done` holds, which must stay true once it does (see testsupport::Eventually).
  static bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    return testsupport::Eventually(done, limit);
  }
  // Whether the session answered these phases in this order (others between them).
  bool answeredInOrder(const std::vector<std::string>& answers) const {
    return testsupport::AnsweredInOrder(sim_->requests(), answers);
  }
  bool sawPatch() const {
    for (const auto& r : sim_->requests()) {
      if (r.method == "PATCH") return true;
    }
    return false;
  }
  bool answered(const std::string& answer) const {
    for (const auto& r : sim_->requests()) {
      if (r.answer == answer) return true;
    }
    return false;
  }
  // Ends the program as a player would; its exit status.
  int stop(int signal = SIGTERM) {
    champbinds_->Signal(signal);
    return champbinds_->Wait(std::chrono::seconds(20));
  }

  // Whether the program has settled in `phase` for two seconds: the last session it saw
  // (asked for, or told of by an event) is `phase`, and either it asked for it three times
  // in a row (polling) or nothing has come or gone for two seconds (events). Longer than a
  // one-second step of a script lasts, so it holds only in a phase that stays.
  bool settledIn(const std::string& phase) {
    const auto all = sim_->requests();
    std::string last;
    std::size_t inARow = 0;
    for (const auto& r : all) {
      if (r.path != "/lol-gameflow/v1/session") continue;
      if (r.answer != last) inARow = 0;
      last = r.answer;
      if (r.server == "client") ++inARow;
    }
    if (last == phase && inARow >= 3) return true;
    const auto now = std::chrono::steady_clock::now();
    if (last != phase || all.size() != quietSize_) {
      quietSize_ = all.size();
      quietSince_ = now;
      return false;
    }
    return now - quietSince_ >= std::chrono::seconds(2);
  }

  // The requests to `path` (with `method`).
  std::size_t count(const std::string& method, const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : sim_->requests()) n += r.method == method && r.path == path ? 1u : 0u;
    return n;
  }
  // Writes what champbinds knows of the player's keys, as an earlier run would have.
  void knownKeys(const std::optional<std::string>& own, bool pendingRestore) const {
    background::OwnKeys keys;
    if (own) keys.own = keysOf(*own);
    keys.restorePending = pendingRestore;
    fs::create_directories(ownKeys().parent_path());
    testsupport::WriteFile(ownKeys(), background::FormatOwnKeys(keys));
  }
  static keybindings::KeyBindings keysOf(const std::string& document) {
    const auto all = nlohmann::json::parse(document)["GameEvents"];
    keybindings::KeyBindings keys;
    for (const keybindings::Event& event : keybindings::kEvents) {
      const std::string key(event.key);
      if (all.contains(key)) keys.GameEvents.*(event.member) = keybindings::Binding::FromNotation(all[key].get<std::string>());
    }
    return keys;
  }

  // Each PATCH with the phase of the session answer the program acted on.
  std::vector<std::pair<std::string, std::string>> patchesByPhase() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [phase, r] : testsupport::WithPhases(sim_->requests())) {
      if (r.method == "PATCH") out.emplace_back(phase, r.body);
    }
    return out;
  }

  testsupport::TempDir config_;
  testsupport::TempDir listing_;
  testsupport::TempDir logs_;
  std::unique_ptr<clientsim::Simulator> sim_;
  std::unique_ptr<testsupport::TerminalRun> champbinds_;
  std::size_t quietSize_ = 0;
  std::chrono::steady_clock::time_point quietSince_;
};

// Three games in a row: during each champion select the champion's profile, after each game
// the player's own keys, which the client holds at the end.
TEST_F(KeepRunning, ThreeGamesInARowEachEndingWithThePlayersOwnKeys) {
  startClient(
      "1 Lobby\n3 ChampSelect champion=40\n1 GameStart\n2 InProgress\n1 WaitingForStats\n1 PreEndOfGame\n"
      "2 EndOfGame\n1 Lobby\n1 Matchmaking\n1 ReadyCheck\n3 ChampSelect champion=103\n2 InProgress\n2 EndOfGame\n"
      "2 nogame\n3 ChampSelect champion=1\n1 Reconnect\n2 InProgress\n2 EndOfGame\n0 Lobby\n");
  start();
  ASSERT_TRUE(eventually([&] { return testsupport::Occurrences(err(), "key bindings are back") >= 3 && !pending(); }))
      << err();
  EXPECT_TRUE(eventually([&] { return answeredInOrder({"no game", "phase InProgress", "phase EndOfGame", "phase Lobby"}) &&
                                      settledIn("phase Lobby"); }));
  EXPECT_EQ(stop(), 0) << err();

  const std::vector<std::string> profiles = {golden::kJannaBody, golden::kDefaultBody, golden::kDefaultBody};
  std::size_t game = 0;
  std::size_t restores = 0;
  for (const auto& [phase, body] : patchesByPhase()) {
    if (phase == "phase ChampSelect") {
      ASSERT_LT(game, profiles.size());
      EXPECT_EQ(body, profiles[game]) << "game " << game;
    } else {
      EXPECT_EQ(phase, "phase EndOfGame") << "the keys come back as soon as the game is over";
      EXPECT_EQ(body, originalBody());
      ++restores;
      ++game;
    }
  }
  EXPECT_EQ(restores, 3u);
  EXPECT_EQ(testsupport::SpellEvents(sim_->InputSettings()), testsupport::SpellEvents(clientsim::InputSettingsDocument()));
  EXPECT_FALSE(pending());
  const std::string back = std::string(kStamp) + "your own key bindings are back\n";
  EXPECT_THAT(err(), FullyMatches(std::string(kStamp) + "champbinds keeps running beside the client, with the built-in profiles\n" +
                                  kStamp + "sending the profile \"janna\" for Janna\n" + back +
                                  kStamp + "sending the profile \"default\" for Ahri\n" + back +
                                  kStamp + "sending the profile \"default\" for Annie\n" + back));
  EXPECT_THAT(champbinds_->shown(), testing::Not(HasSubstr("Press Enter")));
}

// The setting in the file turns the mode on as the option does. A champion select that ends
// without a game (a dodge) gives the keys back at once.
TEST_F(KeepRunning, ADodgeGivesTheKeysBackAndTheSettingTurnsTheModeOn) {
  fs::create_directories(config_.path() / "champbinds");
  testsupport::WriteFile(config_.path() / "champbinds" / "profiles.json", R"({"keepRunning": true, "profiles": {}})");
  startClient("1 Lobby\n3 ChampSelect champion=40\n0 Lobby\n");
  start({});
  ASSERT_TRUE(eventually([&] { return patchesByPhase().size() >= 2 && patchesByPhase().back().first == "phase Lobby"; })) << err();
  EXPECT_EQ(stop(SIGINT), 0);
  const auto patches = patchesByPhase();
  for (std::size_t i = 0; i + 1 < patches.size(); ++i) EXPECT_EQ(patches[i].second, golden::kJannaBody);
  EXPECT_EQ(patches.back().second, originalBody());

  EXPECT_EQ(testsupport::SpellEvents(sim_->InputSettings()), testsupport::SpellEvents(clientsim::InputSettingsDocument()));
  EXPECT_THAT(err(), HasSubstr("champbinds keeps running beside the client, with the profiles of " +
                               util::PathText(config_.path() / "champbinds" / "profiles.json") + "\n"));
}

// The client closes during champion select and comes back with a new port and token: the
// program finds it again, and the keys of the first client's game come back on the new one.
TEST_F(KeepRunning, AClientRestartedWithANewTokenIsFoundAgain) {
  startClient("1 Lobby\n2 ChampSelect champion=40\n0 gone\n");
  start();
  ASSERT_TRUE(eventually([&] { return err().find("stopped answering") != std::string::npos; })) << err();
  const std::string firstToken = sim_->token();
  EXPECT_TRUE(pending());
  startClient("2 Lobby\n3 ChampSelect champion=103\n1 InProgress\n0 EndOfGame\n", testsupport::ClientWithJannasKeys());
  ASSERT_NE(sim_->token(), firstToken);
  ASSERT_TRUE(eventually([&] { return patchesByPhase().size() >= 3 && patchesByPhase().back().first == "phase EndOfGame"; }))
      << err();
  EXPECT_EQ(stop(), 0);
  const auto patches = patchesByPhase();
  EXPECT_EQ(patches.front(), std::make_pair(std::string("phase Lobby"), originalBody())) << "the first game's keys first";
  EXPECT_EQ(patches[1].second, golden::kDefaultBody);
  EXPECT_EQ(patches.back().second, originalBody());
  for (const auto& r : sim_->requests()) EXPECT_NE(r.status, 401) << "the new client's credentials";
  EXPECT_EQ(testsupport::SpellEvents(sim_->InputSettings()), testsupport::SpellEvents(clientsim::InputSettingsDocument()));
  EXPECT_THAT(err(), testing::ContainsRegex("the League client stopped answering \\([^\n]+\\); looking for it again\n"));
}

// Killed at the worst moments (no chance to put anything back): the copy on disk brings the
// player's keys back at the next start, and a copy already there is never overwritten by
// the profile in the client.
TEST_F(KeepRunning, KilledDuringChampionSelectOrTheGameTheKeysComeBackAtTheNextStart) {
  // Champion select lasts long enough for the profile to go out in a slow build on a busy
  // machine: the keeper polls once a second, and the PATCH follows a copy of the keys.
  const std::string selecting = std::to_string(testsupport::Bound(std::chrono::seconds(5)).count());
  for (const char* moment : {"phase ChampSelect", "phase InProgress"}) {
    SCOPED_TRACE(moment);
    startClient("1 Lobby\n" + selecting + " ChampSelect champion=40\n60 InProgress\n");
    start();
    ASSERT_TRUE(eventually([&] { return sawPatch() && answered(moment); })) << err();
    EXPECT_EQ(stop(SIGKILL), -1);
    ASSERT_TRUE(pending());
    EXPECT_EQ(keptOwnBody(), originalBody());
    EXPECT_EQ(testsupport::SpellEvents(sim_->InputSettings()), testsupport::SpellEvents(testsupport::ClientWithJannasKeys())) << "Janna's keys in the client";

    // Started again while that champion select still runs, or later in the lobby.
    startClient(std::string(moment) == "phase ChampSelect" ? "2 ChampSelect champion=40\n0 Lobby\n" : "0 Lobby\n",
                testsupport::ClientWithJannasKeys());
    start();
    ASSERT_TRUE(eventually([&] { return !pending() && sawPatch(); })) << err();
    EXPECT_EQ(stop(), 0);
    EXPECT_EQ(patchesByPhase().back(), std::make_pair(std::string("phase Lobby"), originalBody()));
    EXPECT_EQ(testsupport::SpellEvents(sim_->InputSettings()), testsupport::SpellEvents(clientsim::InputSettingsDocument()));
  }
}

// Stopped before the client has answered once: it may be in a game, so nothing is put back
// and the copy still waits for the next start.
TEST_F(KeepRunning, AStopBeforeTheClientsFirstAnswerPutsNothingBack) {
  knownKeys(clientsim::InputSettingsDocument(), true);
  startClient("0 stall\n", testsupport::ClientWithJannasKeys());
  start();
  ASSERT_TRUE(eventually([&] { return err().find("keeps running") != std::string::npos; })) << err();
  // In the session request that stalls (or before it: the same for the player).
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(stop(), 0);
  EXPECT_TRUE(patchesByPhase().empty());
  EXPECT_TRUE(pending());
  EXPECT_EQ(keptOwnBody(), originalBody());
  EXPECT_THAT(err(), testing::Not(HasSubstr("are back")));
}

// Ctrl+C in champion select: the keys are put back before the program ends; a second
// signal would end it at once.
TEST_F(KeepRunning, CtrlCDuringChampionSelectPutsTheKeysBackFirst) {
  startClient("1 Lobby\n60 ChampSelect champion=40\n");
  start();
  ASSERT_TRUE(eventually([&] { return sawPatch(); })) << err();
  EXPECT_EQ(stop(SIGINT), 0);
  EXPECT_EQ(patchesByPhase().back(), std::make_pair(std::string("phase ChampSelect"), originalBody()));
  EXPECT_EQ(testsupport::SpellEvents(sim_->InputSettings()), testsupport::SpellEvents(clientsim::InputSettingsDocument()));
  EXPECT_FALSE(pending());
  EXPECT_THAT(err(), testing::EndsWith("your own key bindings are back\n"));
}

TEST_F(KeepRunning, ASecondOneIsRefused) {
  startClient("0 Lobby\n");
  start();
  ASSERT_TRUE(eventually([&] { return !sim_->requests().empty(); })) << err();
  const fs::path secondErr = logs_.path() / "second";
  auto second = launch({"--keep-running"}, secondErr);
  EXPECT_EQ(second->Wait(std::chrono::seconds(30)), 1);
  EXPECT_THAT(testsupport::ReadFile(secondErr),
              FullyMatches(std::string(kStamp) + "champbinds already keeps running beside the client; this one ends\n"));
  EXPECT_EQ(stop(), 0);
  // Without the option no lock is taken: a run beside it works as always.
  auto plain = launch({"--list"}, logs_.path() / "plain");
  EXPECT_EQ(plain->Wait(std::chrono::seconds(30)), 0);
}

// Without a safe copy of the player's keys nothing of theirs is changed.
TEST_F(KeepRunning, NoCopyNoChange) {
  fs::create_directories(ownKeys().parent_path());
  fs::create_symlink(config_.path() / "gone" / "own.json", ownKeys());  // a file that cannot be written
  startClient("1 Lobby\n4 ChampSelect champion=40\n0 Lobby\n");
  start();
  ASSERT_TRUE(eventually([&] { return answeredInOrder({"phase ChampSelect", "phase Lobby"}) && settledIn("phase Lobby"); })) << err();
  EXPECT_EQ(stop(), 0);
  EXPECT_TRUE(patchesByPhase().empty());
  EXPECT_EQ(testsupport::SpellEvents(sim_->InputSettings()), testsupport::SpellEvents(clientsim::InputSettingsDocument()));
  EXPECT_THAT(err(), FullyMatches(std::string(kStamp) + "champbinds keeps running beside the client, with the built-in profiles\n" +
                                  kStamp + "unable to keep a copy of your own key bindings, so none are changed: cannot write " +
                                  util::PathText(ownKeys()) + ": [^\n]+\n"));
}

// Just after logon the process listing (WMI) or Data Dragon may not answer yet: both are
// said and tried again instead of ending the program.
TEST_F(KeepRunning, AListingOrDataDragonThatFailsIsTriedAgain) {
  startClient("versions []\n0 Lobby\n");
  const fs::path ps = listing_.path() / "ps";
  const std::string working = testsupport::ReadFile(ps);
  testsupport::WriteFile(ps, "#!/bin/sh\nexit 3\n", true);
  start();
  ASSERT_TRUE(eventually([&] { return err().find("error getting port and auth token") != std::string::npos; })) << err();
  testsupport::WriteFile(ps, working, true);
  ASSERT_TRUE(eventually([&] { return err().find("datadragon") != std::string::npos; })) << err();
  EXPECT_TRUE(champbinds_->RunningAfter(std::chrono::seconds(1)));
  EXPECT_EQ(stop(), 0);
  EXPECT_THAT(err(), FullyMatches(std::string(kStamp) + "champbinds keeps running beside the client, with the built-in profiles\n" +
                                  kStamp + "error getting port and auth token \\(trying again in 10 s\\): Unable to get "
                                           "current mac processes: [^\n]+\n" +
                                  kStamp + "unable to get most recent datadragon version \\(trying again in 10 s\\): No "
                                           "versions found\n"));
}

// A plain run started beside a keeper (the Startup shortcut, then a double-click) sends
// nothing: its profile would be taken for the player's keys.
TEST_F(KeepRunning, APlainRunBesideAKeeperSendsNothing) {
  startClient("1 Lobby\n4 ChampSelect champion=40\n0 Lobby\n");
  start();
  ASSERT_TRUE(eventually([&] { return !sim_->requests().empty(); })) << err();
  const fs::path plainErr = logs_.path() / "plain";
  auto plain = launch({}, plainErr);
  EXPECT_EQ(plain->Wait(std::chrono::seconds(30)), 1);
  EXPECT_THAT(testsupport::ReadFile(plainErr),
              FullyMatches(std::string(kStamp) + "champbinds already keeps running beside the client; this one ends\n"));
  ASSERT_TRUE(eventually([&] { return !patchesByPhase().empty() && patchesByPhase().back().first == "phase Lobby"; })) << err();
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(patchesByPhase().back().second, originalBody());
  EXPECT_EQ(testsupport::SpellEvents(sim_->InputSettings()), testsupport::SpellEvents(clientsim::InputSettingsDocument()));
}

// The client still holds a profile champbinds sent (a plain run's last one): it is never
// taken for the player's keys. With none of theirs known, it says so and puts nothing back;
// with theirs known from an earlier evening, those come back.
TEST_F(KeepRunning, AProfileLeftInTheClientIsNeverTakenForThePlayersKeys) {
  for (const bool known : {false, true}) {
    SCOPED_TRACE(known ? "the player's keys known" : "none known");
    fs::remove_all(config_.path() / "champbinds");
    if (known) knownKeys(clientsim::InputSettingsDocument(), false);
    startClient("1 Lobby\n3 ChampSelect champion=103\n2 InProgress\n0 Lobby\n", testsupport::ClientWithJannasKeys());
    start();
    // Settled in the lobby after the game: its doings are done.
    ASSERT_TRUE(eventually([&] { return answeredInOrder({"phase InProgress", "phase Lobby"}) && settledIn("phase Lobby") &&
                                        !pending(); })) << err();
    EXPECT_EQ(stop(), 0);
    const auto patches = patchesByPhase();
    ASSERT_FALSE(patches.empty());
    EXPECT_EQ(patches.front().second, golden::kDefaultBody);
    if (known) {
      EXPECT_EQ(patches.back(), std::make_pair(std::string("phase Lobby"), originalBody()));
      EXPECT_EQ(testsupport::SpellEvents(sim_->InputSettings()), testsupport::SpellEvents(clientsim::InputSettingsDocument()));
      EXPECT_THAT(err(), testing::Not(HasSubstr("that champbinds sent earlier")));
    } else {
      EXPECT_EQ(patches.back().first, "phase ChampSelect") << "nothing put back";
      EXPECT_THAT(err(), HasSubstr("the client holds the profile \"janna\" that champbinds sent earlier; set your own keys "
                                   "in the client's settings and champbinds keeps them from then on\n"));
      EXPECT_FALSE(pending());
    }
  }
}

// A player whose settings write every unbound spell-cast event as "null" (a settings file
// of 2023): those are their keys, kept and put back after the game exactly as the client
// wrote them.
TEST_F(KeepRunning, KeysWrittenNullAreThePlayersAndComeBackAsTheyAre) {
  startClient("settings null\n1 Lobby\n3 ChampSelect champion=40\n2 InProgress\n0 Lobby\n");
  const std::string own = sim_->InputSettings();
  ASSERT_EQ(nlohmann::json::parse(own)["GameEvents"]["evtNormalCastSpell1"], "null");
  start();
  ASSERT_TRUE(eventually([&] { return err().find("are back") != std::string::npos; })) << err();
  EXPECT_EQ(stop(), 0);
  const auto patches = patchesByPhase();
  ASSERT_GE(patches.size(), 2u) << err();
  for (std::size_t i = 0; i + 1 < patches.size(); ++i) EXPECT_EQ(patches[i].second, golden::kJannaBody);
  EXPECT_EQ(patches.back().second, keybindings::Marshal(keysOf(own)).value());
  EXPECT_THAT(patches.back().second, HasSubstr("\"evtNormalCastSpell1\":\"null\""));
  EXPECT_EQ(testsupport::SpellEvents(sim_->InputSettings()), testsupport::SpellEvents(own));
  EXPECT_EQ(keptOwnBody(), keybindings::Marshal(keysOf(own)).value());
  EXPECT_FALSE(pending());
  EXPECT_THAT(err(), FullyMatches(std::string(kStamp) + "champbinds keeps running beside the client, with the built-in profiles\n" +
                                  kStamp + "sending the profile \"janna\" for Janna\n" + kStamp + "your own key bindings are back\n"));
}

// Keys the player sets in the lobby between two games are the ones that come back after the
// second; each profile and each restore is saved into the game's settings file once.
TEST_F(KeepRunning, KeysChangedInTheLobbyComeBackAfterTheNextGame) {
  startClient("1 Lobby\n3 ChampSelect champion=40\n2 InProgress\n10 Lobby\n3 ChampSelect champion=103\n2 InProgress\n0 Lobby\n");
  start();
  // Once the lobby's check has seen the player's keys back (the copy's read, then the check's);
  // how many times the profile went out depends on how many polls a champion select holds.
  ASSERT_TRUE(eventually([&] { return testsupport::Occurrences(err(), "key bindings are back") >= 1 &&
                                      count("GET", "/lol-game-settings/v1/input-settings") >= 2; })) << err();
  auto changed = nlohmann::ordered_json::parse(clientsim::InputSettingsDocument());
  changed["GameEvents"]["evtCastSpell1"] = "[a]";
  changed["GameEvents"]["evtSmartCastSpell2"] = "[Ctrl] [f]";
  sim_->SetInputSettings(changed.dump());
  ASSERT_TRUE(eventually([&] { return answeredInOrder({"phase ChampSelect", "phase Lobby", "phase ChampSelect", "phase InProgress",
                                                        "phase Lobby"}) &&
                                      testsupport::Occurrences(err(), "key bindings are back") >= 2 && !pending() &&
                                      settledIn("phase Lobby"); }, std::chrono::seconds(90))) << err();
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(testsupport::SpellEvents(sim_->InputSettings()), testsupport::SpellEvents(changed.dump()));
  EXPECT_EQ(patchesByPhase().back().second, keybindings::Marshal(keysOf(changed.dump())).value());
  // Janna's profile, the keys back, Ahri's profile, the keys back.
  EXPECT_EQ(count("POST", "/lol-game-settings/v1/save"), 4u);
}

// What is known of the player's keys that cannot be read back is theirs to look at: it is
// left as it is, and nothing is sent.
TEST_F(KeepRunning, KnownKeysThatCannotBeReadBackMeanNothingIsSent) {
  const std::string cut = background::FormatOwnKeys({keysOf(clientsim::InputSettingsDocument()), true, "", std::nullopt}).substr(0, 300);
  for (const std::string& content : {std::string("not json"), std::string(R"({"GameEvents": {}})"), cut}) {
    SCOPED_TRACE(content);
    fs::create_directories(ownKeys().parent_path());
    testsupport::WriteFile(ownKeys(), content);
    testsupport::WriteFile(errFile(), "");
    startClient("1 Lobby\n3 ChampSelect champion=40\n0 Lobby\n", testsupport::ClientWithJannasKeys());
    start();
    ASSERT_TRUE(eventually([&] { return answeredInOrder({"phase ChampSelect", "phase Lobby"}) && settledIn("phase Lobby"); })) << err();
    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(patchesByPhase().empty());
    EXPECT_EQ(testsupport::ReadFile(ownKeys()), content);
    EXPECT_THAT(err(), testing::ContainsRegex(util::PathText(ownKeys()) +
                                              " cannot be read back as key bindings: [^\n]+; it is left as it is for you "
                                              "to look at, and champbinds changes no key binding\n"));
  }
}

// Just after a start the client answers the game's defaults until the account's settings
// load: nothing is read or sent before it says it is ready, so the player's own keys are
// the ones kept and put back.
TEST_F(KeepRunning, NothingIsReadOrSentBeforeTheClientsSettingsAreReady) {
  startClient("ready 6\n1 Lobby\n8 ChampSelect champion=40\n0 Lobby\n");
  start();
  ASSERT_TRUE(eventually([&] { return patchesByPhase().size() >= 2 && patchesByPhase().back().first == "phase Lobby"; })) << err();
  EXPECT_EQ(stop(), 0);
  bool ready = false;
  for (const auto& r : sim_->requests()) {
    if (r.answer == "ready true") ready = true;
    if (r.server == "client" && r.path == "/lol-game-settings/v1/input-settings") {
      EXPECT_TRUE(ready) << r.method << " at " << r.at;
    }
  }
  EXPECT_TRUE(ready);
  EXPECT_EQ(patchesByPhase().back().second, originalBody());
  EXPECT_EQ(keptOwnBody(), originalBody());
}

// The game writes the profile back as it closes. The keys come back only once the session
// says the game has closed, and again when the game's write-back undoes that.
TEST_F(KeepRunning, TheKeysComeBackOnceTheGameHasClosedAndAgainAfterItsWriteBack) {
  // The game writes its settings back once the keys are back, while the end of the game is
  // held: a write-back timed from the game's close could land before a slow restore.
  startClient("1 Lobby\n3 ChampSelect champion=40\n2 InProgress\n3 EndOfGame running=1\n4 EndOfGame hold\n0 Lobby\n");
  start();
  ASSERT_TRUE(eventually([&] { return err().find("your own key bindings are back\n") != std::string::npos; })) << err();
  auto game = nlohmann::json::parse(sim_->InputSettings());
  game.merge_patch(nlohmann::json::parse(golden::kJannaBody));
  sim_->SetInputSettings(game.dump());
  ASSERT_TRUE(eventually([&] { return err().find("back again") != std::string::npos; })) << err();
  sim_->Release();
  ASSERT_TRUE(eventually([&] { return answeredInOrder({"phase EndOfGame", "phase Lobby"}) && settledIn("phase Lobby"); })) << err();
  EXPECT_EQ(stop(), 0);
  std::vector<std::string> restoredWhile;
  for (const auto& [phase, r] : testsupport::WithPhases(sim_->requests())) {
    if (r.method == "PATCH" && r.body == originalBody()) restoredWhile.push_back(phase);
  }
  ASSERT_EQ(restoredWhile.size(), 2u) << err();
  EXPECT_EQ(restoredWhile[0], "phase EndOfGame");
  EXPECT_EQ(testsupport::SpellEvents(sim_->InputSettings()), testsupport::SpellEvents(clientsim::InputSettingsDocument()));
  EXPECT_THAT(err(), HasSubstr("your own key bindings are back\n"));
  EXPECT_THAT(err(), HasSubstr("the game put the profile back; your own key bindings are back again\n"));
}

// The profiles file as it is now: edited between two games, its new profile is sent in the
// next champion select; a file that no longer loads is said, and the profiles from before
// stay.
TEST_F(KeepRunning, TheProfilesFileIsLoadedAgainWhenItChanges) {
  const fs::path file = config_.path() / "champbinds" / "profiles.json";
  fs::create_directories(file.parent_path());
  testsupport::WriteFile(file, R"({"profiles": {"Ahri": {"evtCastSpell1": "[a]"}}})");
  // Each lobby between two champion selects lasts until the file has been edited in it.
  startClient("1 Lobby\n3 ChampSelect champion=103\n1 Lobby hold\n3 ChampSelect champion=103\n1 Lobby hold\n"
              "3 ChampSelect champion=103\n0 Lobby\n");
  start();
  const auto restores = [&] { return testsupport::Occurrences(err(), "are back"); };
  ASSERT_TRUE(eventually([&] { return restores() >= 1; })) << err();
  testsupport::WriteFile(file, R"({"profiles": {"Ahri": {"evtCastSpell1": "[b]"}}})");
  sim_->Release();
  ASSERT_TRUE(eventually([&] { return restores() >= 2; })) << err();
  testsupport::WriteFile(file, R"({"profiles": {"Ahri": {"evtCastSpell1": "[b"}}})");
  sim_->Release();
  ASSERT_TRUE(eventually([&] { return err().find("unable to load profiles") != std::string::npos; })) << err();
  ASSERT_TRUE(eventually([&] { return restores() >= 3 && settledIn("phase Lobby"); })) << err();
  EXPECT_EQ(stop(), 0);
  std::vector<std::string> sent;  // the first profile after each time the keys came back
  bool fresh = true;
  for (const auto& [phase, body] : patchesByPhase()) {
    if (body == originalBody()) {
      fresh = true;
    } else if (fresh) {
      sent.push_back(body);
      fresh = false;
    }
  }
  ASSERT_EQ(sent.size(), 3u) << sim_->Report();
  EXPECT_EQ(testsupport::SpellEvents(sent[0])["evtCastSpell1"], "[a]");
  EXPECT_EQ(testsupport::SpellEvents(sent[1])["evtCastSpell1"], "[b]");
  EXPECT_EQ(sent[2], sent[1]) << "the profiles from before";
  EXPECT_THAT(err(), testing::ContainsRegex("unable to load profiles: " + util::PathText(file) + ":[^\n]+ \\(the profiles from before stay in force\\)\n"));
}

// Swiftplay kept running: picks that share a profile get it as matchmaking starts (after the
// copy of the player's keys, and saved), and keep it through the ready check; a matchmaking
// cancelled gives the keys back at once. Picks of different profiles get the played
// champion's as the game starts. Each game ends with the player's own keys.
TEST_F(KeepRunning, SwiftplayGamesEndWithThePlayersOwnKeys) {
  std::string script;
  for (const char* step : {"1 Lobby", "2 Matchmaking slots=103,1", "2 Lobby", "2 Matchmaking slots=103,1",
                           "1 ReadyCheck slots=103,1", "2 GameStart played=103", "1 InProgress played=103",
                           "2 EndOfGame", "2 Lobby", "2 Matchmaking slots=40,103", "1 ReadyCheck slots=40,103",
                           "2 GameStart played=40", "1 InProgress played=40", "2 EndOfGame", "0 Lobby"}) {
    script += std::string(step) + " queue=480\n";
  }
  startClient(script);
  start();
  const auto restores = [&] { return testsupport::Occurrences(err(), "key bindings are back"); };
  ASSERT_TRUE(eventually([&] { return restores() >= 3; }, std::chrono::seconds(90))) << err();
  EXPECT_EQ(stop(), 0);
  std::vector<std::pair<std::string, std::string>> sent;  // each PATCH, repeats left out
  for (const auto& patch : patchesByPhase()) {
    if (sent.empty() || sent.back() != patch) sent.push_back(patch);
  }
  // The keys go back in the lobby after the cancelled matchmaking; on a loaded machine the
  // PATCH may be recorded after the next matchmaking has begun (its lobby lasts 2 s).
  if (sent.size() > 1 && sent[1] == std::pair<std::string, std::string>("phase Matchmaking", originalBody())) {
    sent[1].first = "phase Lobby";
  }
  const std::vector<std::pair<std::string, std::string>> want{
      {"phase Matchmaking", golden::kDefaultBody}, {"phase Lobby", originalBody()},
      {"phase Matchmaking", golden::kDefaultBody}, {"phase EndOfGame", originalBody()},
      {"phase GameStart", golden::kJannaBody},     {"phase EndOfGame", originalBody()}};
  EXPECT_EQ(sent, want) << err();
  EXPECT_EQ(count("POST", "/lol-game-settings/v1/save"), 6u);
  EXPECT_EQ(count("GET", "/lol-lobby/v2/lobby"), 3u);
  EXPECT_EQ(count("GET", "/lol-summoner/v1/current-summoner"), 1u);
  EXPECT_EQ(testsupport::SpellEvents(sim_->InputSettings()), testsupport::SpellEvents(clientsim::InputSettingsDocument()));
  EXPECT_EQ(keptOwnBody(), originalBody());
  EXPECT_THAT(err(), HasSubstr("sending the profile \"default\" for Ahri and Annie, picked in the lobby\n"));
  EXPECT_THAT(err(), HasSubstr("sending the profile \"janna\" for Janna as the game starts; if the game had already "
                               "read its settings, it takes effect from the next game\n"));
}

// An ARAM swap after lock-in: the profile follows the champion and says so, and the copy of
// the player's keys is still the one taken before the first profile.
TEST_F(KeepRunning, AChampionSwappedInChampionSelectGetsItsProfile) {
  startClient("1 Lobby queue=450 mode=ARAM\n3 ChampSelect champion=40 queue=450 mode=ARAM\n"
              "3 ChampSelect champion=103 queue=450 mode=ARAM\n1 InProgress queue=450 mode=ARAM\n0 Lobby\n");
  start();
  ASSERT_TRUE(eventually([&] { return err().find("are back") != std::string::npos; })) << err();
  EXPECT_EQ(stop(), 0);
  EXPECT_THAT(err(), testing::ContainsRegex("sending the profile \"janna\" for Janna\n[^\n]+sending the profile "
                                            "\"default\" for Ahri\n[^\n]+your own key bindings are back\n"));
  EXPECT_EQ(keptOwnBody(), originalBody());
  EXPECT_EQ(testsupport::SpellEvents(sim_->InputSettings()), testsupport::SpellEvents(clientsim::InputSettingsDocument()));
}

// An evening on the client's events: subscribed once, the session read once, then nothing
// asked while nothing changes; the lock-in answered from its event, without a look of its
// own; the profile sent every second through champion select, the keys back after the game.
TEST_F(KeepRunning, AnEveningOnEventsAsksTheClientAlmostNothing) {
  // The first lobby lasts until the program has subscribed: a slow start polls meanwhile.
  startClient("1 Lobby hold\n2 ChampSelect champion=0\n3 ChampSelect champion=40\n2 InProgress\n1 EndOfGame\n0 Lobby\n");
  start();
  ASSERT_TRUE(eventually([&] { return sim_->Subscribed(lolclient::kChampionTopic) == 1; })) << err();
  const std::size_t subscribed = sim_->requests().size();
  sim_->Release();
  ASSERT_TRUE(eventually([&] { return err().find("are back") != std::string::npos && settledIn("phase Lobby"); })) << err();
  const std::size_t settled = sim_->requests().size();
  std::this_thread::sleep_for(std::chrono::seconds(8));
  EXPECT_EQ(stop(), 0);
  const auto all = sim_->requests();
  std::size_t asked = 0;
  for (std::size_t i = settled; i < all.size(); ++i) asked += all[i].server == "client" ? 1u : 0u;
  EXPECT_EQ(asked, 0u) << "nothing asked in the lobby";
  EXPECT_EQ(count("GET", "/"), 1u) << "one upgrade";
  std::size_t sessions = 0, champions = 0;  // asked for once subscribed
  for (std::size_t i = subscribed; i < all.size(); ++i) {
    if (all[i].server != "client") continue;
    sessions += all[i].path == "/lol-gameflow/v1/session" ? 1u : 0u;
    champions += all[i].path == "/lol-champ-select/v1/current-champion" ? 1u : 0u;
  }
  EXPECT_LE(sessions, 1u) << "one look after subscribing";
  EXPECT_LE(champions, 1u);
  // The champion's event brings its profile: no look at the session or the champion
  // between them (only the player's own keys, read before the first profile).
  std::size_t told = all.size();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].server == "events" && all[i].answer == "champion 40") told = i;
  }
  ASSERT_LT(told, all.size());
  for (std::size_t i = told + 1; i < all.size() && all[i].method != "PATCH"; ++i) {
    EXPECT_TRUE(all[i].server != "client" || (all[i].path != "/lol-gameflow/v1/session" &&
                                              all[i].path != "/lol-champ-select/v1/current-champion"))
        << "asked " << all[i].path << " before the profile went out";
  }
  std::size_t janna = 0;
  for (const auto& [phase, body] : patchesByPhase()) janna += phase == "phase ChampSelect" && body == golden::kJannaBody ? 1u : 0u;
  EXPECT_GE(janna, 2u) << "sent again every second";
  EXPECT_EQ(testsupport::SpellEvents(sim_->InputSettings()), testsupport::SpellEvents(clientsim::InputSettingsDocument()));
  EXPECT_THAT(err(), FullyMatches(std::string(kStamp) + "champbinds keeps running beside the client, with the built-in profiles\n" +
                                  kStamp + "sending the profile \"janna\" for Janna\n" + kStamp +
                                  "your own key bindings are back\n"));
}

// Whatever goes wrong with the events, the evening goes on by polling, said in one line.
TEST_F(KeepRunning, EachFaultOfTheEventsFallsBackToPolling) {
  const std::string evening = "3 ChampSelect champion=40\n2 InProgress\n1 EndOfGame\n0 Lobby\n";
  struct Case {
    std::string script;
    std::string said;
  } cases[] = {
      {"websocket refuse\n1 Lobby\n" + evening, "the upgrade was refused: 403 Forbidden"},
      {"2 Lobby\n1 Lobby socket=close\n" + evening, "the server closed the socket"},
      {"2 Lobby\n1 Lobby socket=oversize\n" + evening, "a message over 4194304 bytes"},
      {"2 Lobby\n1 Lobby socket=garbage\n" + evening, "a message that is not JSON: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    startClient(c.script);
    start();
    ASSERT_TRUE(eventually([&] { return err().find("are back") != std::string::npos && settledIn("phase Lobby"); })) << err();
    EXPECT_EQ(stop(), 0);
    EXPECT_EQ(testsupport::Occurrences(err(), "no events from the client (" + c.said), 1u) << err();
    EXPECT_EQ(testsupport::Occurrences(err(), "no events from the client"), 1u) << err();
    EXPECT_GE(count("GET", "/lol-gameflow/v1/session"), 5u) << "polled once a second";
    std::size_t janna = 0;
    for (const auto& [phase, body] : patchesByPhase()) janna += phase == "phase ChampSelect" && body == golden::kJannaBody ? 1u : 0u;
    EXPECT_GE(janna, 2u);
    EXPECT_EQ(testsupport::SpellEvents(sim_->InputSettings()), testsupport::SpellEvents(clientsim::InputSettingsDocument()));
    champbinds_.reset();
    fs::remove_all(logs_.path() / "err");
  }
}

// A game start too short for a look once a second (300 ms), in Swiftplay with picks of two
// profiles: the played champion's profile still goes out as the game starts.
TEST_F(KeepRunning, AShortGameStartIsCaughtOnEvents) {
  std::string script;
  for (const char* step : {"1 Lobby hold", "2 Matchmaking slots=103,40", "0.3 GameStart played=40", "2 InProgress played=40",
                           "2 EndOfGame", "0 Lobby"}) {
    script += std::string(step) + " queue=480\n";
  }
  startClient(script);
  start();
  // On events from the first lobby on (it lasts until then), however slowly the program starts.
  ASSERT_TRUE(eventually([&] { return sim_->Subscribed(lolclient::kSessionTopic) == 1; })) << err();
  sim_->Release();
  ASSERT_TRUE(eventually([&] { return err().find("are back") != std::string::npos; })) << err();
  EXPECT_EQ(stop(), 0);
  std::vector<std::pair<std::string, std::string>> sent;
  for (const auto& patch : patchesByPhase()) {
    if (sent.empty() || sent.back() != patch) sent.push_back(patch);
  }
  ASSERT_FALSE(sent.empty()) << err();
  // Seen as the game started; the body may land once the game has gone on (a busy machine
  // takes more than 300 ms for the steps before it), but never later than that.
  EXPECT_THAT(sent.front().first, testing::AnyOf("phase GameStart", "phase InProgress")) << sim_->Report();
  EXPECT_EQ(sent.front().second, golden::kJannaBody);
  EXPECT_THAT(err(), HasSubstr("sending the profile \"janna\" for Janna as the game starts"));
  EXPECT_EQ(testsupport::SpellEvents(sim_->InputSettings()), testsupport::SpellEvents(clientsim::InputSettingsDocument()));
}

// While no client runs, the wait is said once: no "(portMatch)" line every 10 s.
TEST_F(KeepRunning, WaitingForTheClientIsSaidOnce) {
  startClient("0 Lobby\n");
  sim_->Stop();
  // ps lists the grep of the listing itself, as on a Mac without the client.
  testsupport::WriteFile(listing_.path() / "ps", "#!/bin/sh\necho '74123 ttys001    0:00.00 grep LeagueClientUx'\n", true);
  start();
  EXPECT_TRUE(champbinds_->RunningAfter(std::chrono::seconds(22)));
  EXPECT_EQ(stop(), 0);
  EXPECT_THAT(err(), FullyMatches(std::string(kStamp) + "champbinds keeps running beside the client, with the built-in profiles\n"));
  EXPECT_THAT(champbinds_->shown(), HasSubstr("Please open the League of Legends client"));
}


// The review's cases, each through the real program: keys the client holds are champbinds'
// own only when it wrote them down.
class KeepRunningReview : public KeepRunning {
 protected:
  fs::path profilesFile() const { return config_.path() / "champbinds" / "profiles.json"; }
  int run(const std::vector<std::string>& args, const std::string& name) {
    auto other = launch(args, logs_.path() / name);
    return other->Wait(std::chrono::seconds(60));
  }
  static std::string withCastSpell1(const std::string& document, const char* value) {
    auto doc = nlohmann::ordered_json::parse(document);
    doc["GameEvents"]["evtCastSpell1"] = value;
    return doc.dump();
  }
};

// 1. `--save default` makes the player's keys the default profile: they stay the player's,
// and after the game they are back in place of Janna's.
TEST_F(KeepRunningReview, OwnKeysThatAreAlsoAProfileAreKept) {
  startClient("1 Lobby\n3 ChampSelect champion=40\n1 InProgress\n0 Lobby\n");
  fs::create_directories(profilesFile().parent_path());
  ASSERT_EQ(run({"--save", "default"}, "save"), 0) << testsupport::ReadFile(logs_.path() / "save");
  start();
  ASSERT_TRUE(eventually([&] { return err().find("are back") != std::string::npos; })) << err();
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(patchesByPhase().front().second, golden::kJannaBody);
  EXPECT_EQ(patchesByPhase().back().second, originalBody());
  EXPECT_EQ(testsupport::SpellEvents(sim_->InputSettings()), testsupport::SpellEvents(clientsim::InputSettingsDocument()));
  EXPECT_EQ(keptOwnBody(), originalBody());
  EXPECT_THAT(err(), testing::Not(HasSubstr("sent earlier")));
}

// 2. New keys set in the lobby and saved as a profile beside a keeper are the ones back after
// the next game.
TEST_F(KeepRunningReview, KeysSavedBesideAKeeperComeBackAfterTheNextGame) {
  fs::create_directories(profilesFile().parent_path());
  startClient("1 Lobby\n3 ChampSelect champion=40\n1 InProgress\n12 Lobby\n3 ChampSelect champion=103\n1 InProgress\n0 Lobby\n");
  start();
  ASSERT_TRUE(eventually([&] { return err().find("are back") != std::string::npos &&
                                      count("GET", "/lol-game-settings/v1/input-settings") >= 2; })) << err();
  const std::string mine = withCastSpell1(clientsim::InputSettingsDocument(), "[b]");
  sim_->SetInputSettings(mine);
  ASSERT_EQ(run({"--save", "Ahri"}, "save"), 0) << testsupport::ReadFile(logs_.path() / "save");
  ASSERT_TRUE(eventually([&] { return testsupport::Occurrences(err(), "are back") >= 2; }, std::chrono::seconds(90))) << err();
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(testsupport::SpellEvents(sim_->InputSettings()), testsupport::SpellEvents(mine));
  EXPECT_EQ(patchesByPhase().back().second, keybindings::Marshal(keysOf(mine)).value());
}

// 3. Keys left to put back by a killed run go back before the champion data is had: Data
// Dragon down does not hold them up.
TEST_F(KeepRunningReview, APendingRestoreNeedsNoChampionData) {
  knownKeys(clientsim::InputSettingsDocument(), true);
  startClient("versions []\n0 Lobby\n", testsupport::ClientWithJannasKeys());
  start();
  ASSERT_TRUE(eventually([&] { return !pending(); })) << err();
  EXPECT_TRUE(eventually([&] { return err().find("unable to get most recent datadragon version") != std::string::npos; }));
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(patchesByPhase().back(), std::make_pair(std::string("phase Lobby"), originalBody()));
  EXPECT_THAT(err(), testing::ContainsRegex("your own key bindings are back\n[^\n]+unable to get most recent datadragon version"));
}

// 4. The game writes the profile back with a key the player changed in the game: that is the
// game's write-back, not the player's keys.
TEST_F(KeepRunningReview, AnEditedWriteBackIsUndone) {
  startClient("writeback 2 evtCastSpell1=[y]\n1 Lobby\n3 ChampSelect champion=40\n2 InProgress\n3 EndOfGame running=1\n"
              "10 EndOfGame\n4 Lobby\n3 ChampSelect champion=103\n1 InProgress\n0 Lobby\n");
  start();
  ASSERT_TRUE(eventually([&] { return testsupport::Occurrences(err(), "are back") >= 2; }, std::chrono::seconds(90))) << err();
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(testsupport::SpellEvents(sim_->InputSettings()), testsupport::SpellEvents(clientsim::InputSettingsDocument()));
  EXPECT_EQ(keptOwnBody(), originalBody()) << "the write-back never became the player's keys";
  EXPECT_THAT(err(), HasSubstr("the game put the profile back; your own key bindings are back again\n"));
}

// 5. A session the client answers but that cannot be decoded keeps the client: said once, no
// listing meanwhile, and said when it reads again.
TEST_F(KeepRunningReview, AnUndecodableSessionKeepsTheClient) {
  startClient("1 Lobby\n8 mistyped as=Lobby\n0 Lobby\n");
  // Each listing leaves a line.
  const fs::path ps = listing_.path() / "ps";
  fs::rename(ps, listing_.path() / "ps.real");
  testsupport::WriteFile(ps, "#!/bin/sh\necho x >> '" + (logs_.path() / "listings").string() + "'\nexec '" +
                                 (listing_.path() / "ps.real").string() + "' \"$@\"\n", true);
  start();
  ASSERT_TRUE(eventually([&] { return err().find("can be read again") != std::string::npos; })) << err();
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(testsupport::Occurrences(testsupport::ReadFile(logs_.path() / "listings"), "x"), 1u);
  EXPECT_EQ(testsupport::Occurrences(err(), "could not be read"), 1u) << err();
  // The session's events cannot be read either: said as they fail, between the two.
  EXPECT_THAT(err(), testing::ContainsRegex("the League client's answer could not be read: Error decoding Game object "
                                            "from GetGameSession response: [^\n]+; trying again\n([^\n]*\n)*[^\n]+the "
                                            "League client's answers can be read again\n"));
  EXPECT_THAT(err(), testing::Not(HasSubstr("stopped answering")));
}

// A client that is listed but does not answer is asked again every 10 s, with one line.
TEST_F(KeepRunningReview, AListedClientThatDoesNotAnswerIsTriedEvery10s) {
  startClient("0 Lobby\n");
  sim_->Stop();  // listed, its port closed
  start();
  EXPECT_TRUE(champbinds_->RunningAfter(std::chrono::seconds(25)));
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(testsupport::Occurrences(err(), "stopped answering"), 1u) << err();
}

// 6. Swiftplay: the last game's write-back lands after the next profile went out at
// matchmaking (during the ready check); the profile is sent again before the game is played
// (at the ready check or as the game starts, whichever look first sees the write-back: the
// ready check's one look may fall on either side of it), and the evening ends on the
// player's keys.
TEST_F(KeepRunningReview, SwiftplaysLateWriteBackIsUndoneAsTheGameStarts) {
  std::string script = "writeback 6\n";
  for (const char* step : {"1 Lobby", "2 Matchmaking slots=103,1", "1 ReadyCheck slots=103,1", "1 GameStart played=103",
                           "1 InProgress played=103", "1 EndOfGame", "1 Lobby", "3 Matchmaking slots=40,40",
                           "3 ReadyCheck slots=40,40", "2 GameStart played=40", "2 InProgress played=40",
                           "10 EndOfGame", "0 Lobby"}) {
    script += std::string(step) + " queue=480\n";
  }
  startClient(script);
  start();
  // The last lobby: settled in it for longer than a one-second step lasts.
  ASSERT_TRUE(eventually([&] { return testsupport::Occurrences(err(), "are back") >= 2 &&
                                      settledIn("phase Lobby"); }, std::chrono::seconds(90))) << err();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(stop(), 0);
  bool resent = false;
  for (const auto& [phase, body] : patchesByPhase()) {
    resent = resent || ((phase == "phase ReadyCheck" || phase == "phase GameStart") && body == golden::kJannaBody);
  }
  EXPECT_TRUE(resent) << err();
  EXPECT_EQ(testsupport::SpellEvents(sim_->InputSettings()), testsupport::SpellEvents(clientsim::InputSettingsDocument()));
  EXPECT_EQ(keptOwnBody(), originalBody());
}

// 7. A plain run's last profile, from a profiles file edited since, is known for what it is.
TEST_F(KeepRunningReview, APlainRunsLeftoverFromAnOlderFileIsNeverThePlayersKeys) {
  fs::create_directories(profilesFile().parent_path());
  testsupport::WriteFile(profilesFile(), R"({"profiles": {"Ahri": {"evtCastSpell1": "[a]"}}})");
  startClient("1 Lobby\n3 ChampSelect champion=103\n0 InProgress\n");
  ASSERT_EQ(run({}, "plain"), 0) << testsupport::ReadFile(logs_.path() / "plain");
  ASSERT_TRUE(fs::exists(profilesFile().parent_path() / "sent-bodies.json"));
  const std::string leftover = sim_->InputSettings();
  testsupport::WriteFile(profilesFile(), R"({"profiles": {"Ahri": {"evtCastSpell1": "[b]"}}})");
  startClient("1 Lobby\n3 ChampSelect champion=40\n2 InProgress\n0 Lobby\n", leftover);
  start();
  ASSERT_TRUE(eventually([&] { return answered("phase InProgress") && settledIn("phase Lobby"); })) << err();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(stop(), 0);
  EXPECT_THAT(err(), HasSubstr("the client holds the profile \"Ahri\" that champbinds sent earlier"));
  EXPECT_FALSE(pending()) << "nothing of the player's to put back";
}

// A bare run with the built-in profiles writes nothing at all.
TEST_F(KeepRunningReview, ABareRunWritesNothing) {
  startClient("1 Lobby\n3 ChampSelect champion=40\n0 InProgress\n");
  ASSERT_EQ(run({}, "plain"), 0);
  EXPECT_FALSE(fs::exists(config_.path() / "champbinds"));
}

// The one way both watchers send a profile: written down first, except that the run without
// options sends a body it cannot write down and a keeping run does not; a body written down
// already under its name is not written again.
TEST_F(KeepRunning, AProfileIsWrittenDownBeforeItIsSentAndUnrecordedOnlyAPlainRunSendsIt) {
  startClient("0 Lobby\n");
  lolclient::LoLClient client = lolclient::NewLoLClient(sim_->token(), "https://127.0.0.1:%s/", std::to_string(sim_->clientPort()));
  testsupport::TempDir folder;
  const fs::path path = folder.path() / background::kRecordFileName;
  keybindings::KeyBindings mine;
  mine.GameEvents.Cast1 = keybindings::Binding::FromNotation("[a]");
  const auto patches = [&] { return count("PATCH", "/lol-game-settings/v1/input-settings"); };
  using Unrecorded = background::ProfileSender::Unrecorded;
  for (const Unrecorded unrecorded : {Unrecorded::kSent, Unrecorded::kNotSent}) {
    background::SentRecord nowhere(folder.path() / "missing" / background::kRecordFileName);
    background::ProfileSender sender(unrecorded);
    const std::size_t before = patches();
    const background::Sent sent = sender.Send(client, &nowhere, mine, "Ahri", "sending the profile \"Ahri\" for Ahri");
    EXPECT_TRUE(sent.notRecorded);
    EXPECT_EQ(patches(), before + (unrecorded == Unrecorded::kSent ? 1U : 0U));
  }
  background::SentRecord record(path);
  background::ProfileSender sender(Unrecorded::kNotSent);
  ASSERT_TRUE(sender.Send(client, &record, mine, "Ahri", "").patched.ok());
  ASSERT_TRUE(util::Exists(path));
  EXPECT_NE(background::SentRecord::Load(path).value().SentAs(mine), nullptr);
  fs::remove(path);
  EXPECT_TRUE(sender.Send(client, &record, mine, "Ahri", "").patched.ok());
  EXPECT_FALSE(util::Exists(path)) << "the same body under the same name: not written again";
  EXPECT_TRUE(sender.Send(client, &record, mine, "Lux", "").patched.ok());
  ASSERT_TRUE(util::Exists(path));
  EXPECT_EQ(*background::SentRecord::Load(path).value().SentAs(mine), "Lux");
  EXPECT_EQ(testsupport::SpellEvents(sim_->InputSettings())["evtCastSpell1"], "[a]");
}

// The keeper itself in this process against the simulator, with the flag the tray program
// pauses it by; the champion list holds Janna.
class InProcessKeeper {
 public:
  explicit InProcessKeeper(const clientsim::Simulator& sim)
      : sim_(sim),
        keeper_([]() -> const champions::ProfileTable& { return champions::BuiltInTable(); },
                folder_.path() / "own-key-bindings.json"),
        client_(lolclient::NewLoLClient(sim.token(), "https://127.0.0.1:%s/", std::to_string(sim.clientPort()))) {
    map_["40"].Key = "40";
    map_["40"].Name = "Janna";
    keeper_.SetPause(&paused);
    keeper_.SetObserver([this](const background::Observed& seen) { stage = seen.stage; });
    watcher_ = std::thread([this] {
      const background::Keeper::ChampionsNow champions = [this]() -> const datadragon::ChampionMap* { return &map_; };
      static_cast<void>(keeper_.Watch(client_, champions));
    });
  }
  ~InProcessKeeper() {
    util::RequestStop();
    watcher_.join();
  }

  // The PATCHes of `body` ("": of any).
  std::size_t patches(const std::string& body) const {
    std::size_t n = 0;
    for (const auto& r : sim_.requests()) n += r.method == "PATCH" && (body.empty() || r.body == body) ? 1U : 0U;
    return n;
  }
  // Whether the client holds the spell-cast keys of `settings`.
  bool holds(const std::string& settings) const {
    const auto want = nlohmann::json::parse(settings)["GameEvents"];
    const auto now = nlohmann::json::parse(sim_.InputSettings())["GameEvents"];
    for (const auto& [key, value] : want.items()) {
      if (now[key] != value) return false;
    }
    return true;
  }
  static bool until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + testsupport::Bound(std::chrono::seconds(30));
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return done();
  }

  std::atomic<bool> paused{false};
  std::atomic<background::Stage> stage{background::Stage::kWaitingForClient};

 private:
  const clientsim::Simulator& sim_;
  testsupport::TempDir folder_;
  background::Keeper keeper_;
  datadragon::ChampionMap map_;
  lolclient::LoLClient client_;
  std::thread watcher_;
};

// Paused (the tray program's Pause) in a champion select with the profile in the client: the
// player's own keys go back, nothing more is sent while it lasts, and on Resume the profile
// goes out again.
TEST_F(KeepRunning, APauseGivesTheKeysBackAndSendsNothingUntilResumed) {
  startClient("1 Lobby\n120 ChampSelect champion=40\n");
  const std::string own = sim_->InputSettings();
  InProcessKeeper k(*sim_);
  EXPECT_TRUE(k.until([&] { return k.patches(golden::kJannaBody) >= 1; }));
  k.paused = true;
  // The keeper's requests are one after another: once the one that puts the keys back is
  // recorded, so is every one before it.
  const auto restored = [&] { return k.holds(own) && k.patches("") > k.patches(golden::kJannaBody); };
  EXPECT_TRUE(k.until(restored)) << "the player's keys back";
  const std::size_t whilePaused = k.patches("");
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(k.patches(""), whilePaused) << "nothing sent while paused";
  k.paused = false;
  EXPECT_TRUE(k.until([&] { return k.patches(golden::kJannaBody) >= 2; })) << "the profile again on Resume";
}

// Paused and resumed in a lobby whose events are silent for minutes: each is taken up at
// once, not at the next event, and without a look at the session.
TEST_F(KeepRunning, APauseWhileTheEventsAreSilentIsTakenUpAtOnce) {
  startClient("300 Lobby\n");
  InProcessKeeper k(*sim_);
  ASSERT_TRUE(k.until([&] { return k.stage == background::Stage::kIdle && count("GET", "/") == 1; }));
  std::this_thread::sleep_for(std::chrono::seconds(3));  // into the wait for the next event
  const std::size_t before = sim_->requests().size();
  k.paused = true;
  EXPECT_TRUE(k.until([&] { return k.stage == background::Stage::kPaused; })) << "paused";
  k.paused = false;
  EXPECT_TRUE(k.until([&] { return k.stage == background::Stage::kIdle; })) << "resumed";
  EXPECT_EQ(sim_->requests().size(), before) << "nothing asked: " << sim_->Report();
}

// Paused in a Swiftplay matchmaking on events, its profile sent as it began: the player's
// own keys go back while nothing changes, on the same socket, with no look at the session.
TEST_F(KeepRunning, APauseInAMatchmakingOnEventsGivesTheKeysBack) {
  startClient("1 Lobby queue=480\n300 Matchmaking queue=480 slots=40,40\n");
  const std::string own = sim_->InputSettings();
  InProcessKeeper k(*sim_);
  ASSERT_TRUE(k.until([&] { return k.patches(golden::kJannaBody) >= 1; }));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  k.paused = true;
  ASSERT_TRUE(k.until([&] { return k.holds(own) && k.stage == background::Stage::kPaused; })) << "the player's keys back";
  std::size_t upgrades = 0;
  bool sent = false;
  for (const auto& r : sim_->requests()) {
    upgrades += r.server == "client" && r.path == "/" ? 1U : 0U;
    sent = sent || (r.method == "PATCH" && r.body == golden::kJannaBody);
    EXPECT_FALSE(sent && r.server == "client" && r.path == "/lol-gameflow/v1/session") << "a look at " << r.at << " s";
  }
  EXPECT_EQ(upgrades, 1U) << "on the same socket throughout";
}

}  // namespace
