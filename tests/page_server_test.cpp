// The profiles page's server as browsers and other pages meet it: the real program, asked with
// plain HTTP requests beside the client simulator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>

#include "background/ownkeys.h"
#include "page/guard.h"
#include "page/server.h"
#include "support/bounds.h"
#include "support/simulated_run.h"
#include "support/support.h"
#include "support/terminal.h"
#include "util/files.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

constexpr const char* kFile = R"({
  "profiles": {
    "Ahri": { "evtCastSpell1": "[q]" }
  }
}
)";

class PageServer : public testing::Test {
 protected:
  void SetUp() override { startSimulator(CHAMPBINDS_SIM_DDRAGON_PORT); }
  // The simulator with its Data Dragon on `ddragonPort` (0: a port of its own, where the
  // program never looks).
  void startSimulator(int ddragonPort) {
    if (sim_) sim_->Stop();
    sim_ = std::make_unique<clientsim::Simulator>(testsupport::SimulatorOptions(
        "janna", listing_.path(), ddragonPort, CHAMPBINDS_CHAMPION_FIXTURE));
    std::string error;
    ASSERT_TRUE(sim_->Start(error)) << error;
    testsupport::WriteFile(profiles(), kFile);
  }
  void TearDown() override {
    program_.reset();
    if (sim_) sim_->Stop();
  }

  fs::path profiles() const { return config_.path() / "profiles.json"; }

  // Starts the program with `args` and reads the page's address from its first line.
  void start(const std::vector<std::string>& args) {
    program_ = std::make_unique<testsupport::TerminalRun>(
        CHAMPBINDS_SIM_BIN, args,
        std::vector<std::string>{"PATH=" + testsupport::PathWith(listing_.path()),
                                 "XDG_CONFIG_HOME=" + config_.path().string()});
    ASSERT_TRUE(program_->started());
    ASSERT_TRUE(program_->WaitFor("\n", std::chrono::seconds(20))) << program_->shown();
    std::smatch m;
    const std::string shown = program_->shown();
    ASSERT_TRUE(std::regex_search(shown, m, std::regex(R"(The profiles page: http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{48})\r?\n)")))
        << shown;
    port_ = std::stoi(m[1]);
    token_ = m[2];
  }
  void startEditing() { start({"--edit", "--no-browser", "--profiles", profiles().string()}); }

  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string cookieName() const { return "champbinds-" + std::to_string(port_); }
  std::string origin() const { return "http://" + host(); }
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(30, 0);
    return c;
  }

  // The cookie the token is traded for, and the second secret the page gets with its data.
  void signIn() {
    httplib::Headers held;
    if (!cookie_.empty()) held.emplace("Cookie", cookie_);  // a page loaded again
    auto traded = client().Get("/?token=" + token_, held);
    ASSERT_TRUE(traded);
    ASSERT_EQ(traded->status, 303);
    if (cookie_.empty()) {
      const std::string given = traded->get_header_value("Set-Cookie");
      cookie_ = given.substr(0, given.find(';'));
    }
    auto data = client().Get("/api/data", {{"Cookie", cookie_}});
    ASSERT_TRUE(data);
    ASSERT_EQ(data->status, 200) << data->body;
    const auto document = nlohmann::json::parse(data->body);
    csrf_ = document["csrf"];
    version_ = document["fileVersion"];
  }

  // Sends `request` as it is and reads the answer until the server closes (or 10 s).
  std::string rawExchange(const std::string& request) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
  }

  // A connection to the page's server; -1 when there is none.
  int connectTo() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  static bool sendAll(int fd, const std::string& bytes) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // What the server answers until it closes (or 30 s).
  static std::string readAll(int fd) {
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    return answer;
  }
  // The head of a change the page itself would send, without its end.
  std::string changeHead(const std::string& path) const {
    std::string head = "POST " + path + " HTTP/1.1\r\nHost: " + host() + "\r\nContent-Type: application/json\r\n";
    for (const auto& [name, value] : changing()) head += name + ": " + value + "\r\n";
    return head;
  }
  // The most memory the program has held, in KiB.
  long peakKib() const {
    const std::string status = testsupport::ReadFile("/proc/" + std::to_string(program_->pid()) + "/status");
    const std::size_t at = status.find("VmHWM:");
    return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
  }
  // Whether `fd` was closed by the server: its end read, or a reset.
  static bool closedByServer(int fd) {
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }

  httplib::Headers changing() const {
    return {{"Cookie", cookie_}, {"Origin", origin()}, {"X-Champbinds-Csrf", csrf_}};
  }

  std::string saveBody(const std::string& binding) const {
    nlohmann::ordered_json file;
    file["profiles"]["Ahri"]["evtCastSpell1"] = binding;
    return nlohmann::json{{"version", version_}, {"file", file}}.dump();
  }

  testsupport::TempDir listing_;
  testsupport::TempDir config_;
  std::unique_ptr<clientsim::Simulator> sim_;
  std::unique_ptr<testsupport::TerminalRun> program_;
  int port_ = 0;
  std::string token_;
  std::string cookie_;
  std::string csrf_;
  std::string version_;
};

TEST_F(PageServer, RefusesWhatDoesNotComeFromThePageItselfAndLeavesTheFileAsItWas) {
  startEditing();
  signIn();
  const std::string body = saveBody("[w]");
  struct Case {
    const char* what;
    std::string method;
    std::string path;
    httplib::Headers headers;
    std::string body;
    int status;
  };
  const std::string cookie = cookie_;
  httplib::Headers crossOrigin = changing();
  crossOrigin.erase("Origin");
  crossOrigin.emplace("Origin", "http://evil.example");
  httplib::Headers noSecret = changing();
  noSecret.erase("X-Champbinds-Csrf");
  httplib::Headers wrongSecret = changing();
  wrongSecret.erase("X-Champbinds-Csrf");
  wrongSecret.emplace("X-Champbinds-Csrf", std::string(48, '0'));
  httplib::Headers rebound = changing();
  rebound.emplace("Host", "attacker.example:" + std::to_string(port_));
  httplib::Headers rebound2 = {{"Cookie", cookie}, {"Host", "127.0.0.1"}};
  const std::vector<Case> cases = {
      {"a name rebound to 127.0.0.1", "POST", "/api/save", rebound, body, 421},
      {"a Host without the port", "GET", "/api/data", rebound2, "", 421},
      {"no cookie", "GET", "/api/data", {}, "", 401},
      {"no cookie, the page", "GET", "/", {}, "", 401},
      {"a wrong cookie", "GET", "/api/data", {{"Cookie", cookieName() + "=" + std::string(48, 'a')}}, "", 401},
      {"the token as the cookie", "GET", "/api/data", {{"Cookie", cookieName() + "=" + token_}}, "", 401},
      {"a wrong token", "GET", "/?token=" + std::string(48, 'a'), {}, "", 403},
      {"the token replayed elsewhere after its trade", "GET", "/?token=" + token_, {}, "", 403},
      {"a POST from another origin", "POST", "/api/save", crossOrigin, body, 403},
      {"a POST without the second secret", "POST", "/api/save", noSecret, body, 403},
      {"a POST with a wrong second secret", "POST", "/api/save", wrongSecret, body, 403},
      {"the start with Windows from another origin", "POST", "/api/start", crossOrigin, R"({"on": true})", 403},
      {"a POST without a cookie", "POST", "/api/save", {{"Origin", origin()}, {"X-Champbinds-Csrf", csrf_}}, body, 401},
      {"a change by GET", "GET", "/api/save", changing(), "", 404},
      {"OPTIONS (a preflight)", "OPTIONS", "/api/save", changing(), "", 405},
      {"PATCH", "PATCH", "/api/save", changing(), body, 405},
      {"a file named by the request", "GET", "/../../../etc/passwd", {{"Cookie", cookie}}, "", 404},
      {"a file beside the page's", "GET", "/page_test.py", {{"Cookie", cookie}}, "", 404},
  };
  const std::string before = testsupport::ReadFile(profiles());
  for (const Case& c : cases) {
    httplib::Request request;
    request.method = c.method;
    request.path = c.path;
    request.headers = c.headers;
    request.body = c.body;
    if (!c.body.empty()) request.set_header("Content-Type", "application/json");
    auto answer = client().send(request);
    ASSERT_TRUE(answer) << c.what;
    EXPECT_EQ(answer->status, c.status) << c.what;
    if (c.status != 404 && c.status != 403) {
      EXPECT_EQ(answer->body, "") << c.what;
    }
    EXPECT_EQ(answer->get_header_value("X-Content-Type-Options"), "nosniff") << c.what;
    for (const auto& [name, value] : answer->headers) EXPECT_THAT(name, Not(HasSubstr("Access-Control"))) << c.what;
    EXPECT_EQ(testsupport::ReadFile(profiles()), before) << c.what;
  }

  // A body far past the bound is refused as it is announced, before any of it is sent.
  std::string announced = "POST /api/save HTTP/1.1\r\nHost: " + host() + "\r\nContent-Type: application/json\r\n";
  for (const auto& [name, value] : changing()) announced += name + ": " + value + "\r\n";
  announced += "Content-Length: " + std::to_string(10u << 20) + "\r\n\r\n";
  EXPECT_THAT(rawExchange(announced), testing::StartsWith("HTTP/1.1 413 "));
  // Not JSON, and JSON that the file would refuse.
  auto plain = client().Post("/api/save", changing(), body, "text/plain");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 415);
  auto refused = client().Post("/api/save", changing(), saveBody("q"), "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 422);
  EXPECT_THAT(refused->body, HasSubstr("notation"));
  EXPECT_EQ(testsupport::ReadFile(profiles()), before);

  // A program that does not start with Windows (all but the tray program) has no such
  // switch: the page shows none, and setting it is refused whatever the body.
  auto data = client().Get("/api/data", {{"Cookie", cookie_}});
  ASSERT_TRUE(data);
  EXPECT_TRUE(nlohmann::json::parse(data->body)["startWithWindows"].is_null()) << data->body;
  for (const auto& [start, status] : std::vector<std::pair<std::string, int>>{
           {R"({"on": true})", 409}, {R"({"on": 1})", 400}, {R"({"on": true, "also": 1})", 400}, {"[]", 400}}) {
    auto answer = client().Post("/api/start", changing(), start, "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, status) << start << " " << answer->body;
  }

  // And the page's own request goes through.
  auto saved = client().Post("/api/save", changing(), body, "application/json");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 200) << saved->body;
  EXPECT_EQ(testsupport::ReadFile(profiles()), "{\n  \"profiles\": {\n    \"Ahri\": {\n      \"evtCastSpell1\": \"[w]\"\n    }\n  }\n}\n");
}

TEST_F(PageServer, TheTokenIsTradedOnceForASessionAndThenOpensNothing) {
  startEditing();
  auto traded = client().Get("/?token=" + token_);
  ASSERT_TRUE(traded);
  EXPECT_EQ(traded->status, 303);
  EXPECT_EQ(traded->get_header_value("Location"), "/");
  const std::string given = traded->get_header_value("Set-Cookie");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(given, m, std::regex("(champbinds-" + std::to_string(port_) +
                                                    "=([0-9a-f]{48})); HttpOnly; SameSite=Strict; Path=/")))
      << given;
  const std::string cookie = m[1];
  EXPECT_NE(m[2], token_) << "a session of its own, not the printed token";
  // The same browser opening the printed address again is let in, by its session.
  auto again = client().Get("/?token=" + token_, {{"Cookie", cookie}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 303);
  EXPECT_FALSE(again->has_header("Set-Cookie"));
  auto page = client().Get("/", {{"Cookie", cookie}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_THAT(page->get_header_value("Content-Type"), HasSubstr("text/html"));
  const std::string policy = page->get_header_value("Content-Security-Policy");
  EXPECT_THAT(policy, HasSubstr("default-src 'self'"));
  EXPECT_THAT(policy, HasSubstr("frame-ancestors 'none'"));
  EXPECT_THAT(policy, HasSubstr("img-src 'self' http://127.0.0.1:" + std::to_string(CHAMPBINDS_SIM_DDRAGON_PORT) + ";"));
  // Anyone else who finds the address (scrollback, the process list) gets a page saying
  // how to open the page again, and no key.
  for (const httplib::Headers& headers : {httplib::Headers{}, httplib::Headers{{"Cookie", cookieName() + "=" + token_}}}) {
    auto used = client().Get("/?token=" + token_, headers);
    ASSERT_TRUE(used);
    EXPECT_EQ(used->status, 403);
    EXPECT_FALSE(used->has_header("Set-Cookie"));
    EXPECT_THAT(used->get_header_value("Content-Type"), HasSubstr("text/html"));
    EXPECT_THAT(used->body, HasSubstr("champbinds --edit"));
    EXPECT_THAT(used->body, Not(HasSubstr(token_)));
  }
}

TEST_F(PageServer, ServesOnLoopbackOnlyAndNeverShowsTheClientsToken) {
  startEditing();
  signIn();
  // Bound to 127.0.0.1 itself (7F000001 in the kernel's table), not to every address.
  std::string port = "0000";
  const char* digits = "0123456789ABCDEF";
  for (int i = 3, p = port_; i >= 0; --i, p >>= 4) port[static_cast<std::size_t>(i)] = digits[p & 15];
  const std::string table = testsupport::ReadFile("/proc/net/tcp");
  EXPECT_THAT(table, HasSubstr("0100007F:" + port + " 00000000:0000 0A"));
  EXPECT_THAT(table, Not(HasSubstr("00000000:" + port + " 00000000:0000 0A")));

  std::string everything;
  for (const char* path : {"/", "/app.js", "/app.css", "/api/data", "/api/live?since=0"}) {
    auto answer = client().Get(path, {{"Cookie", cookie_}});
    ASSERT_TRUE(answer) << path;
    EXPECT_EQ(answer->status, 200) << path;
    everything += answer->body;
  }
  auto taken = client().Post("/api/take", changing(), "{}", "application/json");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->status, 200) << taken->body;
  everything += taken->body;
  EXPECT_THAT(taken->body, HasSubstr("\"evtCastSpell1\":\"[q]\""));
  ASSERT_FALSE(sim_->token().empty());
  EXPECT_THAT(everything, Not(HasSubstr(sim_->token())));
}

// Take gives the client's values as they are ("null" among them, as a player's settings of
// 2023 write no key); with no client found it says so and asks nothing of anyone.
TEST_F(PageServer, TakeGivesTheClientsValuesAsTheyAreAndWithoutAClientSendsNothing) {
  auto settings = nlohmann::ordered_json::parse(clientsim::InputSettingsDocument());
  settings["GameEvents"]["evtNormalCastSpell1"] = "null";
  settings["GameEvents"]["evtCastSpell2"] = "[Alt][w],";
  sim_->SetInputSettings(settings.dump());
  startEditing();
  signIn();
  auto taken = client().Post("/api/take", changing(), "{}", "application/json");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->status, 200) << taken->body;
  EXPECT_THAT(taken->body, HasSubstr("\"evtNormalCastSpell1\":\"null\""));
  EXPECT_THAT(taken->body, HasSubstr("\"evtCastSpell2\":\"[Alt][w],\""));

  // The client closes: the listing shows only its own search.
  testsupport::WriteFile(listing_.path() / "ps", "#!/bin/sh\necho '74123 ttys001    0:00.00 grep LeagueClientUx'\n", true);
  const std::size_t before = sim_->requests().size();
  auto refused = client().Post("/api/take", changing(), "{}", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 502);
  EXPECT_EQ(nlohmann::json::parse(refused->body)["error"], "the League client is not running");
  EXPECT_EQ(sim_->requests().size(), before);
}

TEST_F(PageServer, ASaveIsRefusedWhenTheFileChangedOnDisk) {
  startEditing();
  signIn();
  const std::string edited = std::string(kFile).replace(std::string(kFile).find("[q]"), 3, "[e]");
  testsupport::WriteFile(profiles(), edited);
  auto refused = client().Post("/api/save", changing(), saveBody("[w]"), "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 409);
  EXPECT_THAT(refused->body, HasSubstr("\"conflict\":true"));
  EXPECT_EQ(testsupport::ReadFile(profiles()), edited);
  // Read again, it saves.
  signIn();
  auto saved = client().Post("/api/save", changing(), saveBody("[w]"), "application/json");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 200);
  EXPECT_THAT(testsupport::ReadFile(profiles()), HasSubstr("[w]"));
}

// Take while the client holds a profile champbinds sent (champion select, a game): it says so,
// and gives the player's own keys where a keeping run knows them.
TEST_F(PageServer, TakeGivesThePlayersOwnKeysInPlaceOfAProfileChampbindsSent) {
  sim_->SetInputSettings(testsupport::ClientWithJannasKeys());
  startEditing();
  signIn();
  auto refused = client().Post("/api/take", changing(), "{}", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 502);
  EXPECT_EQ(nlohmann::json::parse(refused->body)["error"],
            "the client holds the profile \"janna\" that champbinds sent, not your own keys; set yours in the client's "
            "settings, then take them");

  background::OwnKeys own;
  own.own = keybindings::FromInputSettings(clientsim::InputSettingsDocument()).value();
  own.restorePending = true;
  fs::create_directories(config_.path() / "champbinds");
  testsupport::WriteFile(config_.path() / "champbinds" / background::kOwnKeysFileName, background::FormatOwnKeys(own));
  auto taken = client().Post("/api/take", changing(), "{}", "application/json");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->status, 200) << taken->body;
  EXPECT_THAT(taken->body, HasSubstr("\"evtCastSpell1\":\"[q]\""));
  EXPECT_EQ(nlohmann::json::parse(taken->body)["note"],
            "the client holds the profile \"janna\" that champbinds sent, not your own keys; these are your own keys instead");
}

TEST_F(PageServer, ANameThatMatchesNoChampionIsSaidAtLoadWithTheNearest) {
  testsupport::WriteFile(profiles(), R"({ "profiles": { "Ahrii": {}, "mages": {} }, "champions": { "Annie": "mages" } })");
  startEditing();
  signIn();
  // Names are matched once the champion list, fetched aside, has come.
  nlohmann::json document;
  ASSERT_TRUE(testsupport::Eventually([&] {
    auto data = client().Get("/api/data", {{"Cookie", cookie_}});
    if (!data) return false;
    document = nlohmann::json::parse(data->body);
    return document["championsFrom"] == "datadragon";
  }, std::chrono::seconds(20)));
  const auto warnings = document["nameWarnings"];
  ASSERT_EQ(warnings.size(), 1u) << warnings;  // a group's name needs no champion
  EXPECT_EQ(warnings[0]["name"], "Ahrii");
  EXPECT_EQ(warnings[0]["nearest"], "Ahri");
}

TEST_F(PageServer, AFileWithAMistakeIsNeverSavedOver) {
  const std::string broken = "{ \"profiles\": { \"Ahri\": { \"evtCastSpell1\": \"q\" } }\n";
  testsupport::WriteFile(profiles(), broken);
  startEditing();
  signIn();
  auto refused = client().Post("/api/save", changing(), saveBody("[w]"), "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 409);
  EXPECT_THAT(refused->body, HasSubstr("the profiles file has a mistake"));
  EXPECT_EQ(testsupport::ReadFile(profiles()), broken);
  // The page is told the first mistake, in words, with its line.
  auto data = client().Get("/api/data", {{"Cookie", cookie_}});
  ASSERT_TRUE(data);
  const auto mistake = nlohmann::json::parse(data->body)["fileMistake"];
  EXPECT_EQ(mistake["line"], 1);
  EXPECT_THAT(mistake["words"].get<std::string>(), HasSubstr("\"evtCastSpell1\", \"q\", is not in the key notation"));
}

TEST_F(PageServer, AKeepingRunServesThePageWithWhatItSees) {
  start({"--keep-running"});
  signIn();
  std::string since = "0";
  nlohmann::json live;
  const auto until = std::chrono::steady_clock::now() + testsupport::Bound(std::chrono::seconds(60));
  while (std::chrono::steady_clock::now() < until) {
    auto answer = client().Get("/api/live?since=" + since, {{"Cookie", cookie_}});
    ASSERT_TRUE(answer);
    live = nlohmann::json::parse(answer->body);
    since = live["number"];
    if (live["profile"] == "janna") break;
  }
  EXPECT_EQ(live["keeping"], true);
  EXPECT_EQ(live["clientFound"], true);
  EXPECT_EQ(live["champion"], "Janna");
  EXPECT_EQ(live["profile"], "janna");
  // The champion list the run got for itself, on the page too.
  auto data = client().Get("/api/data", {{"Cookie", cookie_}});
  ASSERT_TRUE(data);
  EXPECT_EQ(nlohmann::json::parse(data->body)["championsFrom"], "datadragon");
  EXPECT_TRUE(fs::exists(config_.path() / "champbinds" / "champion-list.json"));
  EXPECT_EQ(testsupport::Occurrences(program_->shown(), "The profiles page: "), 1u);
  program_->Signal(SIGTERM);
  EXPECT_EQ(program_->Wait(std::chrono::seconds(20)), 0);
}

// Gone means no request of the page's own: refused ones, however many, keep no run alive.
TEST_F(PageServer, AnEditingRunEndsWhenThePageHasGoneWhateverElseAsks) {
  startEditing();
  signIn();  // the page, once, then closed
  const auto opened = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - opened < std::chrono::seconds(150) &&
         program_->RunningAfter(std::chrono::seconds(2))) {
    auto answer = client().Get("/api/live", {{"Cookie", cookieName() + "=" + token_}});
    if (answer) {
      EXPECT_EQ(answer->status, 401);
    }
  }
  EXPECT_EQ(program_->Wait(std::chrono::seconds(10)), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - opened, std::chrono::seconds(85));
}

// A text nested far past any profile, pasted or saved, is refused as such; the keeping run
// goes on and still puts the player's own keys back at its end.
TEST_F(PageServer, ADeepTextIsRefusedAndTheKeepingRunGoesOn) {
  start({"--keep-running"});
  signIn();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    auto live = client().Get("/api/live", {{"Cookie", cookie_}});
    ASSERT_TRUE(live);
    if (nlohmann::json::parse(live->body)["profile"] == "janna") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string deep = std::string(70000, '[') + std::string(70000, ']');
  const std::string before = testsupport::ReadFile(profiles());
  for (const auto& [path, body] : {std::pair<std::string, std::string>{"/api/check", R"({"profile":)" + deep + "}"},
                                   {"/api/save", R"({"version":")" + version_ + R"(","file":{"profiles":)" + deep + "}}"},
                                   {"/api/take", deep}}) {
    auto refused = client().Post(path, changing(), body, "application/json");
    ASSERT_TRUE(refused) << path;
    EXPECT_EQ(refused->status, 422) << path;
    EXPECT_THAT(refused->body, HasSubstr("more than 32 levels deep")) << path;
  }
  EXPECT_EQ(testsupport::ReadFile(profiles()), before);
  auto data = client().Get("/api/data", {{"Cookie", cookie_}});
  ASSERT_TRUE(data);
  EXPECT_EQ(data->status, 200);
  program_->Signal(SIGTERM);
  EXPECT_EQ(program_->Wait(std::chrono::seconds(20)), 0);
  EXPECT_THAT(program_->shown(), HasSubstr("your own key bindings are back"));
}

// Heads that never end, or end past the bounds, are cut off; the page is served meanwhile.
TEST_F(PageServer, EveryRequestHeadIsBoundedInSizeLinesAndTime) {
  startEditing();
  signIn();
  const long peakBefore = peakKib();
  {
    const int endless = connectTo();
    ASSERT_GE(endless, 0);
    sendAll(endless, "GET /api/data HTTP/1.1\r\nHost: " + host() + "\r\nX-Endless: ");
    const std::string line(64 << 10, 'a');
    std::size_t sent = 0;
    while (sent < (std::size_t{64} << 20) && sendAll(endless, line)) sent += line.size();
    EXPECT_LT(sent, std::size_t{64} << 20) << "the server reads an endless header line to its end";
    EXPECT_THAT(readAll(endless), testing::StartsWith("HTTP/1.1 431 "));
    ::close(endless);
  }
  EXPECT_LT(peakKib() - peakBefore, 32 << 10) << "KiB held for one endless header line";
  std::string many = "GET /api/data HTTP/1.1\r\nHost: " + host() + "\r\nCookie: " + cookie_ + "\r\n";
  for (int i = 0; i < 200; ++i) many += "X-" + std::to_string(i) + ": 1\r\n";
  EXPECT_THAT(rawExchange(many + "\r\n"), testing::StartsWith("HTTP/1.1 431 "));
  std::string fewer = "GET /api/data HTTP/1.1\r\nHost: " + host() + "\r\nCookie: " + cookie_ + "\r\n";
  for (int i = 0; i < 40; ++i) fewer += "X-" + std::to_string(i) + ": 1\r\n";
  EXPECT_THAT(rawExchange(fewer + "\r\n"), testing::StartsWith("HTTP/1.1 200 "));

  // Slow clients, each sending a byte of its head now and then: each is cut off at the
  // request's deadline, and the page's own requests are served beside them.
  std::vector<int> slow;
  for (int i = 0; i < 12; ++i) {
    slow.push_back(connectTo());
    ASSERT_GE(slow.back(), 0);
    sendAll(slow.back(), "G");
  }
  const auto began = std::chrono::steady_clock::now();
  for (int round = 0; round < 3; ++round) {
    auto data = client().Get("/api/data", {{"Cookie", cookie_}});
    ASSERT_TRUE(data);
    EXPECT_EQ(data->status, 200);
    for (const int fd : slow) sendAll(fd, "E");
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  std::size_t cut = 0;
  while (cut < slow.size() && std::chrono::steady_clock::now() - began < std::chrono::seconds(60)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    cut = 0;
    for (const int fd : slow) cut += !sendAll(fd, "T") || closedByServer(fd);
  }
  EXPECT_EQ(cut, slow.size()) << "slow connections still held after 60 s";
  for (const int fd : slow) ::close(fd);
}

// However a body is framed, more than 1 MiB of it is refused, and never held; compressed
// bodies are refused as they are announced.
TEST_F(PageServer, BodiesAreBoundedHoweverTheyAreFramed) {
  startEditing();
  signIn();
  const auto chunked = [](const std::string& body) {
    std::string framed;
    for (std::size_t at = 0; at < body.size(); at += 4096) {
      const std::string piece = body.substr(at, 4096);
      char size[16];
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      framed += size + piece + "\r\n";
    }
    return framed + "0\r\n\r\n";
  };
  const std::string head = changeHead("/api/check") + "Transfer-Encoding: chunked\r\n\r\n";
  EXPECT_THAT(rawExchange(head + chunked(R"({"binding":"[q]"})")), HasSubstr("\r\n\r\n{\"ok\":true}"));
  std::string large = R"({"binding":")" + std::string(std::size_t{1} << 20, 'q') + R"("})";
  large.resize(std::size_t{1} << 20);
  large.back() = '}';
  EXPECT_THAT(rawExchange(head + chunked(large)), testing::Not(testing::StartsWith("HTTP/1.1 413 ")))
      << "1 MiB is let through";
  EXPECT_THAT(rawExchange(head + chunked(large + " ")), testing::StartsWith("HTTP/1.1 413 "));

  const long peakBefore = peakKib();
  {
    const int endless = connectTo();
    ASSERT_GE(endless, 0);
    sendAll(endless, head);
    const std::string piece = chunked(std::string(64 << 10, ' ')).substr(0, (64 << 10) + 8);
    std::size_t sent = 0;
    while (sent < (std::size_t{200} << 20) && sendAll(endless, piece)) sent += piece.size();
    EXPECT_LT(sent, std::size_t{200} << 20) << "200 MiB of chunks were read";
    ::close(endless);
  }
  EXPECT_LT(peakKib() - peakBefore, 32 << 10) << "KiB held for 200 MiB of chunks";

  for (const char* packed : {"gzip", "deflate", "br"}) {
    // A gzip stream of 300 MiB of zeros would inflate here; it is refused before it is read.
    const std::string answer = rawExchange(changeHead("/api/check") + "Content-Encoding: " + packed +
                                           "\r\nContent-Length: 20\r\n\r\n" + std::string(20, '\x1f'));
    EXPECT_THAT(answer, testing::StartsWith("HTTP/1.1 415 ")) << packed;
  }
  auto data = client().Get("/api/data", {{"Cookie", cookie_}});
  ASSERT_TRUE(data);
  EXPECT_EQ(data->status, 200);
}

// A stop ends the run at once, whatever connections are open.
TEST_F(PageServer, AStopEndsTheRunWhateverConnectionsAreOpen) {
  startEditing();
  signIn();
  std::vector<int> open;
  for (int i = 0; i < 24; ++i) {
    open.push_back(connectTo());
    ASSERT_GE(open.back(), 0);
    sendAll(open.back(), i % 2 ? "GET / HTTP/1.1\r\nHost: " : changeHead("/api/check") + "Content-Length: 100\r\n\r\n{");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  program_->Signal(SIGTERM);
  // Well within the 10 s a request may take: the stop does not wait for them.
  EXPECT_EQ(program_->Wait(std::chrono::seconds(5)), 0);
  for (const int fd : open) ::close(fd);
}

// Two runs side by side in one browser: cookies are kept per host, not per port, and each
// run's has a name of its own.
TEST_F(PageServer, TwoRunsPagesLiveSideBySideInOneCookieJar) {
  startEditing();
  signIn();
  const std::string first = cookie_;
  const int firstPort = port_;
  auto firstRun = std::move(program_);
  const std::string firstCsrf = csrf_;
  cookie_.clear();
  start({"--edit", "--no-browser", "--profiles", (config_.path() / "other.json").string()});
  signIn();
  const std::string jar = first + "; " + cookie_;
  for (const int port : {firstPort, port_}) {
    httplib::Client c("127.0.0.1", port);
    auto data = c.Get("/api/data", {{"Cookie", jar}});
    ASSERT_TRUE(data) << port;
    EXPECT_EQ(data->status, 200) << port;
  }
  auto check = client().Post("/api/check", {{"Cookie", jar}, {"Origin", origin()}, {"X-Champbinds-Csrf", csrf_}},
                             R"({"binding":"[q]"})", "application/json");
  ASSERT_TRUE(check);
  EXPECT_EQ(check->status, 200);
  EXPECT_NE(firstCsrf, csrf_);
  firstRun.reset();
}

// Data Dragon that accepts and never answers: the page is served at once, with the list of
// the last start or none, and saves; the list once had is kept for the next start.
TEST_F(PageServer, ASilentDataDragonHoldsNothingUp) {
  startEditing();
  signIn();
  const fs::path saved = config_.path() / "champbinds" / "champion-list.json";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(saved) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(fs::exists(saved));
  auto data = client().Get("/api/data", {{"Cookie", cookie_}});
  ASSERT_TRUE(data);
  EXPECT_EQ(nlohmann::json::parse(data->body)["championsFrom"], "datadragon");
  const std::size_t champions = nlohmann::json::parse(data->body)["champions"].size();
  EXPECT_GT(champions, 0u);
  program_->Signal(SIGTERM);
  ASSERT_EQ(program_->Wait(std::chrono::seconds(20)), 0);

  startSimulator(0);
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  // The simulators' connections left waiting on the port were made with both options; only
  // a socket with both may take the port before they are gone (a minute).
  const int on = 1;
  ::setsockopt(silent, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ::setsockopt(silent, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(CHAMPBINDS_SIM_DDRAGON_PORT));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  ASSERT_EQ(::listen(silent, 16), 0);
  for (const bool withSaved : {true, false}) {
    if (!withSaved) fs::remove(saved);
    cookie_.clear();
    startEditing();
    signIn();  // the page and its data at once
    auto got = client().Get("/api/data", {{"Cookie", cookie_}});
    ASSERT_TRUE(got);
    const auto document = nlohmann::json::parse(got->body);
    EXPECT_EQ(document["championsFrom"], withSaved ? "saved" : "none");
    EXPECT_EQ(document["champions"].size(), withSaved ? champions : 0u);
    auto page = client().Get("/", {{"Cookie", cookie_}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    auto saving = client().Post("/api/save", changing(), saveBody(withSaved ? "[w]" : "[e]"), "application/json");
    ASSERT_TRUE(saving);
    EXPECT_EQ(saving->status, 200) << saving->body;
    program_->Signal(SIGTERM);
    EXPECT_EQ(program_->Wait(std::chrono::seconds(5)), 0) << "a stop waits for no Data Dragon";
  }
  ::close(silent);
}

// Champions and profiles named as the properties of every JavaScript object are names like
// any other here.
TEST_F(PageServer, ProfilesNamedLikeObjectPropertiesAreSavedAndServed) {
  startEditing();
  signIn();
  nlohmann::ordered_json file;
  file["profiles"]["__proto__"]["evtCastSpell1"] = "[w]";
  file["profiles"]["constructor"]["evtCastSpell1"] = "[e]";
  file["champions"]["hasOwnProperty"] = "__proto__";
  auto saved = client().Post("/api/save", changing(), nlohmann::json{{"version", version_}, {"file", file}}.dump(),
                             "application/json");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 200) << saved->body;
  auto data = client().Get("/api/data", {{"Cookie", cookie_}});
  ASSERT_TRUE(data);
  const auto document = nlohmann::json::parse(data->body);
  EXPECT_EQ(document["file"]["profiles"]["__proto__"]["evtCastSpell1"], "[w]");
  EXPECT_EQ(document["file"]["champions"]["hasOwnProperty"], "__proto__");
}


// The browser is given the address in a file only the player can read, never in its
// arguments, which every user of the machine can read; the file goes once the page is open.
TEST_F(PageServer, TheBrowserGetsTheAddressInAFileOfThePlayersOwn) {
  const fs::path opener = listing_.path() / "xdg-open";
  // The page's copy is written beside and renamed, last: once it is there, all three are whole.
  testsupport::WriteFile(opener, "#!/bin/sh\necho \"$@\" > \"$0.args\"\nstat -c %a \"$1\" > \"$0.mode\"\n"
                                 "cat \"$1\" > \"$0.page.new\" && mv \"$0.page.new\" \"$0.page\"\n");
  fs::permissions(opener, fs::perms::owner_all);
  start({"--edit", "--profiles", profiles().string()});
  const fs::path page = listing_.path() / "xdg-open.page";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(page) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string args = testsupport::ReadFile(listing_.path() / "xdg-open.args");
  EXPECT_THAT(args, Not(HasSubstr(token_)));
  const fs::path file = args.substr(0, args.find('\n'));
  EXPECT_EQ(testsupport::ReadFile(listing_.path() / "xdg-open.mode"), "600\n");
  EXPECT_THAT(testsupport::ReadFile(page), HasSubstr("url=http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_));
  signIn();
  while (fs::exists(file) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(fs::exists(file)) << file;
}

// The program that runs the server (the tray program's "Edit profiles…", a second start's
// hand-off) asks it for a fresh address each time: each opens the page once, in a browser
// without the run's cookie (closed since); a used one gets the page that says to open the
// page again; of the addresses given out and not opened, only the last few open anything.
TEST(PageAddresses, EachFreshAddressOpensThePageOnceAndOldOnesNothing) {
  testsupport::TempDir folder;
  page::Setup setup;
  setup.profilesPath = folder.path() / "profiles.json";
  setup.dataDragonUrl = "http://127.0.0.1:9/";
  auto started = page::Server::Start(std::move(setup));
  ASSERT_TRUE(started) << started.error().message;
  page::Server& server = *started.value();
  httplib::Client browser("127.0.0.1", server.Port());
  browser.set_read_timeout(30, 0);
  const std::regex shape("http://127\\.0\\.0\\.1:" + std::to_string(server.Port()) + "/\\?token=([0-9a-f]{48})");
  const auto tokenOf = [&](const std::string& address) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(address, m, shape)) << address;
    return m.empty() ? std::string() : m[1].str();
  };
  // The cookie a browser holding none is given by the address with `token`, once the page
  // has opened with it; "" when it did not.
  const auto open = [&](const std::string& token) -> std::string {
    auto traded = browser.Get("/?token=" + token);
    if (!traded || traded->status != 303) return "";
    const std::string given = traded->get_header_value("Set-Cookie");
    const std::string cookie = given.substr(0, given.find(';'));
    auto page = browser.Get("/", {{"Cookie", cookie}});
    return page && page->status == 200 ? cookie : "";
  };
  const auto expectUsed = [&](const std::string& token, const char* what) {
    auto used = browser.Get("/?token=" + token);
    ASSERT_TRUE(used) << what;
    EXPECT_EQ(used->status, 403) << what;
    EXPECT_FALSE(used->has_header("Set-Cookie")) << what;
    EXPECT_THAT(used->body, HasSubstr("Open the profiles page from champbinds again")) << what;
    EXPECT_THAT(used->body, Not(HasSubstr(token))) << what;
  };

  const std::string first = tokenOf(server.NewAddress());
  const std::string second = tokenOf(server.NewAddress());
  EXPECT_NE(first, second);
  const std::string one = open(first);
  const std::string two = open(second);
  EXPECT_THAT(one, testing::StartsWith("champbinds-" + std::to_string(server.Port()) + "="));
  EXPECT_THAT(two, testing::StartsWith("champbinds-" + std::to_string(server.Port()) + "="));
  EXPECT_NE(one, two) << "a session of its own for each";
  for (const std::string& cookie : {one, two}) {
    auto data = browser.Get("/api/data", {{"Cookie", cookie}});
    ASSERT_TRUE(data);
    EXPECT_EQ(data->status, 200) << "both sessions go on side by side";
  }
  expectUsed(first, "the first address, used");
  expectUsed(second, "the second address, used");

  std::vector<std::string> waiting;
  for (std::size_t i = 0; i < page::kWaitingTokens + 1; ++i) waiting.push_back(tokenOf(server.NewAddress()));
  expectUsed(waiting[0], "an address older than the last few given out");
  for (std::size_t i = waiting.size(); i-- > 1;) EXPECT_FALSE(open(waiting[i]).empty()) << "address " << i;
  server.Stop();
}

}  // namespace
