// What the profiles page's local server lets through, decided before anything else is done
// with a request. The server listens on loopback only, yet any web page the player opens can
// make the browser send it requests, and a DNS name rebound to 127.0.0.1 makes them look
// like its own. So: the Host must be the loopback address itself; each start has a random
// token, given once in the address that opens the page and traded there for a cookie that
// only same-site requests carry; and a request that changes anything must also carry a
// second secret the page got with its data, from the page's own origin, as JSON.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace page {

// Far above a profiles file, which is bounded the same way.
inline constexpr std::size_t kMaxRequestBody = std::size_t{1} << 20;

inline constexpr const char* kCookieName = "champbinds";
inline constexpr const char* kCsrfHeader = "X-Champbinds-Csrf";

struct Secrets {
  std::string token;  // in the address the page is opened with; then in the cookie
  std::string csrf;   // given to the page with its data; sent back on every change
};

// New secrets of 192 random bits each, in hexadecimal.
Secrets NewSecrets();

// The address that opens the page of the server on `port`.
std::string OpeningAddress(int port, const Secrets& secrets);

struct Incoming {
  std::string method;
  std::string path;        // without the query
  std::string queryToken;  // the value of "token" in the query, if any
  std::string host;
  std::string cookie;      // the Cookie header as sent
  std::string origin;
  std::string csrf;        // the kCsrfHeader header
  std::string contentType;
  std::size_t bodySize = 0;  // as announced (Content-Length)
};

struct Decision {
  int status = 0;  // 0: serve it; else answer this status with no data
  std::vector<std::pair<std::string, std::string>> headers;  // to add (a cookie, a redirect)
};

// What to do with `request` to the server on `port`; `tokenTraded` once a request with the
// token has had its cookie.
Decision Check(const Incoming& request, const Secrets& secrets, int port, bool tokenTraded = false);

// The origin of the address `url` ("https://ddragon.leagueoflegends.com"), for the policy.
std::string OriginOf(std::string_view url);

// The headers every answer carries; `page` adds those of the HTML page (its content
// security policy: its own scripts and styles only, images from itself and the origin
// `images` (Data Dragon's) alone, never in a frame).
std::vector<std::pair<std::string, std::string>> AnswerHeaders(bool page, std::string_view images = {});

}  // namespace page
