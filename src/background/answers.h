// What the client answers the keeping watcher: the gameflow session and the locked-in
// champion, from the client's events while its WebSocket serves, else asked once a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "game/game.h"
#include "lolclient/events.h"
#include "lolclient/lolclient.h"
#include "util/result.h"

namespace background {

// After a fault of the socket it is tried again at most this often (polling meanwhile).
inline constexpr std::chrono::seconds kEventsRetryInterval{60};

// Said once when the events fail (until they serve again), as soon as the client answers a
// request: a client that has closed is said once, by the watcher.
inline constexpr const char* kNoEvents = "no events from the client (%s); asking it once a second instead";

class Answers {
 public:
  enum class Source {
    kPolling,  // a request for each look, once a second
    kEvents,   // the client's events, polling whenever they fail
  };

  // `retry`: how long after a fault the socket is tried again.
  Answers(lolclient::LoLClient& client, Source source,
          std::chrono::milliseconds retry = kEventsRetryInterval);

  // The session now: asked for while polling (and once after each subscription), else the
  // one the last event told of. Fails as the request does.
  util::Result<game::Game> Session();
  // The locked-in champion now, in the same way: asked for while polling, and on events
  // until an event or a request has told of it since the last subscription.
  util::Result<std::int64_t> LockedChampion();

  // Waits for the next look at the session: while polling, a second; on events, until
  // the next change of the session or the champion, or at most a second when `soon` (the
  // watcher has something to do again shortly). Ends early too once `woken` holds (the
  // player paused or resumed), looked at as often as a stop request is: within half a
  // second on events, a tenth of a second while polling. False when a stop was requested.
  bool Wait(bool soon, const std::function<bool()>& woken = {});

  // Whether the client's input settings changed since the last call (told by an event).
  bool SettingsChanged();

  // Whether the looks come from events now.
  bool OnEvents() const { return live_; }

 private:
  void fault(const util::Error& error);

  lolclient::LoLClient& client_;
  Source source_;
  std::chrono::milliseconds retry_;
  std::unique_ptr<lolclient::Events> events_;
  bool live_ = false;       // subscribed, and read once by request since
  bool readDue_ = false;    // subscribed: the session is asked for once
  bool faultSaid_ = false;  // since the events last served
  std::optional<std::string> unsaid_;  // a fault not said yet: said once a request succeeds
  std::chrono::steady_clock::time_point nextAttempt_{};
  std::optional<game::Game> session_;
  std::int64_t champion_ = 0;
  bool championKnown_ = false;
  bool settingsChanged_ = false;
};

}  // namespace background
