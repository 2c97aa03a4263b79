// How the keeping watcher hears from the client: its events, and polling as their fallback,
// against the simulator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "background/answers.h"
#include "plog/plog.h"
#include "simulator.h"
#include "support/simulated_run.h"
#include "support/support.h"

namespace {

using namespace std::chrono_literals;
using background::Answers;

// Each test gets a temporary folder, a simulator playing a script, and a client aimed at the
// simulator's port with its token. The simulator's request log is what the tests count.
class Heard : public testing::Test {
 protected:
  testsupport::TempDir dir;
  std::unique_ptr<clientsim::Simulator> sim;
  std::optional<lolclient::LoLClient> client;

  // Must run before any other helper. The ASSERT marks the test failed when the simulator cannot
  // start, and `client` then stays empty.
  void start(const std::string& script) {
    sim = std::make_unique<clientsim::Simulator>(
        testsupport::SimulatorOptions(script, dir.path(), 0, CHAMPBINDS_CHAMPION_FIXTURE));
    std::string error;
    ASSERT_TRUE(sim->Start(error)) << error;
    client.emplace(lolclient::NewLoLClient(sim->token(), "https://127.0.0.1:%s/", std::to_string(sim->clientPort())));
  }
  // Counts only requests made to the client server for one exact path; entries for other servers
  // in the log are skipped.
  std::size_t asked(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : sim->requests()) n += r.server == "client" && r.path == path ? 1u : 0u;
    return n;
  }
  // Every request to the client server, whatever its path.
  std::size_t clientRequests() const {
    std::size_t n = 0;
    for (const auto& r : sim->requests()) n += r.server == "client" ? 1u : 0u;
    return n;
  }
  // The phases looked at, one look per Wait, until `last` or the bound.
  std::vector<std::string> follow(Answers& answers, const std::string& last, bool soon = false) {
    std::vector<std::string> phases;
    // The 30 s bound keeps a script that never reaches `last` from hanging the test.
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until) {
      auto session = answers.Session();
      EXPECT_TRUE(session.ok()) << session.error().message;
      if (!session) break;
      // Equal phases in a row are recorded once, so Lobby seen three times and then Matchmaking
      // gives {"Lobby", "Matchmaking"}.
      if (phases.empty() || phases.back() != session.value().Phase) phases.push_back(session.value().Phase);
      if (phases.back() == last) break;
      EXPECT_TRUE(answers.Wait(soon));
    }
    return phases;
  }
};

// With events, the session endpoint is read only twice over the whole script and the socket
// upgrade ("/") happens once, so later phases must arrive as events.
TEST_F(Heard, OnEventsTheSessionIsAskedForOnceAfterSubscribing) {
  start("1 Lobby\n1 Matchmaking\n1 ChampSelect champion=40\n0 InProgress\n");
  Answers answers(*client, Answers::Source::kEvents);
  EXPECT_THAT(follow(answers, "InProgress"), testing::ElementsAre("Lobby", "Matchmaking", "ChampSelect", "InProgress"));
  EXPECT_TRUE(answers.OnEvents());
  EXPECT_EQ(asked("/lol-gameflow/v1/session"), 2u) << "a look as it starts, and one once subscribed";
  EXPECT_EQ(asked("/"), 1u);
  // The champion: asked for once since the subscription, then told.
  auto champion = answers.LockedChampion();
  ASSERT_TRUE(champion.ok());
  // No request for current-champion, so LockedChampion answered from what the events had already
  // told.
  EXPECT_EQ(asked("/lol-champ-select/v1/current-champion"), 0u);
}

TEST_F(Heard, WhileNothingChangesAWaitWaitsAndASoonOneTakesASecond) {
  start("0 Lobby\n");
  Answers answers(*client, Answers::Source::kEvents);
  ASSERT_TRUE(answers.Session().ok());
  ASSERT_TRUE(answers.Wait(false));  // subscribed within the first second
  ASSERT_TRUE(answers.OnEvents());
  ASSERT_TRUE(answers.Session().ok());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(answers.Wait(true));
    ASSERT_TRUE(answers.Session().ok());
  }
  // (The simulator records a request once it has answered it: counted at the end.)
  EXPECT_EQ(clientRequests(), 3u) << "a look, the upgrade, a look once subscribed: nothing since";
}

// With polling, "/" is never requested, and each Wait is followed by a new session read, which
// gives at least two for two phases.
TEST_F(Heard, PollingAsksEverySecondAndNeverOpensASocket) {
  start("2 Lobby\n0 ChampSelect\n");
  Answers answers(*client, Answers::Source::kPolling);
  EXPECT_THAT(follow(answers, "ChampSelect"), testing::ElementsAre("Lobby", "ChampSelect"));
  EXPECT_GE(asked("/lol-gameflow/v1/session"), 2u) << "a look after each wait";
  EXPECT_EQ(asked("/"), 0u);
  EXPECT_FALSE(answers.OnEvents());
}

// A fault: polling at once, said once; the socket tried again later, and once subscribed
// the session read once by request.
TEST_F(Heard, AfterAFaultItPollsAtOnceAndTriesTheSocketAgainLater) {
  // The script's socket=close is the fault.
  start("1 Lobby\n2 Lobby socket=close\n1 Matchmaking\n3 ChampSelect\n0 InProgress\n");
  testsupport::TempDir logs;
  Answers answers(*client, Answers::Source::kEvents, 1500ms);
  EXPECT_THAT(follow(answers, "InProgress"), testing::ElementsAre("Lobby", "Matchmaking", "ChampSelect", "InProgress"));
  EXPECT_EQ(asked("/"), 2u) << "the socket again after the fault";
  EXPECT_TRUE(answers.OnEvents());
  std::size_t closed = 0;
  std::size_t upgradeAgain = 0;
  const auto all = sim->requests();
  // Finds the last "FAULT" entry and the last "/" request after it. `closed` stays 0 when no fault
  // was logged, so the ASSERTs below fail in that case.
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].method == "FAULT") closed = i;
    if (all[i].path == "/" && closed > 0) upgradeAgain = i;
  }
  ASSERT_GT(closed, 0u);
  ASSERT_GT(upgradeAgain, closed);
  std::size_t polled = 0;
  // Session reads between the fault and the renewed upgrade are the polling fallback at work.
  for (std::size_t i = closed; i < upgradeAgain; ++i) polled += all[i].path == "/lol-gameflow/v1/session" ? 1u : 0u;
  EXPECT_GE(polled, 1u) << "polled meanwhile";
  std::size_t after = 0;
  // After the second upgrade exactly one session read, with the remaining phases taken from
  // events.
  for (std::size_t i = upgradeAgain; i < all.size(); ++i) after += all[i].server == "client" && all[i].path == "/lol-gameflow/v1/session" ? 1u : 0u;
  EXPECT_EQ(after, 1u) << "read once after subscribing again";
}

}  // namespace
