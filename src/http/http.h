// A small HTTP client: GET and PATCH with headers and a byte body.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "util/result.h"

namespace http {

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method;  // "GET", "PATCH" or "POST"
  std::string url;
  std::vector<Header> headers;
  std::string body;
  std::size_t maxBody = 0;  // a tighter bound on the response body than the client's; 0: none
};

struct Response {
  long status = 0;
  std::string statusText;  // the status line without its protocol version: "204 No Content"
  std::string body;
};

// Makes a request; fails when the method is not supported or the URL is not a well-formed
// http or https URL.
util::Result<Request> NewRequest(std::string method, std::string url, std::string body = {});

// How a client talks to its server.
enum class Profile {
  // The League client's local API: its certificate is self-signed, so neither the chain nor
  // the host name is checked; always direct (never a proxy), HTTP/1.1, no headers added
  // beyond the request's own, no redirects.
  kLocalApi,
  // A public service: the platform's certificate verification and default behaviour.
  kPublic,
};

// Bounds so that a server that stops answering cannot hang the program forever, yet wide
// enough for a client busy loading a game.
inline constexpr std::chrono::seconds kConnectTimeout{15};
inline constexpr std::chrono::seconds kLocalApiRequestTimeout{30};
inline constexpr std::chrono::seconds kPublicRequestTimeout{60};

// The error of a request abandoned because the player asked the program to end.
inline constexpr const char* kAbandoned = "the request was abandoned: champbinds is ending";

// Bounds on a response body, so that a server sending without end fails the request instead
// of filling memory; far above real documents (sessions of 10-60 KB, a champion list of
// about 250 KB).
inline constexpr std::size_t kLocalApiMaxBody = std::size_t{4} << 20;
inline constexpr std::size_t kPublicMaxBody = std::size_t{8} << 20;

// The bound on a response body for `profile`.
constexpr std::size_t MaxBody(Profile profile) {
  return profile == Profile::kLocalApi ? kLocalApiMaxBody : kPublicMaxBody;
}

// The bound on the body of the response to `request` made by a client of `profile`.
constexpr std::size_t MaxBody(Profile profile, const Request& request) {
  const std::size_t bound = MaxBody(profile);
  return request.maxBody != 0 && request.maxBody < bound ? request.maxBody : bound;
}

// One client keeps its connection open and reuses it for every request it sends.
class Client {
 public:
  explicit Client(Profile profile);
  ~Client();
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends the request and reads the whole response. Fails on connection, TLS and protocol
  // errors, time-outs and a body over the profile's bound ("response body exceeds 4194304
  // bytes"); any status code is a response. A GET under way when the player asks the
  // program to end (util::StopRequested) is abandoned within about a second (kAbandoned).
  // Writes run to their bound: one abandoned might still take effect after the player's
  // keys have been put back; so does any request begun after the stop (putting them back).
  util::Result<Response> Do(const Request& request);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace http
