// The client's events: the WebSocket transport against the simulator's WebSocket (and a
// server that stops answering), and the reading of each message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/ssl.h>

#include <thread>

#include "http/websocket.h"
#include "lolclient/events.h"
#include "simulator.h"
#include "support/simulated_run.h"
#include "support/servers.h"
#include "support/support.h"
#include "util/base64.h"

namespace {

using testing::HasSubstr;
using testing::StartsWith;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A client answers within this; a bound on a hang, slow builds included.
constexpr auto kPatience = 20s;

// start runs the simulator on a script; client and request build the API and its socket request
// from the simulator's token and port, or from a given token for cases that must be refused.
class Simulated : public testing::Test {
 protected:
  testsupport::TempDir dir;
  std::unique_ptr<clientsim::Simulator> sim;

  void start(const std::string& script) {
    sim = std::make_unique<clientsim::Simulator>(
        testsupport::SimulatorOptions(script, dir.path(), 0, CHAMPBINDS_CHAMPION_FIXTURE));
    std::string error;
    ASSERT_TRUE(sim->Start(error)) << error;
  }
  lolclient::LoLClient client(const std::string& token = "") const {
    return lolclient::NewLoLClient(token.empty() ? sim->token() : token, "https://127.0.0.1:%s/",
                                   std::to_string(sim->clientPort()));
  }
  // The greeting is replaced by the session subscription alone, so the raw socket tests see only
  // session events.
  http::WebSocketRequest request(const std::string& token = "") const {
    auto r = client(token).WebSocketRequest();
    r.greeting = {R"([5,"OnJsonApiEvent_lol-gameflow_v1_session"])"};
    return r;
  }
};

// Receives until a message or a failure, within the bound.
util::Result<std::optional<std::string>> receiveSome(http::WebSocket& socket) {
  // Polls in 200ms steps and returns the first error or message; once past kPatience it returns
  // the empty result, so a hang ends as an empty optional about 20 seconds on.
  const auto deadline = Clock::now() + kPatience;
  for (;;) {
    auto got = socket.Receive(200ms);
    if (!got || got.value() || Clock::now() > deadline) return got;
  }
}

// The same bounded poll, over decoded events.
util::Result<std::optional<lolclient::Event>> nextEvent(lolclient::Events& events) {
  const auto deadline = Clock::now() + kPatience;
  for (;;) {
    auto got = events.Next(200ms);
    if (!got || got.value() || Clock::now() > deadline) return got;
  }
}

// Ends when the condition holds or kPatience passes, without failing either way; callers check the
// state themselves afterwards.
void waitFor(const std::function<bool()>& condition) {
  const auto deadline = Clock::now() + kPatience;
  while (!condition() && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
}

TEST_F(Simulated, UpgradesWithTheApisCredentialsAndSubscribes) {
  start("1 Lobby\n0 ChampSelect champion=40\n");
  http::WebSocket socket(request());
  EXPECT_FALSE(socket.Upgraded()) << "it does not wait for the connection";
  // Each pass gives the socket a 50ms Receive, and the wait ends once the simulator counts one
  // session subscriber, that is once the greeting has arrived.
  waitFor([&] {
    (void)socket.Receive(50ms);
    return sim->Subscribed(lolclient::kSessionTopic) == 1;
  });
  EXPECT_TRUE(socket.Upgraded());
  EXPECT_EQ(socket.Subprotocol(), "wamp");
  EXPECT_THAT(sim->WebSocketMessages(), testing::ElementsAre(R"([5,"OnJsonApiEvent_lol-gameflow_v1_session"])"));
  const auto requests = sim->requests();
  // Exactly one request: the upgrade, with Basic credentials made of riot and the token.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/");
  EXPECT_EQ(requests[0].status, 101);
  EXPECT_EQ(requests[0].answer, "websocket, offering wamp");
  EXPECT_EQ(requests[0].authorization, "Basic " + util::Base64Encode("riot:" + sim->token()));

  // The first session request starts the script: the lobby, then champion select.
  auto api = client();
  ASSERT_TRUE(api.GetGameSession().ok());
  std::vector<std::string> uris;
  // Each session change is expected as two messages, a sub-resource Update with no object data and
  // then the session itself, so two changes make four; each message is an array of three whose
  // first element is 8 and whose second is the topic.
  while (uris.size() < 4) {
    auto message = receiveSome(socket);
    ASSERT_TRUE(message.ok()) << message.error().message;
    ASSERT_TRUE(message.value().has_value()) << "no event in time";
    const auto doc = nlohmann::json::parse(*message.value());
    ASSERT_TRUE(doc.is_array() && doc.size() == 3) << *message.value();
    EXPECT_EQ(doc[0], 8);
    EXPECT_EQ(doc[1], lolclient::kSessionTopic);
    // Data that is not an object leaves the phase empty, as for the sub-resource updates.
    uris.push_back(doc[2]["uri"].get<std::string>() + " " + doc[2]["eventType"].get<std::string>() + " " +
                   (doc[2]["data"].is_object() ? doc[2]["data"]["phase"].get<std::string>() : ""));
  }
  EXPECT_THAT(uris, testing::ElementsAre("/lol-gameflow/v1/session/sub-resource Update ",
                                         "/lol-gameflow/v1/session Create Lobby",
                                         "/lol-gameflow/v1/session/sub-resource Update ",
                                         "/lol-gameflow/v1/session Update ChampSelect"));
}

TEST_F(Simulated, EventsCarryTheSessionTheChampionAndTheSettingsAsTheyChange) {
  // The run ends on nogame, seen below as a session with an empty phase, which also ends the loop.
  start("1 Lobby\n1 ChampSelect champion=0\n1 ChampSelect champion=40\n0 nogame\n");
  auto api = client();
  lolclient::Events events(api);
  // Events is polled until the simulator counts an input-settings subscriber; the champion
  // subscription is then checked as well.
  waitFor([&] {
    (void)events.Next(50ms);
    return sim->Subscribed(lolclient::kInputSettingsTopic) == 1;
  });
  ASSERT_TRUE(events.Subscribed());
  EXPECT_EQ(sim->Subscribed(lolclient::kChampionTopic), 1);
  ASSERT_TRUE(api.GetGameSession().ok());
  std::vector<std::string> seen;
  bool patched = false;
  while (seen.empty() || seen.back() != "session ") {
    auto event = nextEvent(events);
    ASSERT_TRUE(event.ok()) << event.error().message;
    ASSERT_TRUE(event.value().has_value()) << "no event in time";
    const lolclient::Event& e = *event.value();
    switch (e.kind) {
      case lolclient::Event::Kind::kSession:
        seen.push_back("session " + e.session.Phase);
        break;
      case lolclient::Event::Kind::kLockedChampion:
        seen.push_back("champion " + std::to_string(e.champion));
        // The settings change: the client tells of it too.
        if (!patched && e.champion == 40) {
          ASSERT_TRUE(api.PatchInputSettings(R"({"GameEvents":{"evtCastSpell1":"[z]"}})").ok());
          patched = true;
        }
        break;
      case lolclient::Event::Kind::kInputSettings:
        seen.push_back("settings " + e.settings.GameEvents.Cast1.Notation());
        break;
    }
  }
  EXPECT_THAT(seen, testing::ElementsAre("session Lobby", "session ChampSelect", "champion 0", "champion 40",
                                         "settings [z]", "session "));
}

// Each refusal surfaces as the upgrade's HTTP status: a refused socket gives 403, a wrong token
// 401 and a switched-off socket 404; none leaves the socket upgraded.
TEST_F(Simulated, RefusedUpgradesFailWithTheirStatus) {
  struct Case {
    std::string script;
    std::string token;
    std::string want;
  } cases[] = {
      {"websocket refuse\n0 Lobby\n", "", "the upgrade was refused: 403 Forbidden"},
      {"0 Lobby\n", "wrong", "the upgrade was refused: 401 Unauthorized"},
      {"websocket off\n0 Lobby\n", "", "the upgrade was refused: 404 Not Found"},
  };
  for (const Case& c : cases) {
    start(c.script);
    http::WebSocket socket(request(c.token));
    auto got = receiveSome(socket);
    ASSERT_FALSE(got.ok()) << c.script;
    EXPECT_EQ(got.error().message, c.want) << c.script;
    EXPECT_FALSE(socket.Upgraded());
    sim.reset();
  }
}

// The answer offers no subprotocol, so Subprotocol is empty, yet the upgrade holds and messages
// still arrive.
TEST_F(Simulated, AnAnswerWithoutTheSubprotocolStillServes) {
  start("websocket noprotocol\n1 Lobby\n0 ChampSelect\n");
  http::WebSocket socket(request());
  waitFor([&] {
    (void)socket.Receive(50ms);
    return sim->Subscribed(lolclient::kSessionTopic) == 1;
  });
  EXPECT_TRUE(socket.Upgraded());
  EXPECT_EQ(socket.Subprotocol(), "");
  ASSERT_TRUE(client().GetGameSession().ok());
  auto got = receiveSome(socket);
  ASSERT_TRUE(got.ok()) << got.error().message;
  EXPECT_TRUE(got.value().has_value());
}

// Each fault must end the Events with its error and leave it closed on both sides; the same error
// must then come back from a later Next.
TEST_F(Simulated, SocketFaultsEndTheSocket) {
  struct Case {
    std::string fault;
    std::string want;
  } cases[] = {
      {"close", "the server closed the socket"},
      {"oversize", "a message over 4194304 bytes"},
      {"garbage", "a message that is not JSON"},
  };
  for (const Case& c : cases) {
    start("0.5 Lobby\n0 Lobby socket=" + c.fault + "\n");
    auto api = client();
    lolclient::Events events(api);
    waitFor([&] {
      (void)events.Next(50ms);
      return sim->Subscribed(lolclient::kSessionTopic) == 1;
    });
    ASSERT_TRUE(api.GetGameSession().ok());
    // Starts as an empty result so the loop runs; it keeps reading until the first error.
    util::Result<std::optional<lolclient::Event>> got = std::optional<lolclient::Event>();
    while (got.ok()) got = nextEvent(events);
    EXPECT_THAT(got.error().message, StartsWith(c.want)) << c.fault;
    EXPECT_FALSE(events.Subscribed());
    // The simulator may see the close later than the client does; the wait gives it up to
    // kPatience.
    waitFor([&] { return sim->Subscribed(lolclient::kSessionTopic) == 0; });
    EXPECT_EQ(sim->Subscribed(lolclient::kSessionTopic), 0) << "closed on our side too: " << c.fault;
    // A zero wait still returns the stored failure, with the same message as before.
    auto again = events.Next(0ms);
    ASSERT_FALSE(again.ok()) << "failed for good";
    EXPECT_EQ(again.error().message, got.error().message);
    sim.reset();
  }
}

TEST_F(Simulated, AMessageOverTheBoundEndsTheSocket) {
  start("1 Lobby\n0 ChampSelect\n");
  auto r = request();
  r.maxMessage = 200;  // a session event is more
  // With maxMessage 200, the short sub-resource update fits and the session event after it does
  // not; the error names the bound.
  http::WebSocket socket(r);
  waitFor([&] {
    (void)socket.Receive(50ms);
    return sim->Subscribed(lolclient::kSessionTopic) == 1;
  });
  ASSERT_TRUE(client().GetGameSession().ok());
  util::Result<std::optional<std::string>> got = std::optional<std::string>();
  std::vector<std::string> small;
  // Collects every message that arrives before the failure.
  while (got.ok()) {
    got = receiveSome(socket);
    if (got.ok() && got.value()) small.push_back(*got.value());
  }
  EXPECT_EQ(got.error().message, "a message over 200 bytes");
  EXPECT_THAT(small, testing::ElementsAre(testing::HasSubstr("sub-resource"))) << "the short decoy came first";
}

// A closed port fails at connect and a ws URL is refused for its scheme, each as an error from
// Receive rather than from the constructor.
TEST(WebSocket, ConnectionFailuresAreErrors) {
  http::WebSocketRequest r;
  r.url = "wss://127.0.0.1:" + std::to_string(testsupport::ClosedPort()) + "/";
  http::WebSocket closed(r);
  auto got = receiveSome(closed);
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.error().message, StartsWith("cannot connect: "));

  r.url = "ws://127.0.0.1:1/";
  http::WebSocket plain(r);
  got = receiveSome(plain);
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.error().message, HasSubstr("not wss"));
}

// A server that takes the upgrade and then neither reads nor answers: a peer gone without
// closing, as a half-open connection looks.
class SilentServer {
 public:
  // Serves TLS with a self-signed identity on a loopback port the system chooses; the thread
  // accepts one connection, completes the TLS and WebSocket handshakes and ends, leaving the
  // stream open in ws_ with nobody reading it, so the client's pings go unanswered.
  SilentServer() {
    SSL_CTX_use_certificate(tls_.native_handle(), identity_.cert());
    SSL_CTX_use_PrivateKey(tls_.native_handle(), identity_.key());
    acceptor_.open(boost::asio::ip::tcp::v4());
    acceptor_.bind({boost::asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] {
      boost::beast::error_code error;
      boost::asio::ip::tcp::socket socket(io_);
      acceptor_.accept(socket, error);
      if (error) return;
      ws_.emplace(boost::beast::ssl_stream<boost::beast::tcp_stream>(std::move(socket), tls_));
      ws_->next_layer().handshake(boost::asio::ssl::stream_base::server, error);
      if (!error) ws_->accept(error);
      // Set on the server thread and read from the test's thread, hence atomic.
      accepted_ = !error;
    });
  }
  // The thread must be joined before the members it uses are destroyed.
  ~SilentServer() {
    boost::beast::error_code ignored;
    acceptor_.close(ignored);
    thread_.join();
  }
  int port() const { return port_; }
  bool accepted() const { return accepted_; }

 private:
  clientsim::SelfSigned identity_;
  // io_ is declared before acceptor_, which is built on it; members are destroyed in reverse
  // order, so ws_ goes before tls_ and io_.
  boost::asio::io_context io_;
  boost::asio::ssl::context tls_{boost::asio::ssl::context::tls_server};
  boost::asio::ip::tcp::acceptor acceptor_{io_};
  // Holds the accepted stream for the server's whole life so the connection stays open.
  std::optional<boost::beast::websocket::stream<boost::beast::ssl_stream<boost::beast::tcp_stream>>> ws_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> accepted_{false};
};

// With a 300ms ping interval and a server that never answers, the socket must fail with its
// timeout; accepted shows that the upgrade itself succeeded.
TEST(WebSocket, AHalfOpenConnectionIsFoundByItsPing) {
  SilentServer server;
  http::WebSocketRequest r;
  r.url = "wss://127.0.0.1:" + std::to_string(server.port()) + "/";
  r.pingInterval = 300ms;
  http::WebSocket socket(r);
  auto got = receiveSome(socket);
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(server.accepted());
  EXPECT_EQ(got.error().message, "no answer in time");
}

// The simulator answers pings even though it sends nothing: over 1.5 seconds with a 100ms
// interval, about fifteen pings, each Receive must succeed empty.
TEST_F(Simulated, ASilentServerThatAnswersPingsIsFine) {
  start("0 Lobby\n");  // the script never starts: nothing is sent
  auto r = request();
  r.pingInterval = 100ms;
  http::WebSocket socket(r);
  const auto until = Clock::now() + 1500ms;
  while (Clock::now() < until) {
    auto got = socket.Receive(100ms);
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_FALSE(got.value().has_value());
  }
  EXPECT_TRUE(socket.Upgraded());
}

// The reading of messages, as the client writes them and as it might.
TEST(EventMessages, ReadsOursAndPassesOverTheRest) {
  using Kind = lolclient::Event::Kind;
  // Cases include spacing and brackets inside strings, a lone surrogate escape, sub-resource and
  // query URIs, null or absent champion data, a float champion number, unrelated topics and
  // messages, truncated JSON and 2000-deep nesting.
  struct Case {
    std::string message;
    std::string want;  // "kind value", "none", or "error: <start of the message>"
  } cases[] = {
      {R"([8,"OnJsonApiEvent_lol-gameflow_v1_session",{"data":{"phase":"ChampSelect"},"eventType":"Update","uri":"/lol-gameflow/v1/session"}])",
       "session ChampSelect"},
      {R"([8,"OnJsonApiEvent_lol-gameflow_v1_session",{"data":null,"eventType":"Delete","uri":"/lol-gameflow/v1/session"}])",
       "session "},
      {R"( [ 8 , "OnJsonApiEvent_lol-gameflow_v1_session" , { "uri" : "/lol-gameflow/v1/session" , "data" : { "x" : "]}\"{[" , "phase" : "Lobby" } , "eventType" : "Create" } ] )",
       "session Lobby"},
      {R"([8,"OnJsonApiEvent_lol-gameflow_v1_session",{"data":{"phase":"Lobby","name":"\ud83d"},"eventType":"Update","uri":"/lol-gameflow/v1/session"}])",
       "session Lobby"},
      {R"([8,"OnJsonApiEvent_lol-gameflow_v1_session",{"data":"not a session","eventType":"Update","uri":"/lol-gameflow/v1/session/sub-resource"}])",
       "none"},
      {R"([8,"OnJsonApiEvent_lol-gameflow_v1_session",{"data":{"phase":"Lobby"},"eventType":"Update","uri":"/lol-gameflow/v1/session?x"}])",
       "none"},
      {R"([8,"OnJsonApiEvent_lol-gameflow_v1_session",{"data":{"phase":5},"eventType":"Update","uri":"/lol-gameflow/v1/session"}])",
       "error: Error decoding Game object from a session event: "},
      {R"([8,"OnJsonApiEvent_lol-champ-select_v1_current-champion",{"data":40,"eventType":"Update","uri":"/lol-champ-select/v1/current-champion"}])",
       "champion 40"},
      {R"([8,"OnJsonApiEvent_lol-champ-select_v1_current-champion",{"data":null,"eventType":"Update","uri":"/lol-champ-select/v1/current-champion"}])",
       "champion 0"},
      {R"([8,"OnJsonApiEvent_lol-champ-select_v1_current-champion",{"eventType":"Delete","uri":"/lol-champ-select/v1/current-champion"}])",
       "champion 0"},
      {R"([8,"OnJsonApiEvent_lol-champ-select_v1_current-champion",{"data":40.0,"eventType":"Update","uri":"/lol-champ-select/v1/current-champion"}])",
       "error: Error champion number from a current-champion event: "},
      {R"([8,"OnJsonApiEvent_lol-game-settings_v1_input-settings",{"data":{"GameEvents":{"evtCastSpell1":"[q]"}},"eventType":"Update","uri":"/lol-game-settings/v1/input-settings"}])",
       "settings [q]"},
      // Any text is the player's, kept as they wrote it.
      {R"([8,"OnJsonApiEvent_lol-game-settings_v1_input-settings",{"data":{"GameEvents":{"evtCastSpell1":"[qq"}},"eventType":"Update","uri":"/lol-game-settings/v1/input-settings"}])",
       "settings [qq"},
      {R"([8,"OnJsonApiEvent_lol-game-settings_v1_input-settings",{"data":{"GameEvents":{"evtCastSpell1":5}},"eventType":"Update","uri":"/lol-game-settings/v1/input-settings"}])",
       "error: Error decoding input settings from an event: "},
      {R"([8,"OnJsonApiEvent_lol-lobby_v2_lobby",{"data":{},"eventType":"Update","uri":"/lol-lobby/v2/lobby"}])", "none"},
      {R"([0,"a1b2c3",1,"Riot WAMP"])", "none"},
      {R"([8,"OnJsonApiEvent_lol-gameflow_v1_session"])", "error: an event of OnJsonApiEvent_lol-gameflow_v1_session without its object"},
      {R"({"phase":"Lobby"})", "none"},
      {"<html><body>not JSON</body></html>", "error: a message that is not JSON: "},
      {R"([8,"OnJsonApiEvent_lol-gameflow_v1_session",{"data":{"phase":"Lobby"})", "error: a message that is not JSON: "},
      {"", "error: a message that is not JSON: "},
      {std::string(2000, '[') + std::string(2000, ']'), "error: a message that is not JSON: "},
  };
  // Errors are compared by prefix and other readings exactly; failures print at most 200
  // characters of the message, since one case is 4000 long.
  for (const Case& c : cases) {
    auto read = lolclient::ReadEventMessage(c.message);
    std::string got;
    if (!read) {
      got = "error: " + read.error().message;
    } else if (!read.value()) {
      got = "none";
    } else {
      const lolclient::Event& e = *read.value();
      // Any kind other than session and champion is read as settings.
      got = e.kind == Kind::kSession          ? "session " + e.session.Phase
            : e.kind == Kind::kLockedChampion ? "champion " + std::to_string(e.champion)
                                              : "settings " + e.settings.GameEvents.Cast1.Notation();
    }
    if (c.want.rfind("error: ", 0) == 0) {
      EXPECT_THAT(got, StartsWith(c.want)) << c.message.substr(0, 200);
    } else {
      EXPECT_EQ(got, c.want) << c.message.substr(0, 200);
    }
  }
}

}  // namespace
