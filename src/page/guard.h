// What the profiles page's local server lets through, decided before anything else is done
// with a request. The server listens on loopback only, yet any web page the player opens can
// make the browser send it requests, and a DNS name rebound to 127.0.0.1 makes them look
// like its own. So: the Host must be the loopback address itself; each start has a random
// token, given once in the address that opens the page and traded there, once, for a fresh
// session value in a cookie of this run's own name that only same-site requests carry; and
// a request that changes anything must also carry a second secret the page got with its
// data, from the page's own origin, as JSON.
#pragma once

#include <cstddef>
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

struct Secrets {
  std::string token;       // in the address the page is opened with; traded once
  std::string csrf;        // given to the page with its data; sent back on every change
  std::string cookieName;  // this run's own, so that two runs' pages live side by side
};

// New secrets of 192 random bits each, in hexadecimal, for the server on `port`.
Secrets NewSecrets(int port);

// A session value the token is traded for: 192 random bits, in hexadecimal.
std::string NewSessionValue();

// The Set-Cookie header's value that gives `session`.
std::string SessionCookie(const Secrets& secrets, const std::string& session);

// The address that opens the page of the server on `port`.
std::string OpeningAddress(int port, const Secrets& secrets);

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
  bool trade = false;  // the token is traded now: a new session, given in a cookie
  std::string page;    // an HTML page to answer with, if any
};

// What to do with `request` to the server on `port` whose session is `session` (empty
// until the token is traded).
Decision Check(const Incoming& request, const Secrets& secrets, int port, const std::string& session);

// The origin of the address `url` ("https://ddragon.leagueoflegends.com"), for the policy.
std::string OriginOf(std::string_view url);

// The headers every answer carries; `page` adds those of the HTML page (its content
// security policy: its own scripts and styles only, images from itself and the origin
// `images` (Data Dragon's) alone, never in a frame).
std::vector<std::pair<std::string, std::string>> AnswerHeaders(bool page, std::string_view images = {});

}  // namespace page
