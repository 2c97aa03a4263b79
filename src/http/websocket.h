// A WebSocket client for text messages: it connects, upgrades, sends its greeting and then
// receives, each step bounded, in the background of the caller's waits.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/http.h"
#include "util/result.h"

namespace http {

// A silent server is fine; a ping after this long without a word finds a half-open
// connection, which is given up when the next as long passes without one either.
inline constexpr std::chrono::seconds kWebSocketPingInterval{60};

struct WebSocketRequest {
  std::string url;              // "wss://host:port/path"
  std::vector<Header> headers;  // added to the upgrade request
  std::string subprotocol;      // offered; a server that answers without it still serves
  std::vector<std::string> greeting;  // text messages sent once the upgrade is done
  std::size_t maxMessage = kLocalApiMaxBody;  // a longer message (or frame) ends the socket
  std::chrono::milliseconds pingInterval = kWebSocketPingInterval;
};

// One connection to a WebSocket server, with the certificate handling of the local API
// (Profile::kLocalApi): never through a proxy, the certificate not verified.
class WebSocket {
 public:
  // Starts connecting; does not wait for it.
  explicit WebSocket(WebSocketRequest request);
  ~WebSocket();  // closes the connection, waiting at most a moment for the server
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  // The next text message, waiting for at most `timeout`; none when nothing came in that
  // time or a stop was requested (util::StopRequested) meanwhile. Fails for good when the
  // connection could not be made or upgraded ("the upgrade was refused: 403 Forbidden"), or
  // closed, failed, went silent after a ping, or brought a binary message or one over
  // `maxMessage` bytes; the connection is closed then. Messages that arrived before a
  // failure are received first.
  util::Result<std::optional<std::string>> Receive(std::chrono::milliseconds timeout);

  // Whether the upgrade has been done and the greeting sent.
  bool Upgraded() const;
  // The subprotocol the server chose ("" for none), once upgraded.
  std::string Subprotocol() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;  // shared with the connection's own thread where there is one
};

}  // namespace http
