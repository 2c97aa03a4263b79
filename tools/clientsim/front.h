// The client's API port as the simulator serves it: TLS ends here; a request to upgrade to
// a WebSocket is served here (WAMP 1.0 as the client speaks it), and every other connection
// is passed on, byte for byte, to the API's HTTP server behind it on loopback.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "selfsigned.h"

namespace clientsim {

class Front {
 public:
  struct Hooks {
    // The status a WebSocket upgrade with this Authorization gets: 101 serves it, any
    // other refuses it; 0 passes the request on to the HTTP server as any other.
    std::function<int(const std::string& authorization)> upgradeStatus;
    // Whether the answer to an upgrade names the subprotocol "wamp" when it is offered.
    std::function<bool()> answerSubprotocol;
    // Each upgrade served or refused, and each message received, for the record.
    std::function<void(int status, const std::string& authorization, const std::string& protocols)> onUpgrade;
    std::function<void(const std::string& message)> onMessage;
  };

  explicit Front(Hooks hooks);
  ~Front();
  Front(const Front&) = delete;
  Front& operator=(const Front&) = delete;

  // Listens on 127.0.0.1 (any free port) in front of the HTTP server on `backendPort`.
  bool Start(const SelfSigned& identity, int backendPort, std::string& error);
  void Stop();
  int port() const;

  // Sends the event `[8, topic, {"data", "eventType", "uri"}]` to every socket that
  // subscribed to `topic`; `data` is JSON text.
  void Publish(const std::string& topic, const std::string& uri, const std::string& eventType,
               const std::string& data);
  // Sends `message` as it is to every socket that subscribed to anything.
  void SendRaw(std::string message);
  // Closes every WebSocket (a close frame: going away).
  void CloseSockets();
  // As a client that quits: takes no new connection and closes every WebSocket (what was
  // passed on ends as the HTTP server ends it).
  void Close();
  // How many WebSockets are open and subscribed to `topic`.
  int Subscribed(const std::string& topic) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace clientsim
