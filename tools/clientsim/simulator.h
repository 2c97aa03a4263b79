// A stand-in for everything champbinds talks to: the League client's local API (HTTPS on
// 127.0.0.1 with a self-signed certificate, and its WebSocket on the same port), its process
// listing, and Data Dragon (HTTP on 127.0.0.1). It plays a scripted game, sends an event for
// each change to the WebSockets subscribed, and records every request it receives.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "documents.h"
#include "listing.h"
#include "script.h"

namespace clientsim {

struct Recorded {
  double at = 0;        // seconds since the simulator started
  // "client" or "ddragon"; "events" for an event sent on the client's WebSocket (method
  // "EVENT", path its uri, answer what a request would have been answered) or a fault of
  // the script's played on it (method "FAULT", answer what it was)
  std::string server;
  std::string method;
  // "/" for a WebSocket upgrade: method GET, answer "websocket" or "websocket, offering
  // <its Sec-WebSocket-Protocol>"
  std::string path;
  std::string httpVersion;
  std::string authorization;
  std::string contentType;
  std::string body;
  int status = 0;       // what the simulator answered
  std::string answer;   // for people: the phase or champion it answered
  int remotePort = 0;   // the connection it came on
};

struct Options {
  Script script;
  std::filesystem::path listingDir;     // where the ps and wmic stand-ins are written
  std::filesystem::path championsFile;  // Data Dragon's champion list
  std::filesystem::path sessionFile;    // empty: the built-in session document
  int ddragonPort = 0;                  // 0: any free port
  std::string token;                    // empty: a random one
  // A Windows listing stand-in (the test program "standin.exe"): when set, it is copied
  // into listingDir as wmic.exe, printing the listing in UTF-16 as wmic does.
  std::filesystem::path windowsStandIn;
  // Each step lasts until the program has seen it, and its seconds from then on: seen by a
  // request for the session, the champion or the lobby answered in it, or by its events sent
  // while the program was subscribed. A program slowed down (a busy machine, a sanitizer)
  // misses no step then, and has each step's time to act on it.
  bool stepsUntilSeen = false;
};

class Simulator {
 public:
  explicit Simulator(Options options);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Starts both servers and writes the listing stand-ins; false (with `error`) on failure.
  bool Start(std::string& error);
  void Stop();

  int clientPort() const;
  int ddragonPort() const;
  const std::string& token() const;
  std::vector<Recorded> requests() const;

  // The input settings the client holds now: its own, changed by every PATCH it took.
  std::string InputSettings() const;
  // Replaces them (a test's player with other keys).
  void SetInputSettings(const std::string& document);

  // Ends the held stretch in force now (its seconds past, the next one begins); nothing when
  // none is held.
  void Release();
  // The text messages the program sent on its WebSockets, in order.
  std::vector<std::string> WebSocketMessages() const;
  // How many WebSockets are open and subscribed to `topic`.
  int Subscribed(const std::string& topic) const;

  // The requests for people: one line each, input settings shown as the events they bind.
  std::string Report() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace clientsim
