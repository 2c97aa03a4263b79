// What the profiles page's local server lets through, decided before anything else is done
// with a request. The server listens on loopback only, yet any web page the player opens can
// make the browser send it requests, and a DNS name rebound to 127.0.0.1 makes them look
// like its own. So: the Host must be the loopback address itself; each address that opens
// the page has a random token of its own, traded there, once, for a fresh session value in a
// cookie of this run's own name that only same-site requests carry; and
// a request that changes anything must also carry a second secret the page got with its
// data, from the page's own origin, as JSON.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace page {

// Far above a profiles file, which is bounded the same way.
inline constexpr std::size_t kMaxRequestBody = std::size_t{1} << 20;

inline constexpr const char* kCsrfHeader = "X-Champbinds-Csrf";

// The bounds on a request's head (its request line and headers), in bytes and in headers.
inline constexpr std::size_t kMaxRequestHead = std::size_t{16} << 10;
inline constexpr std::size_t kMaxHeaders = 64;

// How many addresses given out may wait to be opened: past it, the oldest opens nothing. A
// player clicks "Edit profiles…" a few times at most before one of them opens.
inline constexpr std::size_t kWaitingTokens = 4;
// How many browsers (or browser profiles) hold a session at once: past it, the oldest session
// opens nothing, and its page needs a fresh address.
inline constexpr std::size_t kSessions = 8;

struct Secrets {
  std::string csrf;        // given to the page with its data; sent back on every change
  std::string cookieName;  // this run's own, so that two runs' pages live side by side
};

// New secrets for the server on `port`: the second secret of 192 random bits, in
// hexadecimal, and the cookie's name.
Secrets NewSecrets(int port);

// A token for an opening address, or a session value a token is traded for: 192 random bits,
// in hexadecimal.
std::string NewSecretValue();

// What opens the page: the tokens of the addresses given out and not yet opened, and the
// sessions they were traded for, each newest last and bounded, the oldest going first.
class Openings {
 public:
  // A new waiting token or session; past its bound, the oldest one goes.
  void AddToken(std::string token);
  void AddSession(std::string session);
  // The token opens nothing from now on.
  void Spend(std::string_view token);
  // Whether `token` waits, whether `session` is one (compared without telling how near).
  bool Waiting(std::string_view token) const;
  bool InSession(std::string_view session) const;

 private:
  std::deque<std::string> tokens_;
  std::deque<std::string> sessions_;
};

// The Set-Cookie header's value that gives `session`.
std::string SessionCookie(const Secrets& secrets, const std::string& session);

// The address that opens the page of the server on `port` with `token`.
std::string OpeningAddress(int port, const std::string& token);

// What an address already traded (or of another run) opens: a short page saying how to
// open the profiles page again.
std::string UsedAddressPage();

struct Incoming {
  std::string method;
  std::string path;        // without the query
  std::string queryToken;  // the value of "token" in the query, if any
  std::string host;
  std::string cookie;      // the Cookie header as sent
  std::string origin;
  std::string csrf;        // the kCsrfHeader header
  std::string contentType;
  std::string contentEncoding;
  std::string transferEncoding;
  bool announcesLength = false;
  std::size_t bodySize = 0;  // as announced (Content-Length)
};

struct Decision {
  int status = 0;  // 0: serve it; else answer this status
  std::vector<std::pair<std::string, std::string>> headers;  // to add (a redirect)
  std::string spent;   // the waiting token the request opened with: it opens nothing from now on
  bool trade = false;  // and it is traded for a new session, given in a cookie
  std::string page;    // an HTML page to answer with, if any
};

// What to do with `request` to the server on `port`, opened by `openings`.
Decision Check(const Incoming& request, const Secrets& secrets, int port, const Openings& openings);

// The origin of the address `url` ("https://ddragon.leagueoflegends.com"), for the policy.
std::string OriginOf(std::string_view url);

// The headers every answer carries; `page` adds those of the HTML page (its content
// security policy: its own scripts and styles only, images from itself and the origin
// `images` (Data Dragon's) alone, never in a frame).
std::vector<std::pair<std::string, std::string>> AnswerHeaders(bool page, std::string_view images = {});

}  // namespace page
