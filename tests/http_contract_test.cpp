// The HTTP client's contract, held against real servers on 127.0.0.1 through httpprobe: the
// libcurl client of this build, or (with CHAMPBINDS_WINE_RUN set) the WinHTTP client of the
// Windows build under Wine. Both must pass the same table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "support/servers.h"
#include "support/support.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using testsupport::TestServer;

// The credential sent in Authorization. The failure test searches error texts for its distinctive
// middle part.
constexpr const char* kToken = "riot:s3cr3t-Tok_en";

struct Probed {
  // One parsed JSON line of the probe's standard output for each request, in request order. err
  // keeps the probe's standard error for failure messages.
  std::vector<nlohmann::json> results;  // one per request
  std::string err;
};

const char* environment(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset, just like one that is not defined at all.
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// Runs httpprobe with `args`; `extraEnv` as for testsupport::Run. A probe still running
// after `limit` fails the test.
Probed probe(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
             std::chrono::seconds limit = std::chrono::seconds(120)) {
  const char* program = environment("CHAMPBINDS_PROBE");
  const char* wine = environment("CHAMPBINDS_WINE_RUN");
  std::vector<std::string> all;
  // Under the Wine runner, the runner is the program and the probe path becomes its first
  // argument. Otherwise the probe runs directly.
  if (wine != nullptr) all.push_back(program);
  all.insert(all.end(), args.begin(), args.end());
  const auto run = testsupport::Run(wine != nullptr ? wine : program, all, "", limit, extraEnv);
  // These are EXPECTs rather than ASSERTs so that the output is still parsed and the caller's own
  // size checks can print err.
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  Probed probed{{}, run.err};
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    // A line ending in CRLF loses its CR, so each line parses the same whichever build wrote it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Parsing with exceptions off turns a malformed line into a discarded value instead of
    // throwing, so the checks that follow fail rather than the whole test aborting.
    probed.results.push_back(nlohmann::json::parse(line, nullptr, false));
  }
  return probed;
}

class HttpContract : public testing::Test {
 protected:
  void SetUp() override {
    // Every test in this fixture runs httpprobe, so without one the test is skipped rather than
    // failed.
    if (environment("CHAMPBINDS_PROBE") == nullptr) GTEST_SKIP() << "CHAMPBINDS_PROBE names no probe";
  }
};

// What the servers answer: /status/N answers N, /hop/N redirects to /hop/N-1 and /hop/0
// to /final; everything else echoes the request body.
void answer(const httplib::Request& req, httplib::Response& res) {
  // rfind(prefix, 0) == 0 is a starts-with check. substr(8) drops "/status/", so /status/404
  // answers 404. A 204 gets no body, because that status carries none.
  if (req.path.rfind("/status/", 0) == 0) {
    res.status = std::stoi(req.path.substr(8));
    if (res.status != 204) res.set_content("status body", "text/plain");
  } else if (req.path.rfind("/hop/", 0) == 0) {
    // Each hop lowers N by one, so /hop/9 makes ten redirects and an eleventh request for /final.
    const int n = std::stoi(req.path.substr(5));
    res.status = 302;
    res.set_header("Location", n == 0 ? "/final" : "/hop/" + std::to_string(n - 1));
  } else if (req.path == "/final") {
    res.set_content("final body", "text/plain");
  } else {
    // Echoing the body lets a test compare the body that came back with the one that was sent.
    res.set_content(req.body, "application/json");
  }
}

TEST_F(HttpContract, LocalApiSendsOnlyTheRequestsOwnHeadersOverOneConnection) {
  TestServer server(TestServer::Scheme::kHttps, answer);
  const std::string body = R"({"GameEvents":{"evtCastSpell1":"[q]"}})";
  // Four requests on one probe run, all with the same -H header: two GETs and two PATCHes, the
  // last one with an empty body.
  const auto p = probe({"local", "-H", std::string("Authorization: Basic ") + kToken,
                        "GET", server.url() + "lol-gameflow/v1/session", "",
                        "PATCH", server.url() + "lol-game-settings/v1/input-settings", body,
                        "GET", server.url() + "lol-gameflow/v1/session", "",
                        "PATCH", server.url() + "status/200", ""});
  // Checking the count first keeps the indexing of results and seen below in range.
  ASSERT_EQ(p.results.size(), 4u) << p.err;
  for (const auto& r : p.results) {
    ASSERT_FALSE(r.contains("error")) << r.dump();
    EXPECT_EQ(r["status"], 200);
    EXPECT_EQ(r["statusText"], "200 OK");
  }
  EXPECT_EQ(p.results[1]["body"], body);

  // seen() holds one entry per request in arrival order. An unchanged client remotePort across all
  // of them shows that one TCP connection carried every request.
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 4u);
  // The server's own notes on the connection, not headers that were sent.
  const std::set<std::string> notes = {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"};
  // Host and the request's own; Content-Length for a body; Keep-Alive is WinHTTP's.
  const std::set<std::string> allowed = {"Host", "Authorization", "Content-Length", "Connection"};
  for (const auto& s : seen) {
    EXPECT_EQ(s.version, "HTTP/1.1");
    EXPECT_EQ(s.remotePort, seen.front().remotePort) << "one connection for every request";
    EXPECT_EQ(s.header("Authorization"), std::string("Basic ") + kToken);
    // Counting Authorization catches a header that was added again on a reused handle.
    EXPECT_EQ(s.headers.count("Authorization"), 1u);
    for (const auto& [name, value] : s.headers) {
      if (notes.count(name) == 0) {
        // Any header outside the allowed set, such as a User-Agent or an Accept, fails here.
        EXPECT_EQ(allowed.count(name), 1u) << s.method << " sent " << name << ": " << value;
      }
    }
  }
  // One request's method and body never carry over to the next on the same handle.
  const char* methods[] = {"GET", "PATCH", "GET", "PATCH"};
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].method, methods[i]) << i;
  // The GETs at positions 0 and 2 come right after nothing or after a PATCH, so an empty body and
  // no Content-Length show that nothing was left over on the handle.
  for (const std::size_t get : {0u, 2u}) {
    EXPECT_TRUE(seen[get].body.empty()) << get;
    EXPECT_FALSE(seen[get].has("Content-Length")) << get;
  }
  EXPECT_EQ(seen[1].body, body);
  EXPECT_EQ(seen[1].header("Content-Length"), std::to_string(body.size()));
  // A PATCH with an empty body still declares Content-Length 0.
  EXPECT_EQ(seen[3].header("Content-Length"), "0");
}

// Sends one PATCH per status in a single probe run and expects statusText to be the status line
// with "HTTP/1.1 " removed, for example "404 Not Found".
TEST_F(HttpContract, StatusTextIsTheStatusLineWithoutItsVersion) {
  TestServer server(TestServer::Scheme::kHttps, answer);
  const std::pair<int, const char*> cases[] = {
      {201, "201 Created"}, {204, "204 No Content"}, {401, "401 Unauthorized"},
      {404, "404 Not Found"}, {500, "500 Internal Server Error"},
  };
  std::vector<std::string> args = {"local"};
  for (const auto& [status, text] : cases) {
    args.insert(args.end(), {"PATCH", server.url() + "status/" + std::to_string(status), "{}"});
  }
  const auto p = probe(args);
  ASSERT_EQ(p.results.size(), std::size(cases)) << p.err;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(p.results[i]["status"], cases[i].first) << p.results[i].dump();
    EXPECT_EQ(p.results[i]["statusText"], cases[i].second) << p.results[i].dump();
  }
  // The result at index 1 is the 204 case, which answer() leaves without a body. The 201 case at
  // index 0 gets the text body.
  EXPECT_EQ(p.results[1]["body"], "");
  EXPECT_EQ(p.results[0]["body"], "status body");
}

TEST_F(HttpContract, LocalApiIgnoresProxiesAndFollowsNoRedirects) {
  TestServer server(TestServer::Scheme::kHttps, answer);
  // Every proxy variable points at a port that the other tests expect requests to fail against. A
  // client that used any of them would not reach the server.
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(testsupport::ClosedPort());
  const auto p = probe({"local", "GET", server.url() + "echo", "", "GET", server.url() + "hop/0", ""},
                       {"http_proxy=" + nowhere, "https_proxy=" + nowhere, "HTTPS_PROXY=" + nowhere,
                        "ALL_PROXY=" + nowhere, "all_proxy=" + nowhere});
  ASSERT_EQ(p.results.size(), 2u) << p.err;
  EXPECT_EQ(p.results[0]["status"], 200) << p.results[0].dump();
  // /hop/0 comes back as the 302 itself. The server sees two requests, not three, so the redirect
  // to /final was not followed.
  EXPECT_EQ(p.results[1]["status"], 302) << p.results[1].dump();
  EXPECT_EQ(p.results[1]["statusText"], "302 Found");
  EXPECT_EQ(server.seen().size(), 2u);
}

TEST_F(HttpContract, PublicProfileFollowsRedirectsAndVerifiesCertificates) {
  TestServer plain(TestServer::Scheme::kHttp, answer);
  TestServer selfSigned(TestServer::Scheme::kHttps, answer);
  // In the public profile, /hop/9 is followed through all ten redirects to /final, while the
  // self-signed HTTPS server must be refused.
  const auto p = probe({"public", "GET", plain.url() + "hop/9", "", "GET", selfSigned.url() + "echo", ""});
  ASSERT_EQ(p.results.size(), 2u) << p.err;
  EXPECT_EQ(p.results[0]["status"], 200) << p.results[0].dump();
  EXPECT_EQ(p.results[0]["body"], "final body");
  // 11 = ten /hop requests plus /final.
  EXPECT_EQ(plain.seen().size(), 11u) << "ten redirects followed";
  EXPECT_TRUE(p.results[1].contains("error")) << "a certificate no authority signed: " << p.results[1].dump();
  // The refusal comes during the handshake, so the server never records a request. The probe still
  // exits 0 and reports the failure as that request's error.
  EXPECT_TRUE(selfSigned.seen().empty());
}

TEST_F(HttpContract, ResponseBodiesAreBoundedPerProfile) {
  const auto sized = [](const httplib::Request& req, httplib::Response& res) {
    // substr(1) drops the leading slash, so /5 answers with five 'b' bytes.
    res.set_content(std::string(std::stoul(req.path.substr(1)), 'b'), "application/json");
  };
  TestServer local(TestServer::Scheme::kHttps, sized);
  TestServer ddragon(TestServer::Scheme::kHttp, sized);
  // 4 << 20 is 4194304 and 8 << 20 is 8388608, the byte counts the error messages print. A body of
  // exactly the cap is accepted, and one byte more is refused.
  const std::size_t localCap = 4 << 20;
  const std::size_t publicCap = 8 << 20;
  const auto at = [](const TestServer& s, std::size_t size) { return s.url() + std::to_string(size); };
  const auto l = probe({"local", "GET", at(local, localCap), "", "GET", at(local, localCap + 1), "",
                        "GET", at(local, 2), ""});
  const auto p = probe({"public", "GET", at(ddragon, publicCap), "", "GET", at(ddragon, publicCap + 1), ""});
  ASSERT_EQ(l.results.size(), 3u) << l.err;
  ASSERT_EQ(p.results.size(), 2u) << p.err;
  EXPECT_EQ(l.results[0]["body"].get<std::string>().size(), localCap);
  EXPECT_EQ(l.results[1]["error"], "response body exceeds 4194304 bytes");
  // The refused body does not spoil the client: a third request on the same run still gets its two
  // bytes.
  EXPECT_EQ(l.results[2]["body"], "bb") << "the client is usable after the refusal";
  EXPECT_EQ(p.results[0]["body"].get<std::string>().size(), publicCap);
  EXPECT_EQ(p.results[1]["error"], "response body exceeds 8388608 bytes");
}

// A server that takes the request and answers nothing, or sends its headers and then a byte
// every half second: the local API's 30 s bound, counted from the start of the request, ends
// both. The two run side by side, so this test takes half a minute.
TEST_F(HttpContract, AStalledOrTricklingServerEndsTheRequestWithinItsBound) {
  // Shared with the handlers so that, once both probes are done, /stall stops waiting and the
  // trickle stops writing, and the server can shut down. /stall alone would otherwise wait 600 ×
  // 100 ms = 60 s.
  std::atomic<bool> over{false};
  const auto slow = [&over](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/stall") {
      for (int i = 0; i < 600 && !over; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      res.set_content("too late", "text/plain");
      return;
    }
    res.set_chunked_content_provider("application/json",
                                     [&over](std::size_t, httplib::DataSink& sink) {
                                       std::this_thread::sleep_for(std::chrono::milliseconds(500));
                                       // Returning false ends the chunked response. Until `over`
                                       // is set, one space goes out every 500 ms, so the data
                                       // keeps arriving but the response never completes.
                                       return !over && sink.write(" ", 1);
                                     });
  };
  TestServer server(TestServer::Scheme::kHttps, slow);
  // Well inside the time the servers would go on for.
  const auto limit = std::chrono::seconds(50);
  const char* paths[] = {"stall", "trickle"};
  std::vector<std::future<Probed>> runs;
  for (const char* path : paths) {
    // std::launch::async runs both probes at once, so the test takes about 30 s rather than 60.
    // path is captured by value because the loop variable changes, while server is captured by
    // reference and outlives the futures joined below.
    runs.push_back(std::async(std::launch::async, [&, path] {
      return probe({"local", "GET", server.url() + path, ""}, {}, limit);
    }));
  }
  std::vector<Probed> results;
  for (auto& run : runs) results.push_back(run.get());
  // Set only after both results are in, so neither server path stops before the client's own bound
  // ends the request.
  over = true;
  for (std::size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    // Each probe made one request and must report exactly one result. SCOPED_TRACE tells which
    // path failed.
    ASSERT_EQ(results[i].results.size(), 1u) << results[i].err;
    // The message names the bound: WinHTTP's in our words, curl's in its own.
    EXPECT_THAT(results[i].results[0]["error"].get<std::string>(),
                testing::MatchesRegex(
                    "the request did not complete within 30 s|"
                    "Timeout was reached: Operation timed out after 30[0-9]{3} milliseconds.*"))
        << results[i].results[0].dump();
  }
}

// Every request must fail with a non-empty error that never contains the token: a refused
// connection for GET and PATCH, a port number above 65535, and a method the client does not
// accept.
TEST_F(HttpContract, FailuresAreErrorsThatNeverShowTheCredentials) {
  const std::string closed = "https://127.0.0.1:" + std::to_string(testsupport::ClosedPort()) + "/";
  const auto p = probe({"local", "-H", std::string("Authorization: Basic ") + kToken,
                        "GET", closed + "lol-gameflow/v1/session", "",
                        "PATCH", closed + "lol-game-settings/v1/input-settings", "{}",
                        "GET", "https://127.0.0.1:99999999/x", "",
                        "DELETE", closed, ""});
  ASSERT_EQ(p.results.size(), 4u) << p.err;
  for (const auto& r : p.results) {
    ASSERT_TRUE(r.contains("error")) << r.dump();
    EXPECT_THAT(r["error"].get<std::string>(), Not(HasSubstr("s3cr3t"))) << r.dump();
    EXPECT_FALSE(r["error"].get<std::string>().empty());
  }
  // DELETE is rejected with a fixed message naming the method, not passed on to the transport.
  EXPECT_EQ(p.results[3]["error"], "unsupported method DELETE");
}

}  // namespace
