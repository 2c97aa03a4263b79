// The real champbinds binary (built for the simulator) against the client simulator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "simulator.h"
#include "support/golden_bodies.h"
#include "support/simulated_run.h"
#include "support/support.h"

namespace {

using testing::HasSubstr;
using testing::Not;

constexpr const char* kStamp = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

using Outcome = testsupport::SimOutcome;

Outcome runChampbinds(const std::string& scriptOrName, const std::string& championsFile = CHAMPBINDS_CHAMPION_FIXTURE) {
  testsupport::TempDir dir;
  clientsim::Simulator sim(
      testsupport::SimulatorOptions(scriptOrName, dir.path(), CHAMPBINDS_SIM_DDRAGON_PORT, championsFile));
  Outcome outcome;
  std::string error;
  if (!sim.Start(error)) {
    ADD_FAILURE() << error;
    return outcome;
  }
  outcome.run = testsupport::Run(CHAMPBINDS_SIM_BIN, {}, testsupport::PathWith(dir.path()),
                                 std::chrono::seconds(90));
  sim.Stop();
  outcome.requests = sim.requests();
  outcome.token = sim.token();
  return outcome;
}

void expectSilentExit(const Outcome& o) {
  EXPECT_FALSE(o.run.timedOut);
  EXPECT_EQ(o.run.exitCode, 0) << o.run.err;
  EXPECT_EQ(o.run.out, "");
  EXPECT_EQ(o.run.err, "");
}

TEST(EndToEnd, JannaLockedInGetsHerProfileEverySecondUntilTheGameStarts) {
  const Outcome o = runChampbinds("janna");
  expectSilentExit(o);
  testsupport::ExpectJannaFlow(o);
  EXPECT_LE(o.client("PATCH").size(), 4u);
  // Polling: one session request per second, the locked-in champion asked only in champion select.
  EXPECT_GE(o.client("GET").size(), 10u);
}

TEST(EndToEnd, ChampionsWithoutAProfileGetTheDefault) {
  for (const char* script : {"default-profile", "unknown-champion"}) {
    const Outcome o = runChampbinds(script);
    expectSilentExit(o);
    const auto patches = o.client("PATCH");
    EXPECT_GE(patches.size(), 2u) << script;
    for (const auto& p : patches) EXPECT_EQ(p.body, golden::kDefaultBody) << script;
  }
}

TEST(EndToEnd, NothingLockedInSendsNothing) {
  const Outcome o = runChampbinds("nolock");
  expectSilentExit(o);
  EXPECT_TRUE(o.client("PATCH").empty());
  int championRequests = 0;
  for (const auto& r : o.client("GET")) championRequests += r.path == "/lol-champ-select/v1/current-champion";
  EXPECT_GE(championRequests, 2);
}

TEST(EndToEnd, RefusedUpdatesAreLoggedOncePerIterationAndPollingGoesOn) {
  const Outcome o = runChampbinds("patch204");
  EXPECT_EQ(o.run.exitCode, 0);
  EXPECT_EQ(o.run.out, "");
  const auto patches = o.client("PATCH");
  ASSERT_GE(patches.size(), 2u);
  std::string want;
  for (std::size_t i = 0; i < patches.size(); ++i) want += std::string(kStamp) + "unable to set keybindings to champion Janna\n";
  EXPECT_THAT(o.run.err, testing::MatchesRegex(want));
  EXPECT_EQ(o.client().back().path, "/lol-gameflow/v1/session");
}

TEST(EndToEnd, ChampionMissingFromTheDataIsNamedByItsNumber) {
  const Outcome o = runChampbinds("1 ChampSelect champion=9999 patch=500\n0 InProgress\n");
  EXPECT_EQ(o.run.exitCode, 0);
  ASSERT_FALSE(o.client("PATCH").empty());
  EXPECT_EQ(o.client("PATCH").front().body, golden::kDefaultBody);
  EXPECT_THAT(o.run.err, testing::MatchesRegex("(" + std::string(kStamp) +
                                               "unable to set keybindings to champion 9999\n)+"));
}

TEST(EndToEnd, FailedSessionOrChampionRequestsEndTheWatcherWithOneLine) {
  struct Case {
    const char* script;
    const char* lastPath;
    std::string line;  // after "champion select watcher stopped: "
  };
  const Case cases[] = {
      {"champion-error", "/lol-champ-select/v1/current-champion",
       "Error champion number from GetCurrentChampion response: json: .*"},
      {"mistyped-session", "/lol-gameflow/v1/session",
       "Error decoding Game object from GetGameSession response: json: .*"},
      {"client-gone", nullptr, "Error (performing|decoding Game object from) GetGameSession .*"},
  };
  for (const Case& c : cases) {
    const Outcome o = runChampbinds(c.script);
    SCOPED_TRACE(c.script);
    EXPECT_FALSE(o.run.timedOut);
    EXPECT_EQ(o.run.exitCode, 0) << "the status stays 0";
    EXPECT_EQ(o.run.out, "");
    EXPECT_THAT(o.run.err, testing::MatchesRegex(std::string(kStamp) + "champion select watcher stopped: " +
                                                 c.line + "\n"));
    ASSERT_FALSE(o.client().empty());
    if (c.lastPath != nullptr) {
      EXPECT_EQ(o.client().back().path, c.lastPath);
    }
  }
  const Outcome inProgress = runChampbinds("0 InProgress\n");
  expectSilentExit(inProgress);
  EXPECT_EQ(inProgress.client().size(), 1u) << "only the session request";
}

TEST(EndToEnd, DataDragonFailuresAreFatal) {
  struct Case {
    std::string script;
    std::string champions;
    std::string line;
  };
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.path() / "garbage.json", "<html>Bad Gateway</html>");
  const Case cases[] = {
      {"ddragon-empty", CHAMPBINDS_CHAMPION_FIXTURE,
       "unable to get most recent datadragon version: No versions found\n"},
      {"ddragon-garbage", CHAMPBINDS_CHAMPION_FIXTURE,
       "unable to get most recent datadragon version: Unable to decode versions from DataDragon "
       "response: json: .*\n"},
      {"0 InProgress\n", (dir.path() / "garbage.json").string(),
       "unable to get champion map by key: Unable to parse champion list from GetChampionList "
       "response: json: .*\n"},
  };
  for (const Case& c : cases) {
    const Outcome o = runChampbinds(c.script, c.champions);
    SCOPED_TRACE(c.script);
    EXPECT_EQ(o.run.exitCode, 1);
    EXPECT_EQ(o.run.out, "");
    EXPECT_THAT(o.run.err, testing::MatchesRegex(std::string(kStamp) + c.line));
    EXPECT_TRUE(o.client().empty());
  }
}

// A broken or hostile client and Data Dragon: each run ends within its bound, with the
// exact lines a player sees, and never shows the token.
TEST(EndToEnd, FaultsEndWithinTheirBoundsAndSayWhy) {
  struct Case {
    std::string script;
    int status;
    std::string err;  // a regular expression for all of standard error
    bool patched = false;
  };
  const std::string stopped = std::string(kStamp) + "champion select watcher stopped: ";
  const Case cases[] = {
      {"0 endless\n", 0,
       stopped + "Error performing GetGameSession request: response body exceeds 4194304 bytes\n"},
      {"0 oversize\n", 0,
       stopped + "Error performing GetGameSession request: response body exceeds 4194304 bytes\n"},
      // The champion stays Janna into the last step: reading 4 MiB may outlast the first one
      // on a slow (sanitized) build.
      {"1 undersize champion=40\n0 InProgress champion=40\n", 0, "", true},
      {"0 cut\n", 0, stopped + "Error performing GetGameSession request: [^\n]+\n"},
      {"2 surrogates champion=40\n0 InProgress champion=40\n", 0, "", true},
      {"champions endless\n0 InProgress\n", 1,
       std::string(kStamp) + "unable to get champion map by key: Unable to get champion list from "
                             "DataDragon: response body exceeds 8388608 bytes\n"},
      // A version with a line feed cannot forge a second log line.
      {"versions [\"14.24.1\\n2026/12/16 00:00:00 forged\"]\n0 InProgress\n", 1,
       std::string(kStamp) + "unable to get champion map by key: [^\n]*14\\.24\\.1\\\\n2026/12/16 "
                             "00:00:00 forged[^\n]*\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const Outcome o = runChampbinds(c.script);
    EXPECT_FALSE(o.run.timedOut);
    EXPECT_EQ(o.run.exitCode, c.status);
    EXPECT_EQ(o.run.out, "");
    EXPECT_THAT(o.run.err, testing::MatchesRegex(c.err));
    EXPECT_THAT(o.run.err, Not(HasSubstr(o.token)));
    EXPECT_EQ(o.client("PATCH").empty(), !c.patched);
    for (const auto& p : o.client("PATCH")) EXPECT_EQ(p.body, golden::kJannaBody);
  }
}

// A client that takes the request and answers nothing, or a byte at a time: the request's
// 30 s bound ends it (so this test takes a minute).
TEST(EndToEnd, AClientThatStallsOrTricklesTimesOut) {
  for (const char* script : {"0 stall\n", "0 trickle\n"}) {
    SCOPED_TRACE(script);
    const Outcome o = runChampbinds(script);
    EXPECT_FALSE(o.run.timedOut);
    EXPECT_EQ(o.run.exitCode, 0);
    EXPECT_EQ(o.run.out, "");
    EXPECT_THAT(o.run.err, testing::MatchesRegex(std::string(kStamp) +
                                                 "champion select watcher stopped: Error performing "
                                                 "GetGameSession request: Timeout was reached[^\n]*\n"));
  }
}

TEST(EndToEnd, TheTokenAppearsInNoOutput) {
  const Outcome o = runChampbinds("1 ChampSelect champion=40 patch=204\n0 gone\n");
  ASSERT_EQ(o.token.size(), 22u);
  EXPECT_THAT(o.run.out, Not(HasSubstr(o.token)));
  EXPECT_THAT(o.run.err, Not(HasSubstr(o.token)));
  EXPECT_THAT(o.run.err, HasSubstr("unable to set keybindings to champion Janna"));
}

// Swiftplay and Quickplay: champions picked in the lobby, no champion select. Two picks with
// one profile get it as matchmaking starts; two with different ones get the profile of the
// champion played as the game starts (found by puuid, or by name from an older client), and
// it is saved.
TEST(LobbyQueues, TheProfileGoesOutAsMatchmakingOrAsTheGameStarts) {
  struct Case {
    const char* what;
    std::string script;
    const char* sentIn;
    std::string body;
    std::string line;
  };
  const auto evening = [](const std::string& queue, const std::string& slots, const std::string& played) {
    return "1 Lobby " + queue + "\n2 Matchmaking " + queue + " slots=" + slots + "\n1 ReadyCheck " + queue +
           " slots=" + slots + "\n2 GameStart " + queue + " " + played + "\n0 InProgress " + queue + " " + played + "\n";
  };
  const std::string asGameStarts =
      " as the game starts; if the game had already read its settings, it takes effect from the next game\n";
  const Case cases[] = {
      {"one profile", evening("queue=480", "103,1", "played=103"), "phase Matchmaking", golden::kDefaultBody,
       "sending the profile \"default\" for Ahri and Annie, picked in the lobby\n"},
      {"two profiles", evening("queue=480", "103,40", "played=40"), "phase GameStart", golden::kJannaBody,
       "sending the profile \"janna\" for Janna" + asGameStarts},
      {"Quickplay, the other one played", evening("queue=490", "40,103", "played=103"), "phase GameStart",
       golden::kDefaultBody, "sending the profile \"default\" for Ahri" + asGameStarts},
      {"an older client", evening("queue=480", "103,40", "playedname=40"), "phase GameStart", golden::kJannaBody,
       "sending the profile \"janna\" for Janna" + asGameStarts},
      {"a game mode that picks in the lobby", evening("queue=1700 mode=BRAWL", "103,40", "played=40"),
       "phase GameStart", golden::kJannaBody, "sending the profile \"janna\" for Janna" + asGameStarts},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = runChampbinds(c.script);
    EXPECT_EQ(o.run.exitCode, 0) << o.run.err;
    EXPECT_EQ(o.run.out, "");
    EXPECT_THAT(o.run.err, testing::MatchesRegex(std::string(kStamp) + "[^\n]*\n")) << "one line";
    EXPECT_THAT(o.run.err, testing::EndsWith(c.line));
    std::vector<std::string> patchedIn;
    std::size_t lobbyReads = 0;
    std::size_t saves = 0;
    for (const auto& [phase, r] : testsupport::WithPhases(o.requests)) {
      if (r.method == "PATCH") {
        patchedIn.push_back(phase);
        EXPECT_EQ(r.body, c.body);
      }
      lobbyReads += r.path == "/lol-lobby/v2/lobby";
      saves += r.path == "/lol-game-settings/v1/save";
    }
    EXPECT_EQ(patchedIn, std::vector<std::string>{c.sentIn});
    EXPECT_EQ(lobbyReads, 1u);
    EXPECT_EQ(saves, std::string(c.sentIn) == "phase GameStart" ? 1u : 0u);
  }
}

// A short champion select shown in a queue that picks in the lobby: the usual flow sends the
// locked-in champion's profile, and nothing more goes out as the game starts.
TEST(LobbyQueues, AChampionSelectShownThereIsFollowedAsAnyOther) {
  const Outcome o = runChampbinds("1 Lobby queue=480\n2 Matchmaking queue=480 slots=40,103\n2 ChampSelect queue=480 champion=40\n"
                                  "2 GameStart queue=480 played=40\n0 InProgress queue=480 played=40\n");
  expectSilentExit(o);
  std::size_t inChampSelect = 0;
  for (const auto& [phase, r] : testsupport::WithPhases(o.requests)) {
    if (r.method == "PATCH") {
      EXPECT_EQ(phase, "phase ChampSelect");
      EXPECT_EQ(r.body, golden::kJannaBody);
      ++inChampSelect;
    }
    EXPECT_NE(r.path, "/lol-summoner/v1/current-summoner");
  }
  EXPECT_GE(inChampSelect, 1u);
}

// A queue with champion select asks nothing more through matchmaking than it did: the lobby
// and the player are read only in queues that pick in the lobby. The practice tool (whose
// champion select has no lock-in step: the champion chosen is the current one) and an ARAM
// swap follow the champion within a second.
TEST(LobbyQueues, QueuesWithChampionSelectAskNothingMore) {
  const struct {
    const char* what;
    const char* script;
    std::vector<std::string> bodies;
  } cases[] = {
      {"draft pick", "1 Lobby\n2 Matchmaking\n1 ReadyCheck\n3 ChampSelect champion=40\n1 GameStart\n0 InProgress\n",
       {golden::kJannaBody}},
      {"the practice tool", "practice-tool", {golden::kJannaBody}},
      {"an ARAM swap", "aram-swap", {golden::kJannaBody, golden::kDefaultBody}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = runChampbinds(c.script);
    expectSilentExit(o);
    std::vector<std::string> bodies;  // each body as it changes
    for (const auto& r : o.client()) {
      EXPECT_THAT(r.path, testing::AnyOf("/lol-gameflow/v1/session", "/lol-champ-select/v1/current-champion",
                                         "/lol-game-settings/v1/input-settings"));
      if (r.method == "PATCH" && (bodies.empty() || bodies.back() != r.body)) bodies.push_back(r.body);
    }
    EXPECT_EQ(bodies, c.bodies);
  }
}

}  // namespace
