// The client's events through wsprobe, against the simulator's WebSocket: the Boost.Beast
// client of this build, or (with CHAMPBINDS_WINE_RUN set) WinHTTP's of the Windows build
// under Wine. Both must pass the same table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <future>
#include <sstream>
#include <thread>

#include "lolclient/events.h"
#include "simulator.h"
#include "support/simulated_run.h"
#include "support/support.h"

namespace {

using testing::ElementsAre;
using testing::StartsWith;
using namespace std::chrono_literals;

// Gives the variable's value, or nullptr when it is unset or empty, so an empty setting counts as
// no setting.
const char* environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// Each test starts the simulator on a script, runs the probe against it and compares the probe's
// lines; without CHAMPBINDS_WSPROBE every test is skipped in SetUp.
class EventsContract : public testing::Test {
 protected:
  void SetUp() override {
    if (environment("CHAMPBINDS_WSPROBE") == nullptr) GTEST_SKIP() << "CHAMPBINDS_WSPROBE names no probe";
  }

  testsupport::TempDir dir;
  std::unique_ptr<clientsim::Simulator> sim;

  void start(const std::string& script) {
    sim = std::make_unique<clientsim::Simulator>(
        testsupport::SimulatorOptions(script, dir.path(), 0, CHAMPBINDS_CHAMPION_FIXTURE));
    std::string error;
    ASSERT_TRUE(sim->Start(error)) << error;
  }

  // Runs the probe for `seconds`; once it has subscribed, the script is started with a
  // session request. Its lines, the "upgraded" one left out.
  std::vector<std::string> probe(int seconds, const std::string& token = "") {
    const char* program = environment("CHAMPBINDS_WSPROBE");
    const char* wine = environment("CHAMPBINDS_WINE_RUN");
    std::vector<std::string> args;
    // Under Wine the runner named by CHAMPBINDS_WINE_RUN is the program and the probe is its first
    // argument; then come the port, the token (the simulator's unless the test gives one) and the
    // run's length in seconds.
    if (wine != nullptr) args.push_back(program);
    args.insert(args.end(), {std::to_string(sim->clientPort()), token.empty() ? sim->token() : token,
                             std::to_string(seconds)});
    // The probe runs on its own thread so this one can poll the simulator meanwhile; the lambda's
    // references stay valid because run.get() is reached before they go out of scope.
    auto run = std::async(std::launch::async, [&] {
      return testsupport::Run(wine != nullptr ? wine : program, args, "", std::chrono::seconds(seconds + 120));
    });
    // Subscribed to all three (or failed): then the script starts.
    while (run.wait_for(10ms) != std::future_status::ready &&
           sim->Subscribed(lolclient::kInputSettingsTopic) == 0) {
    }
    // The session request that starts the script; it is expected to succeed whether or not the
    // probe subscribed.
    auto api = lolclient::NewLoLClient(sim->token(), "https://127.0.0.1:%s/", std::to_string(sim->clientPort()));
    EXPECT_TRUE(api.GetGameSession().ok());
    const auto result = run.get();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> lines;
    std::istringstream in(result.out);
    for (std::string line; std::getline(in, line);) {
      // Carriage returns are dropped so output with CRLF endings reads the same.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Parsed without exceptions, so bad JSON, like any value that is not a non-empty object, is
      // kept as an unreadable line and shows in the comparison.
      const auto doc = nlohmann::json::parse(line, nullptr, false);
      if (!doc.is_object() || doc.empty()) {
        lines.push_back("unreadable: " + line);
      } else if (!doc.contains("upgraded")) {
        // Each remaining line becomes its first key and that key's string value, so
        // {"event":"session Lobby"} reads event session Lobby.
        lines.push_back(doc.begin().key() + " " + doc.begin().value().get<std::string>());
      }
    }
    return lines;
  }
};

TEST_F(EventsContract, AnEveningOfEvents) {
  start("0.5 Lobby\n0.5 ChampSelect champion=0\n0.5 ChampSelect champion=40\n0.5 InProgress\n0 nogame\n");
  // What each step yields: ChampSelect with champion 0 gives a session and a champion event,
  // champion 40 only a champion event, InProgress a session and champion 0, and nogame a session
  // with an empty phase; end time closes the four-second run.
  const auto lines = probe(4);
  EXPECT_THAT(lines, ElementsAre("event session Lobby", "event session ChampSelect", "event champion 0",
                                 "event champion 40", "event session InProgress", "event champion 0",
                                 "event session ",
                                 "end time"));
  // The first request is the upgrade; its authorization is only checked as present.
  const auto requests = sim->requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].path, "/");
  EXPECT_EQ(requests[0].status, 101);
  EXPECT_EQ(requests[0].answer, "websocket, offering wamp");
  EXPECT_NE(requests[0].authorization, "");
  // One subscribe message per topic, in this order, and nothing else from the client.
  EXPECT_THAT(sim->WebSocketMessages(),
              ElementsAre(R"([5,"OnJsonApiEvent_lol-gameflow_v1_session"])",
                          R"([5,"OnJsonApiEvent_lol-champ-select_v1_current-champion"])",
                          R"([5,"OnJsonApiEvent_lol-game-settings_v1_input-settings"])"));
}

TEST_F(EventsContract, AnAnswerWithoutTheSubprotocolStillServes) {
  // The simulator answers the upgrade without wamp; the probe must still report both sessions and
  // end on time.
  start("websocket noprotocol\n0.5 Lobby\n0 ChampSelect\n");
  EXPECT_THAT(probe(2), ElementsAre("event session Lobby", "event session ChampSelect", "end time"));
}

// Each case must end the probe on its error, matched by its start since the not-JSON error carries
// the message after it, and must leave no session subscriber on the simulator.
TEST_F(EventsContract, EachFaultEndsTheSocketWithItsOwnError) {
  struct Case {
    std::string script;
    std::string token;
    std::string want;
  } cases[] = {
      {"websocket refuse\n0 Lobby\n", "", "error the upgrade was refused: 403 Forbidden"},
      {"0 Lobby\n", "wrong", "error the upgrade was refused: 401 Unauthorized"},
      {"0.5 Lobby\n0 Lobby socket=close\n", "", "error the server closed the socket"},
      {"0.5 Lobby\n0 Lobby socket=oversize\n", "", "error a message over 4194304 bytes"},
      {"0.5 Lobby\n0 Lobby socket=garbage\n", "", "error a message that is not JSON: "},
  };
  for (const Case& c : cases) {
    start(c.script);
    const auto lines = probe(10, c.token);
    ASSERT_FALSE(lines.empty()) << c.script;
    EXPECT_THAT(lines.back(), StartsWith(c.want)) << c.script;
    EXPECT_EQ(sim->Subscribed(lolclient::kSessionTopic), 0) << c.script;
    sim.reset();
  }
}

}  // namespace
