// The profiles page's server as browsers and other pages meet it: the real program, asked with
// plain HTTP requests beside the client simulator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>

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
  void SetUp() override {
    sim_ = std::make_unique<clientsim::Simulator>(testsupport::SimulatorOptions(
        "janna", listing_.path(), CHAMPBINDS_SIM_DDRAGON_PORT, CHAMPBINDS_CHAMPION_FIXTURE));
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
    cookie_ = "champbinds=" + token_;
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
      {"a wrong cookie", "GET", "/api/data", {{"Cookie", "champbinds=" + std::string(48, 'a')}}, "", 401},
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
    if (c.status != 404) {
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

TEST_F(PageServer, TheTokenIsTradedForACookieAndLeavesTheAddress) {
  startEditing();
  auto traded = client().Get("/?token=" + token_);
  ASSERT_TRUE(traded);
  EXPECT_EQ(traded->status, 303);
  EXPECT_EQ(traded->get_header_value("Location"), "/");
  EXPECT_EQ(traded->get_header_value("Set-Cookie"), "champbinds=" + token_ + "; HttpOnly; SameSite=Strict; Path=/");
  // The same browser opening the printed address again is let in.
  auto again = client().Get("/?token=" + token_, {{"Cookie", "champbinds=" + token_}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 303);
  auto page = client().Get("/", {{"Cookie", "champbinds=" + token_}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_THAT(page->get_header_value("Content-Type"), HasSubstr("text/html"));
  const std::string policy = page->get_header_value("Content-Security-Policy");
  EXPECT_THAT(policy, HasSubstr("default-src 'self'"));
  EXPECT_THAT(policy, HasSubstr("frame-ancestors 'none'"));
  EXPECT_THAT(policy, HasSubstr("img-src 'self' http://127.0.0.1:" + std::to_string(CHAMPBINDS_SIM_DDRAGON_PORT) + ";"));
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

TEST_F(PageServer, ANameThatMatchesNoChampionIsSaidAtLoadWithTheNearest) {
  testsupport::WriteFile(profiles(), R"({ "profiles": { "Ahrii": {}, "mages": {} }, "champions": { "Annie": "mages" } })");
  startEditing();
  signIn();
  auto data = client().Get("/api/data", {{"Cookie", cookie_}});
  ASSERT_TRUE(data);
  const auto warnings = nlohmann::json::parse(data->body)["nameWarnings"];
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
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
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
  EXPECT_EQ(testsupport::Occurrences(program_->shown(), "The profiles page: "), 1u);
  program_->Signal(SIGTERM);
  EXPECT_EQ(program_->Wait(std::chrono::seconds(20)), 0);
}

TEST_F(PageServer, AnEditingRunEndsAMinuteAfterThePageHasGone) {
  startEditing();
  signIn();  // the page, once, then closed
  const auto opened = std::chrono::steady_clock::now();
  EXPECT_EQ(program_->Wait(std::chrono::seconds(120)), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - opened, std::chrono::seconds(55));
}

}  // namespace
