// What the profiles page's server lets through: a table of requests as a browser, another
// site's page, a rebound DNS name or a local program would send them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "page/guard.h"
#include "page/server.h"

namespace {

constexpr int kPort = 51234;

// The only session the first test's openings hold, so only a cookie carrying this value under the
// port's cookie name is let through.
const std::string kSession = "5e5510n-0123456789abcdef0123456789abcdef";

// Never added to the first test's openings, so it opens nothing, whether it arrives as a cookie or
// as a query token.
const std::string kToken = "t0k3n-0123456789abcdef0123456789abcdef";

// Every row goes through Check with the same secrets, port and openings; a status of 0 means the
// guard lets the request on to its handler.
TEST(PageGuard, OnlyThePagesOwnRequestsGetThrough) {
  const page::Secrets secrets{"csrf-0123456789abcdef0123456789abcdef", "champbinds-51234"};
  // No token is waiting here, only the session, so every query token in the table is refused.
  page::Openings openings;
  openings.AddSession(kSession);
  const std::string traded = kToken;  // traded for kSession: no longer waiting
  // The guard's cookie comes after another one, so it has to be picked out by name from a list of
  // several.
  const std::string cookie = "theme=dark; champbinds-51234=" + kSession;
  // The GET has a Host and the cookie but no Origin, secret or query token, which shows that reads
  // need only the cookie.
  const auto get = [&](std::string host) {
    page::Incoming r;
    r.method = "GET";
    r.path = "/api/state";
    r.host = std::move(host);
    r.cookie = cookie;
    return r;
  };
  // Starts from an accepted GET and adds what a change needs: an Origin equal to the Host, the
  // csrf secret, a JSON content type with a charset, and a body within the bound.
  const auto post = [&] {
    page::Incoming r = get("127.0.0.1:51234");
    r.method = "POST";
    r.path = "/api/profiles";
    r.origin = "http://127.0.0.1:51234";
    r.csrf = secrets.csrf;
    r.contentType = "application/json; charset=utf-8";
    r.bodySize = 100;
    return r;
  };
  struct Case {
    const char* what;
    page::Incoming request;
    int status;
  };
  // 421 for any Host other than a loopback name with exactly kPort; the row with ".evil.example"
  // after the port shows the whole Host must match, not just its start.
  std::vector<Case> cases{
      {"the page reading its data", get("127.0.0.1:51234"), 0},
      {"by localhost", get("localhost:51234"), 0},
      {"by IPv6 loopback", get("[::1]:51234"), 0},
      {"a saved change", post(), 0},
      {"a rebound name", get("evil.example:51234"), 421},
      {"another port", get("127.0.0.1:80"), 421},
      {"no Host", get(""), 421},
      {"a Host with more after it", get("127.0.0.1:51234.evil.example"), 421},
  };
  {
    // Every wrong cookie gives 401: a value one character short, a longer name, another port's
    // name, or the plain "champbinds" name with the right session.
    auto r = get("127.0.0.1:51234");
    r.cookie = "theme=dark";
    cases.push_back({"no cookie", r, 401});
    r.cookie = "champbinds-51234=" + kSession.substr(1);
    cases.push_back({"a wrong cookie", r, 401});
    r.cookie = "xchampbinds-51234=" + kSession;
    cases.push_back({"a cookie of another name", r, 401});
    r.cookie = "champbinds-51234=" + traded;
    cases.push_back({"the token in the cookie", r, 401});
    r.cookie = "champbinds-51235=" + kSession;
    cases.push_back({"the cookie of a run on another port", r, 401});
    r.cookie = "champbinds=" + kSession;
    cases.push_back({"the cookie of an earlier version", r, 401});
    // Only GET is read here; OPTIONS gets 405, so no preflight is ever answered.
    r = get("127.0.0.1:51234");
    r.method = "OPTIONS";
    cases.push_back({"a preflight", r, 405});
    r.method = "PATCH";
    cases.push_back({"another method", r, 405});
    // An address token that is not waiting gives 403 even when the cookie carries the same value;
    // these rows expect a page to be returned.
    r = get("127.0.0.1:51234");
    r.queryToken = secrets.csrf;
    r.cookie = "";
    cases.push_back({"a wrong token in the address", r, 403});
    r.queryToken = traded;
    cases.push_back({"the traded token, replayed elsewhere", r, 403});
    r.cookie = "champbinds-51234=" + traded;
    cases.push_back({"the traded token, in the address and the cookie", r, 403});
  }
  {
    auto r = post();
    r.origin = "http://evil.example";
    cases.push_back({"from another site's page", r, 403});
    r.origin = "";
    cases.push_back({"without an Origin", r, 403});
    r = post();
    r.origin = "http://localhost:51234";
    cases.push_back({"from the page under another of its names", r, 403});
    r = post();
    r.csrf = "";
    cases.push_back({"without the second secret", r, 403});
    // The session value is not accepted as the csrf secret, so the two secrets must stay distinct.
    r.csrf = kSession;
    cases.push_back({"with the cookie's secret instead", r, 403});
    r = post();
    r.contentType = "text/plain";
    cases.push_back({"a form's body", r, 415});
    r = post();
    // Origin and secret are right, so the missing cookie alone gives 401.
    r.cookie = "";
    cases.push_back({"a change without the cookie", r, 401});
    r = post();
    // The bound is inclusive: kMaxRequestBody passes, and one byte more is 413.
    r.bodySize = page::kMaxRequestBody + 1;
    cases.push_back({"a body over 1 MiB", r, 413});
    r.bodySize = page::kMaxRequestBody;
    cases.push_back({"a body of 1 MiB", r, 0});
    r = post();
    r.method = "DELETE";
    cases.push_back({"a removal", r, 0});
    r = post();
    // Any compressed body is refused; only "identity" counts as plain.
    r.contentEncoding = "gzip";
    cases.push_back({"a gzip body", r, 415});
    r.contentEncoding = "deflate";
    cases.push_back({"a deflate body", r, 415});
    r.contentEncoding = "br";
    cases.push_back({"a brotli body", r, 415});
    r.contentEncoding = "identity";
    cases.push_back({"a body said to be as it is", r, 0});
    r = post();
    // bodySize 0 because a chunked body announces no length; chunking together with a
    // Content-Length, or any coding other than plain "chunked", gives 400.
    r.transferEncoding = "chunked";
    r.bodySize = 0;
    cases.push_back({"a chunked body", r, 0});
    r.announcesLength = true;
    cases.push_back({"chunks and a length", r, 400});
    r.announcesLength = false;
    r.transferEncoding = "gzip, chunked";
    cases.push_back({"packed chunks", r, 400});
  }
  // With no token waiting, no case trades or spends, and every refusal carries no headers.
  for (const Case& c : cases) {
    const page::Decision d = page::Check(c.request, secrets, kPort, openings);
    EXPECT_EQ(d.status, c.status) << c.what;
    EXPECT_FALSE(d.trade) << c.what;
    EXPECT_EQ(d.spent, "") << c.what;
    if (c.status != 0) {
      EXPECT_TRUE(d.headers.empty()) << c.what;
    }
    // A page is returned exactly when the status is 403 and the request has a query token: for
    // example "a wrong token in the address" has one, and "without an Origin" has none.
    EXPECT_EQ(d.page.empty(), c.status != 403 || c.request.queryToken.empty()) << c.what;
  }
}

// The token in an opening address is traded, once, for a session only same-site requests
// carry, and the address is left without it.
TEST(PageGuard, AnOpeningAddressIsTradedOnceForASession) {
  // NewSecrets puts the port into the cookie name, so two runs on different ports use different
  // cookies.
  const page::Secrets secrets = page::NewSecrets(kPort);
  const std::string token = page::NewSecretValue();
  EXPECT_EQ(token.size(), 48u) << "192 bits";
  // Each NewSecretValue is fresh, and the csrf secret is also unlike the token.
  EXPECT_NE(token, page::NewSecretValue());
  EXPECT_NE(token, secrets.csrf);
  EXPECT_EQ(secrets.csrf.size(), 48u);
  EXPECT_EQ(secrets.cookieName, "champbinds-51234");
  const std::string session = page::NewSecretValue();
  // HttpOnly hides the cookie from page scripts, SameSite=Strict keeps it off requests from other
  // sites, and Path=/ covers every path of the server.
  EXPECT_EQ(page::SessionCookie(secrets, session), "champbinds-51234=" + session + "; HttpOnly; SameSite=Strict; Path=/");
  EXPECT_EQ(page::OpeningAddress(kPort, token), "http://127.0.0.1:51234/?token=" + token);
  page::Openings openings;
  openings.AddToken(token);
  page::Incoming r;
  r.method = "GET";
  r.path = "/";
  r.host = "127.0.0.1:51234";
  r.queryToken = token;
  // Only the token is waiting and there is no cookie, so the answer is a 303 to "/" that asks for
  // a trade and names the token to spend.
  page::Decision d = page::Check(r, secrets, kPort, openings);
  EXPECT_EQ(d.status, 303);
  EXPECT_TRUE(d.trade);
  EXPECT_EQ(d.spent, token);
  EXPECT_THAT(d.headers, testing::Contains(std::pair<std::string, std::string>("Location", "/")));
  // The test applies the decision itself: Spend retires the token and AddSession admits the new
  // session.
  openings.Spend(d.spent);
  openings.AddSession(session);
  // Traded: the token opens nothing, and the session alone opens the page again.
  d = page::Check(r, secrets, kPort, openings);
  EXPECT_EQ(d.status, 403);
  EXPECT_EQ(d.spent, "");
  EXPECT_THAT(d.page, testing::HasSubstr("champbinds --edit"));
  EXPECT_THAT(d.page, testing::HasSubstr("Edit profiles.cmd"));
  // With its session, the same spent address still redirects, but it is not traded again.
  r.cookie = "champbinds-51234=" + session;
  d = page::Check(r, secrets, kPort, openings);
  EXPECT_EQ(d.status, 303) << "the printed address, opened again in the same browser";
  EXPECT_FALSE(d.trade);
  r.cookie = "";
  r.host = "evil.example:51234";
  EXPECT_EQ(page::Check(r, secrets, kPort, openings).status, 421) << "the Host first, even with the token";
  r.host = "127.0.0.1:51234";
  // With neither token nor cookie the answer is 401, not 403, and carries no page.
  r.queryToken = "";
  EXPECT_EQ(page::Check(r, secrets, kPort, openings).status, 401) << "no cookie: nothing opens";
}

// Each address given out opens once; a browser with a session spends a fresh one and keeps
// its session; past their bounds the oldest token and the oldest session open nothing.
TEST(PageGuard, FreshAddressesOpenOnceEachWithinTheirBounds) {
  const page::Secrets secrets = page::NewSecrets(kPort);
  page::Openings openings;
  std::vector<std::string> tokens;
  // kWaitingTokens + 1 tokens are added, so the first one falls outside the bound.
  for (std::size_t i = 0; i < page::kWaitingTokens + 1; ++i) {
    tokens.push_back(page::NewSecretValue());
    openings.AddToken(tokens.back());
  }
  const auto open = [&](const std::string& token, const std::string& session) {
    page::Incoming r;
    r.method = "GET";
    r.path = "/";
    r.host = "127.0.0.1:51234";
    r.queryToken = token;
    if (!session.empty()) r.cookie = "champbinds-51234=" + session;
    return page::Check(r, secrets, kPort, openings);
  };
  EXPECT_EQ(open(tokens[0], "").status, 403) << "older than the last " << page::kWaitingTokens;
  for (std::size_t i = 1; i < tokens.size(); ++i) EXPECT_TRUE(openings.Waiting(tokens[i])) << i;
  // Opened in any order, each once.
  page::Decision d = open(tokens[3], "");
  ASSERT_EQ(d.status, 303);
  EXPECT_TRUE(d.trade);
  openings.Spend(d.spent);
  const std::string first = page::NewSecretValue();
  openings.AddSession(first);
  EXPECT_EQ(open(tokens[3], "").status, 403);
  EXPECT_TRUE(openings.Waiting(tokens[1]) && openings.Waiting(tokens[2]) && openings.Waiting(tokens[4]));
  // The browser that has a session opens a fresh address: spent, and no new session.
  d = open(tokens[1], first);
  EXPECT_EQ(d.status, 303);
  EXPECT_EQ(d.spent, tokens[1]);
  EXPECT_FALSE(d.trade);
  openings.Spend(d.spent);
  EXPECT_EQ(open(tokens[1], "").status, 403);
  // Another browser: a session of its own beside the first.
  d = open(tokens[2], "");
  EXPECT_TRUE(d.trade);
  openings.Spend(d.spent);
  openings.AddSession(page::NewSecretValue());
  EXPECT_TRUE(openings.InSession(first));
  // Together with first and the one added just above, this adds kSessions + 1 sessions in total,
  // so first, the oldest, is dropped.
  for (std::size_t i = 0; i < page::kSessions - 1; ++i) openings.AddSession(page::NewSecretValue());
  EXPECT_FALSE(openings.InSession(first)) << "the oldest of more than " << page::kSessions;
  // first's cookie no longer counts, so tokens[4] is traded as if the browser had no cookie.
  d = open(tokens[4], first);
  EXPECT_TRUE(d.trade) << "a browser whose session went gets a new one from a fresh address";
  // An empty value never matches, whatever the openings hold.
  EXPECT_FALSE(openings.InSession(""));
  EXPECT_FALSE(openings.Waiting(""));
}

// Even a non-page answer carries nosniff; no answer, page or not, carries any CORS header.
TEST(PageGuard, EveryAnswerSaysNosniffAndThePageItsPolicy) {
  std::set<std::string> names;
  for (const auto& [name, value] : page::AnswerHeaders(false)) names.insert(name);
  EXPECT_TRUE(names.contains("X-Content-Type-Options"));
  EXPECT_FALSE(names.contains("Access-Control-Allow-Origin"));
  std::string policy;
  for (const auto& [name, value] :
       page::AnswerHeaders(true, page::OriginOf("https://ddragon.leagueoflegends.com/cdn/1/img/"))) {
    EXPECT_THAT(name, testing::Not(testing::StartsWith("Access-Control-")));
    if (name == "Content-Security-Policy") policy = value;
  }
  EXPECT_THAT(policy, testing::HasSubstr("default-src 'self'"));
  EXPECT_THAT(policy, testing::HasSubstr("frame-ancestors 'none'"));
  EXPECT_THAT(policy, testing::HasSubstr("img-src 'self' https://ddragon.leagueoflegends.com;"));
}

// The block contains no '<', yet it parses back to the same name, so every '<' must be written as
// a JSON escape.
TEST(PageData, AChampionsNameCannotEndItsBlockInThePage) {
  // A name from the champion list, or one the player typed, is data: never markup.
  const std::string block = page::InDataBlock(R"({"name":"</script><script>alert(1)</script><!--"})");
  EXPECT_THAT(block, testing::Not(testing::HasSubstr("<")));
  EXPECT_EQ(nlohmann::json::parse(block)["name"], "</script><script>alert(1)</script><!--");
}

}  // namespace
